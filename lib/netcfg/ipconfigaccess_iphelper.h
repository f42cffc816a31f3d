/*
 * Declares the IP Helper back-end, which overrides every read of the base except readHostNames and
 * readProxySettings.
 */
#pragma once
#include "lib/netcfg/ipconfig.h"

// Tables and adapter records of IP Helper.
class CIpConfigAccessIpHelper : public CIpConfigAccess
{
public:
    // Availability is decided once, from the library load and the Windows flavour.
    CIpConfigAccessIpHelper();
    QString name() const override { return QStringLiteral("CIpConfigAccessIpHelper"); }
    bool readInterfaceList(CIpHostInfo &info) override;
    bool readInterfaceTable(CIpInterface &interface, bool fill) override;
    bool readAddresses(CIpInterface &interface, bool missing) override;
    bool readDhcp(CIpInterface &interface, bool missing) override;
    bool readAutoconfig(CIpInterface &interface, bool missing) override;
    bool readGateways(CIpInterface &interface, bool missing) override;
    bool readDnsServers(CIpInterface &interface, bool missing) override;
    void readNames(CIpInterface &interface) override;
    void readStatistics(CIpInterface &interface) override;
};
