#pragma once
// The write side for links NetworkManager manages: the same writes as the
// netlink back-end, made on the device's applied connection (its "ipv4"
// settings) and applied with Reapply, so NetworkManager does not undo them.
#include <string>
#include <vector>

#include "platform/ip/ip.h"

namespace ip_nm {

// True when NetworkManager is on the system bus and manages the link.
bool manages(DWORD ifIndex);

DWORD addAddress(DWORD ifIndex, DWORD address, DWORD mask);
DWORD deleteAddress(DWORD ifIndex, DWORD address, DWORD mask);
DWORD setGateway(DWORD ifIndex, DWORD gateway, bool add);
DWORD setDnsServers(DWORD ifIndex, const std::vector<std::string> &servers);
DWORD setDhcp(DWORD ifIndex, bool enabled);
// Renew: the connection applied again; release: the device disconnected.
DWORD renew(DWORD ifIndex);
DWORD release(DWORD ifIndex);

} // namespace ip_nm
