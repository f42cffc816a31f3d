/*
 * Supplies the domain name, DHCP lease state and DNS servers from a CVdhcpInfo object that is
 * created only on non-NT systems; the back-end is available only when that object has its table.
 */
#include "lib/netcfg/ipconfigaccess_vxd.h"

#include "lib/netcfg/netcfg_os.h"

CIpConfigAccessVxd::CIpConfigAccessVxd()
{
    if (!netcfgOs().nt)
        m_info = std::make_unique<CVdhcpInfo>();
    setAvailable(m_info && m_info->hasTable());
}

CIpConfigAccessVxd::~CIpConfigAccessVxd() = default;

bool CIpConfigAccessVxd::readHostNames(CIpHostInfo &info)
{
    // A domain already read from the registry is kept.
    if (!info.domain().isEmpty() || !m_info || !m_info->hasTable())
        return false;
    info.setDomain(m_info->domainName());
    return true;
}

bool CIpConfigAccessVxd::readDhcp(CIpInterface &interface, bool missing)
{
    if (!m_info)
        return false;
    QString server;
    // The DHCP flag is whether a lease matches the interface's MAC; without a match the server
    // text stays empty.
    const bool matched = m_info->leaseOf(interface.macAddress(), &server, nullptr, nullptr);
    if (missing)
        interface.setDhcp(matched, CIpAddress(server));
    return true;
}

bool CIpConfigAccessVxd::readDnsServers(CIpInterface &interface, bool missing)
{
    if (!m_info)
        return false;
    const CIpAddressList servers(m_info->dnsServerText());
    for (const CIpAddress &a : servers) {
        if (missing)
            interface.addDnsServer(a);
    }
    return true;
}

void CIpConfigAccessVxd::readStatistics(CIpInterface &)
{
    // The statistics pass refreshes the driver data and sets no counters itself.
    if (m_info)
        m_info->refresh(false);
}
