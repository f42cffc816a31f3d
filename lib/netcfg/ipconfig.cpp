/*
 * Gathers the host's and each interface's IP configuration by asking a fixed chain of backends,
 * each a CIpConfigAccess. The base class makes every read a no-op that returns false, so a backend
 * overrides only what its source supplies. CIpConfig walks the whole chain for each kind of data
 * in turn and skips backends that report themselves unavailable. Most per-interface reads are
 * passed a flag telling whether the value is still missing, and backends earlier in the chain are
 * asked first.
 */
#include "lib/netcfg/ipconfig.h"

#include "lib/netcfg/ipconfigaccess_iphelper.h"
#include "lib/netcfg/ipconfigaccess_mib.h"
#include "lib/netcfg/ipconfigaccess_ndis.h"
#include "lib/netcfg/ipconfigaccess_registry.h"
#include "lib/netcfg/ipconfigaccess_vxd.h"
#include "lib/netcfg/proxyenv.h"

CIpConfigAccess::~CIpConfigAccess() = default;
QString CIpConfigAccess::name() const { return QString(); }
bool CIpConfigAccess::readHostNames(CIpHostInfo &) { return false; }
bool CIpConfigAccess::readProxySettings(CIpHostInfo &) { return false; }
bool CIpConfigAccess::readInterfaceList(CIpHostInfo &) { return false; }
bool CIpConfigAccess::readInterfaceTable(CIpInterface &, bool) { return false; }
bool CIpConfigAccess::readAddresses(CIpInterface &, bool) { return false; }
bool CIpConfigAccess::readDhcp(CIpInterface &, bool) { return false; }
bool CIpConfigAccess::readAutoconfig(CIpInterface &, bool) { return false; }
bool CIpConfigAccess::readGateways(CIpInterface &, bool) { return false; }
bool CIpConfigAccess::readDnsServers(CIpInterface &, bool) { return false; }
void CIpConfigAccess::readNames(CIpInterface &) {}
void CIpConfigAccess::readStatistics(CIpInterface &) {}

CIpConfig::CIpConfig() = default;
CIpConfig::~CIpConfig() = default;

const std::vector<std::unique_ptr<CIpConfigAccess>> &CIpConfig::backends()
{
    // The list is built once, on first use. Its order, IP Helper, MIB, registry, VxD, NDIS, is the
    // order in which every read below asks the backends.
    if (m_backends.empty()) {
        m_backends.push_back(std::make_unique<CIpConfigAccessIpHelper>());
        m_backends.push_back(std::make_unique<CIpConfigAccessMib>());
        m_backends.push_back(std::make_unique<CIpConfigAccessRegistry>());
        m_backends.push_back(std::make_unique<CIpConfigAccessVxd>());
        m_backends.push_back(std::make_unique<CIpConfigAccessNDIS>());
    }
    return m_backends;
}

CIpHostInfo CIpConfig::hostInfo(bool withStatistics)
{
    CIpHostInfo info;
    // Every available backend may add host names. The proxy settings are read only when the
    // environment gives none.
    for (const auto &b : backends())
        if (b->isAvailable())
            b->readHostNames(info);
    // The environment speaks for the desktop; the registry's settings are
    // the fall-back where it names no proxy.
    if (!readProxyEnvironment(info))
        for (const auto &b : backends())
            if (b->isAvailable())
                b->readProxySettings(info);
    for (const auto &b : backends())
        if (b->isAvailable())
            b->readInterfaceList(info);
    // The interface list comes from every backend before any interface is read; each interface is
    // then read in full through readInterface.
    for (CIpInterface *i = info.firstInterface(); i; i = info.nextInterface())
        readInterface(*i, withStatistics);
    return info;
}

void CIpConfig::readInterface(CIpInterface &interface, bool withStatistics)
{
    const auto &all = backends();
    // The interface table is read with true from every backend. The other reads pass true only
    // while their field is still empty, checked again before each backend: once one backend adds
    // an address, the following ones are passed false.
    for (const auto &b : all)
        if (b->isAvailable())
            b->readInterfaceTable(interface, true);
    for (const auto &b : all)
        if (b->isAvailable())
            b->readAddresses(interface, interface.addressCount() == 0);
    for (const auto &b : all)
        if (b->isAvailable())
            b->readDhcp(interface, !interface.isDhcpKnown());
    for (const auto &b : all)
        if (b->isAvailable())
            b->readAutoconfig(interface, !interface.isAutoconfigKnown());
    for (const auto &b : all)
        if (b->isAvailable())
            b->readGateways(interface, interface.gatewayCount() == 0);
    for (const auto &b : all)
        if (b->isAvailable())
            b->readDnsServers(interface, interface.dnsServerCount() == 0);
    for (const auto &b : all)
        if (b->isAvailable())
            b->readNames(interface);
    // Statistics are read only on request.
    if (withStatistics)
        readStatistics(interface);
}

void CIpConfig::readStatistics(CIpInterface &interface)
{
    // Counters and media state are reset first, so values from an earlier read do not remain when
    // no backend reports them.
    interface.setByteCounters(quint64(0), quint64(0));
    interface.setPacketCounters(0, 0);
    interface.setMediaState(CIpInterface::MediaUnknown);
    for (const auto &b : backends())
        if (b->isAvailable())
            b->readStatistics(interface);
}
