#pragma once
// Reads the PC's network configuration into a CIpHostInfo by asking several
// back-ends in a fixed order, each only where it is available: IP Helper,
// MIB-II, registry, the Windows 9x DHCP driver and NDIS. Addresses, DHCP and
// autoconfiguration state, gateways and DNS servers come from the first
// back-end that knows them; table data, names and counters are written by
// every back-end that has them.
#include <memory>
#include <vector>

#include <QString>

#include "lib/netcfg/iphostinfo.h"

// One source of configuration data. "missing" tells whether the value is
// still absent from the interface: a back-end stores only when it is true.
class CIpConfigAccess
{
public:
    virtual ~CIpConfigAccess();
    virtual QString name() const;
    virtual bool readHostNames(CIpHostInfo &info);
    virtual bool readProxySettings(CIpHostInfo &info);
    virtual bool readInterfaceList(CIpHostInfo &info);
    virtual bool readInterfaceTable(CIpInterface &interface, bool fill);
    virtual bool readAddresses(CIpInterface &interface, bool missing);
    virtual bool readDhcp(CIpInterface &interface, bool missing);
    virtual bool readAutoconfig(CIpInterface &interface, bool missing);
    virtual bool readGateways(CIpInterface &interface, bool missing);
    virtual bool readDnsServers(CIpInterface &interface, bool missing);
    virtual void readNames(CIpInterface &interface);
    virtual void readStatistics(CIpInterface &interface);
    bool isAvailable() const { return m_available; }

protected:
    void setAvailable(bool available) { m_available = available; }

private:
    bool m_available = false;
};

class CIpConfig
{
public:
    CIpConfig();
    ~CIpConfig();
    CIpConfig(const CIpConfig &) = delete;
    CIpConfig &operator=(const CIpConfig &) = delete;

    // The whole configuration, read afresh on every call.
    CIpHostInfo hostInfo(bool withStatistics);
    void readInterface(CIpInterface &interface, bool withStatistics);
    // Counters and media state are zeroed, then each back-end may set them.
    void readStatistics(CIpInterface &interface);

    // The back-ends in the order they are asked (made on first use).
    const std::vector<std::unique_ptr<CIpConfigAccess>> &backends();

private:
    std::vector<std::unique_ptr<CIpConfigAccess>> m_backends;
};
