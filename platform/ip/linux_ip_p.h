#pragma once
// Private parts of the Linux back-end shared between its files.
#include <string>
#include <vector>

#include "platform/ip/ip.h"

namespace ip_linux {

struct Address {
    DWORD index = 0;
    DWORD addr = 0; // network order
    unsigned prefix = 0;
    bool permanent = true;
};

std::vector<Address> readAddresses();

DWORD interfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP> &list);
DWORD addAddress(DWORD address, DWORD mask, DWORD ifIndex);
DWORD deleteAddress(DWORD address, DWORD mask, DWORD ifIndex);
DWORD addRoute(const MIB_IPFORWARDROW &route);
DWORD deleteRoute(const MIB_IPFORWARDROW &route);
DWORD setDnsServers(DWORD ifIndex, const std::vector<std::string> &servers);
DWORD setDhcp(DWORD ifIndex, bool enabled);
DWORD renew(const IP_ADAPTER_INDEX_MAP &adapter);
DWORD release(const IP_ADAPTER_INDEX_MAP &adapter);
DWORD sendArp(DWORD destination, DWORD source, BYTE *mac, ULONG *length);
IpLinkOwner linkOwner(DWORD ifIndex);

} // namespace ip_linux
