#pragma once
// Host network back-end over the Windows 9x DHCP client driver's lease
// table: DHCP state and server by hardware address, DNS servers and the
// domain name. The table is outside input: its count, offsets and lengths
// are checked against its size, and an entry that does not fit is left out.
#include <cstdint>
#include <string>
#include <vector>

#include "setupwiz/hostnet/hostnetconfig.h"

namespace setupwiz {

struct CVxDDhcpEntry
{
    unsigned char hardwareAddress[6] = {};
    std::uint32_t server = 0; // network order
    std::vector<std::uint32_t> dnsServers;
    std::string domainName;
};

class CVxDAccess : public CAccessBase
{
public:
    // Reads the driver's table once.
    CVxDAccess();
    // The entries of a table; the well-formed ones only.
    static std::vector<CVxDDhcpEntry> ParseTable(const std::vector<unsigned char> &table);

    void ReadHostNames(CAdapterList &list) override;
    void ReadDhcp(CAdapterList &list) override;
    void ReadDnsServers(CAdapterList &list) override;

private:
    std::vector<CVxDDhcpEntry> m_entries;
};

} // namespace setupwiz
