#pragma once
#include "lib/netcfg/ipconfig.h"

// The TCP/IP settings that Windows keeps in the registry: host names, proxy
// settings, and most values on Windows NT 4.0 and 95/98/Me.
class CIpConfigAccessRegistry : public CIpConfigAccess
{
public:
    CIpConfigAccessRegistry();
    QString name() const override { return QStringLiteral("CIpConfigAccessRegistry"); }
    bool readHostNames(CIpHostInfo &info) override;
    bool readProxySettings(CIpHostInfo &info) override;
    bool readInterfaceList(CIpHostInfo &info) override;
    bool readInterfaceTable(CIpInterface &interface, bool fill) override;
    bool readAddresses(CIpInterface &interface, bool missing) override;
    bool readDhcp(CIpInterface &interface, bool missing) override;
    bool readAutoconfig(CIpInterface &interface, bool missing) override;
    bool readGateways(CIpInterface &interface, bool missing) override;
    bool readDnsServers(CIpInterface &interface, bool missing) override;
    void readNames(CIpInterface &interface) override;

    // One "key=host:port" entry of a ProxyServer text, searched only inside
    // that entry (up to the next ";").
    static bool parseProxyEntry(const QString &text, const QString &key, QString *host, quint16 *port);
    bool findAdapterName(CIpInterface &interface);
};
