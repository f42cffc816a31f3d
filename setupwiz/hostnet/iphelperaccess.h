#pragma once
// Host network back-end over the IP Helper: adapters, addresses, DHCP state,
// gateways and DNS servers; and the live writes of the four settings to the
// adapter's link (platform/ip chooses NetworkManager or netlink for it).
#include "setupwiz/hostnet/hostnetconfig.h"
#include "setupwiz/hostnet/iphelper.h"
#include "setupwiz/util/version.h"

namespace setupwiz {

class CIpHelperAccess : public CAccessBase
{
public:
    CIpHelperAccess();

    void ReadAdapters(CAdapterList &list) override;
    void ReadAddresses(CAdapterList &list) override;
    void ReadDhcp(CAdapterList &list) override;
    void ReadGateways(CAdapterList &list) override;
    void ReadDnsServers(CAdapterList &list) override;
    // True when some writer can change every adapter's link.
    bool CanModify() override;
    bool WriteAddresses(const CAdapterInfo &wanted) override;
    bool WriteDhcp(const CAdapterInfo &wanted) override;
    bool WriteGateways(const CAdapterInfo &wanted) override;
    bool WriteDnsServers(const CAdapterInfo &wanted) override;

private:
    const IP_ADAPTER_INFO *Record(const CAdapterInfo &adapter);

    CIpHelper m_helper;
    COsVersion m_os;
    std::unique_ptr<std::vector<IP_ADAPTER_INFO>> m_records;
};

} // namespace setupwiz
