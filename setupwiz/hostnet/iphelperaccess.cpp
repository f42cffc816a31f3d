/*
 * Fills a CAdapterList from the IP Helper records, and writes an adapter's wanted addresses, DHCP
 * state, gateways and DNS servers back to its link. ReadAdapters builds adapters only into an
 * empty list. The other readers match each record to its adapter by system index, and they stop at
 * the first adapter that an earlier back-end has already filled, so back-ends run one after
 * another on the same list without doubling entries. Every writer first calls Record, which
 * fetches the records again and keeps them in m_records, and the writer fails when the adapter's
 * index has no record. The address and gateway writers compare current state with wanted state,
 * deleting first and adding second.
 */
#include "setupwiz/hostnet/iphelperaccess.h"

#include <algorithm>

namespace setupwiz {

namespace {

// An address of an adapter record; invalid for text that is no address.
CIpAddress FromRecord(const IP_ADDR_STRING &entry)
{
    // The record holds text, and CIpAddress throws CIpAddressException on text that is no address.
    // The catch turns that into an invalid address, so callers filter with IsValid instead of
    // handling exceptions.
    try {
        return CIpAddress(entry.IpAddress, entry.IpMask, false);
    } catch (const CIpAddressException &) {
        return CIpAddress();
    }
}

// Hands each adapter record to fill with its adapter, and stops at the
// first adapter an earlier back-end has already filled (has).
template <typename Has, typename Fill>
void EachRecord(const std::vector<IP_ADAPTER_INFO> &records, CAdapterList &list, Has has, Fill fill)
{
    // A record whose Index matches no adapter in the list is skipped, and it does not count as a
    // stop.
    for (const IP_ADAPTER_INFO &record : records) {
        CAdapterInfo *adapter = list.FindById(int(record.Index));
        if (!adapter)
            continue;
        // This is a return, not a continue: once one adapter already has the setting, no later
        // record fills anything, and later adapters stay as they are even when they are empty.
        if (has(*adapter))
            return;
        fill(*adapter, record);
    }
}

// Parses the address's mask text back into the numeric form that the add and delete calls take.
DWORD NetMask(const CIpAddress &address)
{
    return CIpAddress::ParseAddress(address.GetMaskString());
}

} // namespace

CIpHelperAccess::CIpHelperAccess() = default;

void CIpHelperAccess::ReadAdapters(CAdapterList &list)
{
    // Adapters are built only into an empty list, so a list from an earlier back-end is kept
    // whole. Without a usable helper nothing is read.
    if (!m_helper.IsUsable() || !list.IsEmpty())
        return;
    const auto table = m_helper.GetIfTable();
    // The interface table is the only required source. The adapter records and the interface list
    // are optional and only supply the adapter's name.
    if (!table)
        return;
    const auto records = m_helper.GetAdaptersInfo();
    const auto interfaces = m_helper.GetInterfaceInfo();
    for (const MIB_IFROW &row : *table) {
        // Loopback rows are left out, and every other interface type becomes an adapter.
        if (row.dwType == MIB_IF_TYPE_LOOPBACK)
            continue;
        CMacAddress mac;
        // Only hardware addresses of at least six bytes are copied; shorter ones leave the MAC
        // default-constructed.
        if (row.dwPhysAddrLen >= 6)
            mac.SetBytes(row.bPhysAddr);
        // The name starts empty. The row index is what later readers use to find this adapter
        // again.
        CAdapterInfo adapter(int(row.dwIndex), std::string(), row.bDescr, mac);
        bool named = false;
        if (records) {
            for (const IP_ADAPTER_INFO &record : *records) {
                if (record.Index == row.dwIndex) {
                    adapter.SetName(record.AdapterName);
                    named = true;
                    break;
                }
            }
        }
        // The interface list is the fallback for the name, used only when no adapter record
        // matched the index.
        if (!named && interfaces) {
            for (const IP_ADAPTER_INDEX_MAP &entry : *interfaces) {
                if (entry.Index == row.dwIndex) {
                    adapter.SetName(entry.Name);
                    break;
                }
            }
        }
        list.Add(adapter);
    }
}

void CIpHelperAccess::ReadAddresses(CAdapterList &list)
{
    const auto records = m_helper.GetAdaptersInfo();
    if (!records)
        return;
    EachRecord(
        *records, list, [](const CAdapterInfo &a) { return !a.GetAddresses().IsEmpty(); },
        [&](CAdapterInfo &adapter, const IP_ADAPTER_INFO &record) {
            bool allZero = !record.IpAddressList.empty();
            for (const IP_ADDR_STRING &entry : record.IpAddressList) {
                const CIpAddress address = FromRecord(entry);
                if (!address.IsValid())
                    continue;
                adapter.AddAddress(address, true);
                allZero = allZero && address.GetAddress() == 0;
            }
            // Outside WinME an adapter whose addresses are all zero is marked disconnected; on
            // WinME the flag is not touched.
            if (!m_os.IsWinME() && allZero)
                adapter.SetDisconnected(true);
        });
}

void CIpHelperAccess::ReadDhcp(CAdapterList &list)
{
    // Nothing is read on WinME.
    if (m_os.IsWinME())
        return;
    const auto records = m_helper.GetAdaptersInfo();
    if (!records)
        return;
    EachRecord(
        *records, list, [](const CAdapterInfo &a) { return a.IsDhcpKnown(); },
        [](CAdapterInfo &adapter, const IP_ADAPTER_INFO &record) {
            // A DHCP-enabled adapter is marked connected, which clears a disconnected flag that
            // ReadAddresses may have set from all-zero addresses when it ran first.
            adapter.SetDhcp(record.DhcpEnabled != 0, FromRecord(record.DhcpServer));
            if (record.DhcpEnabled)
                adapter.SetDisconnected(false);
        });
}

void CIpHelperAccess::ReadGateways(CAdapterList &list)
{
    const auto records = m_helper.GetAdaptersInfo();
    if (!records)
        return;
    EachRecord(
        *records, list, [](const CAdapterInfo &a) { return !a.GetGateways().IsEmpty(); },
        [](CAdapterInfo &adapter, const IP_ADAPTER_INFO &record) {
            for (const IP_ADDR_STRING &entry : record.GatewayList) {
                // Each gateway is parsed with an empty mask. An empty text becomes an invalid
                // address directly, and both empty and unparsable texts are dropped.
                const CIpAddress gateway = entry.IpAddress.empty() ? CIpAddress() : FromRecord({entry.IpAddress, ""});
                if (gateway.IsValid())
                    adapter.AddGateway(gateway);
            }
        });
}

void CIpHelperAccess::ReadDnsServers(CAdapterList &list)
{
    if (!m_helper.IsUsable())
        return;
    // Unlike the record readers, this walks the list's own adapters in order and asks for each by
    // its system index. The first adapter that already has DNS servers ends the walk.
    for (CAdapterInfo &adapter : list.GetAdapters()) {
        if (!adapter.GetDnsServers().IsEmpty())
            return;
        const auto info = m_helper.GetPerAdapterInfo(DWORD(adapter.GetSystemIndex()));
        // An adapter with no per-adapter information is skipped without stopping the walk.
        if (!info)
            continue;
        for (const IP_ADDR_STRING &entry : info->DnsServerList) {
            const CIpAddress server = FromRecord({entry.IpAddress, std::string()});
            if (server.IsValid())
                adapter.AddDnsServer(server);
        }
    }
}

bool CIpHelperAccess::CanModify()
{
    const auto records = m_helper.GetAdaptersInfo();
    // Without adapter records nothing is checked and true is returned. Otherwise every record's
    // link needs an owner other than None. An empty record vector also gives true through all_of.
    if (!records)
        return true;
    return std::all_of(records->begin(), records->end(), [](const IP_ADAPTER_INFO &record) {
        return ::GetLinkOwner(record.Index) != IpLinkOwner::None;
    });
}

const IP_ADAPTER_INFO *CIpHelperAccess::Record(const CAdapterInfo &adapter)
{
    // Each call fetches the records again and keeps them in m_records, so the returned pointer
    // stays valid only until the next Record call.
    m_records = m_helper.GetAdaptersInfo();
    if (!m_records)
        return nullptr;
    for (const IP_ADAPTER_INFO &record : *m_records) {
        if (int(record.Index) == adapter.GetSystemIndex())
            return &record;
    }
    return nullptr;
}

bool CIpHelperAccess::WriteDhcp(const CAdapterInfo &wanted)
{
    if (!Record(wanted))
        return false;
    // The record only proves that the adapter exists; the DHCP switch itself goes by system index.
    return ::SetDhcpEnabled(DWORD(wanted.GetSystemIndex()), wanted.IsDhcpEnabled()) == ERROR_SUCCESS;
}

bool CIpHelperAccess::WriteAddresses(const CAdapterInfo &wanted)
{
    const IP_ADAPTER_INFO *record = Record(wanted);
    if (!record)
        return false;
    // A DHCP adapter with no wanted addresses needs no address change, and nothing is deleted.
    if (wanted.IsDhcpEnabled() && wanted.GetAddresses().IsEmpty())
        return true; // the lease brings the address
    const DWORD index = DWORD(wanted.GetSystemIndex());
    bool ok = true;
    // Old addresses go first, so a changed mask of one address is a new
    // address rather than a duplicate.
    for (const IP_ADDR_STRING &entry : record->IpAddressList) {
        const CIpAddress current = FromRecord(entry);
        if (!current.IsValid() || current.GetAddress() == 0)
            continue;
        const auto &items = wanted.GetAddresses().GetItems();
        const bool kept = std::any_of(items.begin(), items.end(), [&](const CIpAddress &a) {
            return a.GetAddress() == current.GetAddress() && a.GetPrefixLength() == current.GetPrefixLength();
        });
        if (!kept)
            ok = ::DeleteIPAddress(current.GetAddress(), NetMask(current), index) == ERROR_SUCCESS && ok;
    }
    for (const CIpAddress &address : wanted.GetAddresses().GetItems()) {
        // Presence is checked against the record as it was fetched before the deletes. This is
        // consistent because the deletes removed only entries that are absent from the wanted
        // list.
        const bool present = std::any_of(record->IpAddressList.begin(), record->IpAddressList.end(),
                                         [&](const IP_ADDR_STRING &entry) {
                                             const CIpAddress current = FromRecord(entry);
                                             return current.GetAddress() == address.GetAddress() &&
                                                    current.GetPrefixLength() == address.GetPrefixLength();
                                         });
        if (!present)
            ok = ::AddIPAddress(address.GetAddress(), NetMask(address), index) == ERROR_SUCCESS && ok;
    }
    return ok;
}

bool CIpHelperAccess::WriteGateways(const CAdapterInfo &wanted)
{
    const IP_ADAPTER_INFO *record = Record(wanted);
    if (!record)
        return false;
    const DWORD index = DWORD(wanted.GetSystemIndex());
    bool ok = true;
    std::vector<MIB_IPFORWARDROW> routes;
    ::GetIpForwardTable(routes, false);
    const auto &wantedGateways = wanted.GetGateways().GetItems();
    for (const MIB_IPFORWARDROW &route : routes) {
        // Only this interface's default routes are considered, that is, routes whose destination
        // and mask are both zero.
        if (route.dwForwardIfIndex != index || route.dwForwardDest != 0 || route.dwForwardMask != 0)
            continue;
        // A route is kept when its next hop matches any wanted gateway; nothing else is compared.
        const bool kept = std::any_of(wantedGateways.begin(), wantedGateways.end(), [&](const CIpAddress &g) {
            return g.GetAddress() == route.dwForwardNextHop;
        });
        if (!kept)
            ok = ::DeleteIpForwardEntry(route) == ERROR_SUCCESS && ok;
    }
    for (const CIpAddress &gateway : wantedGateways) {
        const bool present = std::any_of(routes.begin(), routes.end(), [&](const MIB_IPFORWARDROW &route) {
            return route.dwForwardIfIndex == index && route.dwForwardDest == 0 && route.dwForwardMask == 0 &&
                   route.dwForwardNextHop == gateway.GetAddress();
        });
        if (present)
            continue;
        MIB_IPFORWARDROW route;
        route.dwForwardNextHop = gateway.GetAddress();
        route.dwForwardIfIndex = index;
        route.dwForwardType = MIB_IPROUTE_TYPE_INDIRECT;
        // As in the delete pass, a failed create sets ok to false, but the later gateways are
        // still tried.
        ok = ::CreateIpForwardEntry(route) == ERROR_SUCCESS && ok;
    }
    return ok;
}

bool CIpHelperAccess::WriteDnsServers(const CAdapterInfo &wanted)
{
    if (!Record(wanted))
        return false;
    // The full wanted list is passed as text in one call, in the adapter's order.
    return ::SetDnsServerList(DWORD(wanted.GetSystemIndex()), wanted.GetDnsServers().ToStrings()) == ERROR_SUCCESS;
}

} // namespace setupwiz
