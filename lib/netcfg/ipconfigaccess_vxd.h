#pragma once
#include <memory>

#include "lib/netcfg/ipconfig.h"
#include "lib/netcfg/vdhcpinfo.h"

// DHCP leases, DNS servers and domain from the Windows 9x DHCP client driver.
class CIpConfigAccessVxd : public CIpConfigAccess
{
public:
    CIpConfigAccessVxd();
    ~CIpConfigAccessVxd() override;
    QString name() const override { return QStringLiteral("CIpConfigAccessVxd"); }
    bool readHostNames(CIpHostInfo &info) override;
    bool readDhcp(CIpInterface &interface, bool missing) override;
    bool readDnsServers(CIpInterface &interface, bool missing) override;
    void readStatistics(CIpInterface &interface) override;

private:
    std::unique_ptr<CVdhcpInfo> m_info;
};
