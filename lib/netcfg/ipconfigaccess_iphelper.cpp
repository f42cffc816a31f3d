/*
 * Reads interface rows, addresses, DHCP, autoconfiguration, gateway, DNS, friendly name and
 * counter data through the IP Helper library wrapper, matching records to an interface by its
 * index. readInterfaceList makes one interface per interface-table row; readInterfaceTable then
 * sets description, MAC, type and, when fill is true, the adapter name that readNames later
 * compares with. Before using adapter or address records, each read checks the Windows flavour
 * that netcfgOs() reports. Per-interface values are stored only when missing is true.
 */
#include "lib/netcfg/ipconfigaccess_iphelper.h"

#include <QtEndian>

#include "lib/kernel/winkernel/ciphelperdll.h"
#include "lib/netcfg/netcfg_os.h"

namespace {

CIpHelperDll &dll()
{
    return CIpHelperDll::global();
}

// Linear search by index; the first record whose Index matches wins, and nullptr means the adapter
// list has no such interface.
const IP_ADAPTER_INFO *adapterOf(const std::vector<IP_ADAPTER_INFO> &list, quint32 index)
{
    for (const IP_ADAPTER_INFO &a : list) {
        if (a.Index == index)
            return &a;
    }
    return nullptr;
}

QString text(const std::string &s)
{
    // Uses the string's full size instead of stopping at the first NUL, decoding with the local
    // 8-bit codec.
    return QString::fromLocal8Bit(s.data(), int(s.size()));
}

quint32 interfaceType(DWORD type)
{
    // Only Ethernet, PPP and loopback rows get their own type; every other MIB type is reported as
    // TypeOther.
    switch (type) {
    case MIB_IF_TYPE_ETHERNET: return CIpInterface::TypeEthernet;
    case MIB_IF_TYPE_PPP: return CIpInterface::TypePpp;
    case MIB_IF_TYPE_LOOPBACK: return CIpInterface::TypeLoopback;
    default: return CIpInterface::TypeOther;
    }
}

} // namespace

CIpConfigAccessIpHelper::CIpConfigAccessIpHelper()
{
    // Availability is fixed here: the library must load and the system must not be Windows 95.
    setAvailable(dll().load() && !netcfgOs().win95);
}

bool CIpConfigAccessIpHelper::readInterfaceList(CIpHostInfo &info)
{
    // Interfaces are created only when no earlier back-end has listed any; the result is true when
    // at least one was added.
    if (info.interfaceCount() > 0)
        return false;
    const auto table = dll().ifTable(true);
    if (table) {
        for (const MIB_IFROW &row : *table) {
            CIpInterface interface(row.dwIndex);
            info.addInterface(interface);
        }
    }
    return info.interfaceCount() > 0;
}

bool CIpConfigAccessIpHelper::readInterfaceTable(CIpInterface &interface, bool fill)
{
    if (const auto table = dll().ifTable(true)) {
        for (const MIB_IFROW &row : *table) {
            if (row.dwIndex != interface.index())
                continue;
            interface.setDescription(text(row.bDescr));
            // A zero physical address length gives an empty MAC rather than reading bPhysAddr.
            interface.setMacAddress(row.dwPhysAddrLen != 0 ? CMacAddress(row.bPhysAddr) : CMacAddress());
            interface.setType(interfaceType(row.dwType));
            break;
        }
    }
    // The adapter name is taken from the adapter records, which are not read on Windows 98.
    if (!netcfgOs().win98) {
        if (const auto list = dll().adaptersInfo()) {
            const IP_ADAPTER_INFO *a = adapterOf(*list, interface.index());
            if (a && fill)
                interface.setAdapterName(text(a->AdapterName));
        }
    }
    return false;
}

bool CIpConfigAccessIpHelper::readAddresses(CIpInterface &interface, bool missing)
{
    if (interface.type() == CIpInterface::TypeLoopback) {
        interface.addAddress(CIpAddress(0x7F000001u, 0), true);
        return true;
    }
    if (!netcfgOs().win98) {
        if (const auto list = dll().adaptersInfo()) {
            for (const IP_ADAPTER_INFO &a : *list) {
                if (a.Index != interface.index())
                    continue;
                for (const IP_ADDR_STRING &entry : a.IpAddressList) {
                    if (missing)
                        interface.addAddress(CIpAddress(text(entry.IpAddress), text(entry.IpMask)), true);
                }
            }
            // Once the adapter list is obtained, the result is true even when no record matched
            // the index, so the address table below is only a fallback.
            return true;
        }
    }
    if (const auto table = dll().ipAddrTable(true)) {
        for (const MIB_IPADDRROW &row : *table) {
            if (row.dwIndex != interface.index() || !missing)
                continue;
            const quint8 prefix = CIpAddress::prefixFromMask(CIpAddress(qFromBigEndian<quint32>(row.dwMask)).toString());
            interface.addAddress(CIpAddress(qFromBigEndian<quint32>(row.dwAddr), prefix), true);
        }
    }
    return false;
}

bool CIpConfigAccessIpHelper::readDhcp(CIpInterface &interface, bool missing)
{
    const NetcfgOs os = netcfgOs();
    if (os.winMe || os.win98)
        return false;
    const auto list = dll().adaptersInfo();
    if (!list)
        return false;
    const IP_ADAPTER_INFO *a = adapterOf(*list, interface.index());
    if (a && missing)
        interface.setDhcp(a->DhcpEnabled == 1, CIpAddress(text(a->DhcpServer.IpAddress)));
    // True whenever the adapter list could be read, whether or not the index was found.
    return true;
}

bool CIpConfigAccessIpHelper::readAutoconfig(CIpInterface &interface, bool missing)
{
    const auto info = dll().perAdapterInfo(interface.index());
    if (!info)
        return false;
    // Both flags are taken as set only when their fields equal exactly 1.
    if (missing)
        interface.setAutoconfig(info->AutoconfigEnabled == 1, info->AutoconfigActive == 1);
    return true;
}

bool CIpConfigAccessIpHelper::readGateways(CIpInterface &interface, bool missing)
{
    if (netcfgOs().win98)
        return false;
    const auto list = dll().adaptersInfo();
    if (!list)
        return false;
    if (const IP_ADAPTER_INFO *a = adapterOf(*list, interface.index())) {
        for (const IP_ADDR_STRING &entry : a->GatewayList) {
            // Empty address strings in the gateway list are skipped.
            if (!entry.IpAddress.empty() && missing)
                interface.addGateway(CIpAddress(text(entry.IpAddress)));
        }
    }
    return true;
}

bool CIpConfigAccessIpHelper::readDnsServers(CIpInterface &interface, bool missing)
{
    if (const auto info = dll().perAdapterInfo(interface.index())) {
        for (const IP_ADDR_STRING &entry : info->DnsServerList) {
            if (!entry.IpAddress.empty() && missing)
                interface.addDnsServer(CIpAddress(text(entry.IpAddress)));
        }
    }
    return false;
}

void CIpConfigAccessIpHelper::readNames(CIpInterface &interface)
{
    // Friendly names are looked up only on XP or later, and only by comparing the adapter name set
    // earlier by readInterfaceTable.
    if (!netcfgOs().winXP)
        return;
    const auto list = dll().adaptersAddresses(AF_INET_FAMILY,
                                              GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER);
    if (!list)
        return;
    for (const IP_ADAPTER_ADDRESSES &a : *list) {
        if (text(a.AdapterName) == interface.adapterName()) {
            // The name is decoded as UTF-8 and cut to 255 characters.
            interface.setFriendlyName(QString::fromUtf8(a.FriendlyName.data(), int(a.FriendlyName.size())).left(255));
            return;
        }
    }
}

void CIpConfigAccessIpHelper::readStatistics(CIpInterface &interface)
{
    const NetcfgOs os = netcfgOs();
    // Windows 95 and NT 3 are skipped; on other systems the counters come from the same interface
    // table as the list.
    if (os.win95 || os.nt3)
        return;
    const auto table = dll().ifTable(true);
    if (!table)
        return;
    for (const MIB_IFROW &row : *table) {
        if (row.dwIndex != interface.index())
            continue;
        interface.setByteCounters(quint64(row.dwInOctets), quint64(row.dwOutOctets));
        // Unicast and non-unicast counts are added, so 100 unicast plus 5 broadcast received
        // packets give 105.
        interface.setPacketCounters(row.dwInUcastPkts + row.dwInNUcastPkts, row.dwOutUcastPkts + row.dwOutNUcastPkts);
        return;
    }
}
