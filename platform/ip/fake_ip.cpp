/*
 * Implements the in-memory IP back-end. Each read method copies one of the public table fields
 * into the caller's output. Each write method records a text line in writes and then edits those
 * same fields, so a later read shows the change. Reads of the interface, address and adapter
 * tables first return their injected error code, if one is set, and leave the output cleared. Most
 * writes go through BeginWrite, which logs the call, returns writeError when it is set, and then
 * finds the adapter record by index. Dotted and RouteText build both the logged texts and the
 * dotted entries stored in adapter records.
 */
#include "platform/ip/fake_ip.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>

DWORD FakeIpBackend::GetIfTable(std::vector<MIB_IFROW> &table, bool sorted)
{
    // Counted before the error check, so a test sees every query of the interface table, failed
    // ones included; no other method touches calls.
    ++calls;
    // Cleared first so that an injected error leaves the caller an empty table rather than stale
    // rows.
    table.clear();
    if (ifTableError != ERROR_SUCCESS)
        return ifTableError;
    table = ifTable;
    // A stable sort keeps rows with equal indexes in the order the test filled them.
    if (sorted)
        std::stable_sort(table.begin(), table.end(), [](const MIB_IFROW &a, const MIB_IFROW &b) { return a.dwIndex < b.dwIndex; });
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::GetIpAddrTable(std::vector<MIB_IPADDRROW> &table, bool sorted)
{
    table.clear();
    if (addrTableError != ERROR_SUCCESS)
        return addrTableError;
    table = addrTable;
    if (sorted)
        std::stable_sort(table.begin(), table.end(), [](const MIB_IPADDRROW &a, const MIB_IPADDRROW &b) {
            return ntohl(a.dwAddr) < ntohl(b.dwAddr);
        });
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::GetIpForwardTable(std::vector<MIB_IPFORWARDROW> &table, bool)
{
    table = forwardTable;
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::GetAdaptersInfo(std::vector<IP_ADAPTER_INFO> &list)
{
    list.clear();
    if (adaptersError != ERROR_SUCCESS)
        return adaptersError;
    list = adapters;
    // An empty adapters vector returns IP_ERROR_NO_DATA together with the empty list, as Windows
    // does when there is no adapter.
    return list.empty() ? IP_ERROR_NO_DATA : ERROR_SUCCESS;
}

DWORD FakeIpBackend::GetPerAdapterInfo(DWORD ifIndex, IP_PER_ADAPTER_INFO &info)
{
    const auto it = perAdapter.find(ifIndex);
    // An index with no entry returns ERROR_INVALID_PARAMETER and leaves info as it was.
    if (it == perAdapter.end())
        return ERROR_INVALID_PARAMETER;
    info = it->second;
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::GetAdaptersAddresses(ULONG, ULONG, std::vector<IP_ADAPTER_ADDRESSES> &list)
{
    list = adapterAddresses;
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::GetNetworkParams(FIXED_INFO &info)
{
    info = networkParams;
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::NdisQueryGlobalStats(const std::string &adapterName, DWORD oid, void *out, DWORD outSize,
                                          DWORD *written)
{
    // Zeroed up front so every failure below leaves *written at 0.
    if (written)
        *written = 0;
    const auto adapter = ndis.find(adapterName);
    // An unknown adapter name gives ERROR_FILE_NOT_FOUND; a known adapter without the OID gives
    // ERROR_NOT_SUPPORTED.
    if (adapter == ndis.end())
        return ERROR_FILE_NOT_FOUND;
    const auto value = adapter->second.find(oid);
    if (value == adapter->second.end())
        return ERROR_NOT_SUPPORTED;
    // The two directed-byte counters are 8 bytes wide and every other OID is 4, so a 4-byte buffer
    // for OID_GEN_DIRECTED_BYTES_RCV gets ERROR_INSUFFICIENT_BUFFER.
    const DWORD size = (oid == OID_GEN_DIRECTED_BYTES_RCV || oid == OID_GEN_DIRECTED_BYTES_XMIT) ? 8 : 4;
    if (!out || outSize < size)
        return ERROR_INSUFFICIENT_BUFFER;
    if (size == 4) {
        // Only the low 32 bits of the stored value reach out: 0x100000005 reads back as 5.
        const DWORD v = DWORD(value->second);
        std::memcpy(out, &v, 4);
    } else {
        std::memcpy(out, &value->second, 8);
    }
    if (written)
        *written = size;
    return ERROR_SUCCESS;
}

ICMP_ECHO_REPLY FakeIpBackend::IcmpSendEcho(DWORD destination, const std::string &data,
                                            const IP_OPTION_INFORMATION &options, DWORD timeoutMs)
{
    if (echo)
        return echo(destination, data, options, timeoutMs);
    // With no echo handler the reply keeps its defaults, Probed false and Address 0, and only
    // Error is set.
    ICMP_ECHO_REPLY reply;
    reply.Error = ERROR_NOT_SUPPORTED;
    return reply;
}

DWORD FakeIpBackend::VdhcpReadTable(std::vector<BYTE> &table)
{
    table = vdhcpTable;
    // An empty table stands for "no driver", so it returns ERROR_FILE_NOT_FOUND rather than an
    // empty success.
    return vdhcpTable.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

namespace {

std::string Dotted(DWORD netOrder)
{
    // Zero-filled so that, if inet_ntop fails, the result is an empty string.
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a;
    // The value goes into s_addr unchanged, so it must already be in network byte order; the
    // stored bytes C0 00 02 05 print as 192.0.2.5.
    a.s_addr = netOrder;
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::string RouteText(const MIB_IPFORWARDROW &route)
{
    return Dotted(route.dwForwardDest) + "/" + Dotted(route.dwForwardMask) + " via " +
           Dotted(route.dwForwardNextHop) + " if " + std::to_string(route.dwForwardIfIndex);
}

} // namespace

DWORD FakeIpBackend::BeginWrite(const std::string &record, DWORD ifIndex, IP_ADAPTER_INFO *&adapter)
{
    // The record is appended before any check, so refused writes and writes to unknown adapters
    // still show in writes.
    writes.push_back(record);
    // writeError is checked before the index, and on this path adapter is left as the caller
    // passed it.
    if (writeError != ERROR_SUCCESS)
        return writeError;
    adapter = Adapter(ifIndex);
    // Callers dereference adapter only after ERROR_SUCCESS; an index no adapter has gives
    // ERROR_INVALID_PARAMETER.
    return adapter ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_INVALID_PARAMETER);
}

IP_ADAPTER_INFO *FakeIpBackend::Adapter(DWORD ifIndex)
{
    // The first adapter whose Index matches wins. The pointer refers into the adapters vector and
    // stays valid only while that vector is not resized.
    for (IP_ADAPTER_INFO &adapter : adapters) {
        if (adapter.Index == ifIndex)
            return &adapter;
    }
    return nullptr;
}

DWORD FakeIpBackend::GetInterfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP> &list)
{
    list = interfaceInfo;
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::IpRenewAddress(const IP_ADAPTER_INDEX_MAP &adapter)
{
    writes.push_back("IpRenewAddress " + adapter.Name);
    // Only logged: no adapter record changes, and the result is writeError, which is ERROR_SUCCESS
    // unless a test set it.
    return writeError;
}

DWORD FakeIpBackend::IpReleaseAddress(const IP_ADAPTER_INDEX_MAP &adapter)
{
    writes.push_back("IpReleaseAddress " + adapter.Name);
    return writeError;
}

DWORD FakeIpBackend::SendARP(DWORD destination, DWORD, BYTE *macAddress, ULONG *length)
{
    const auto it = neighbours.find(destination);
    // An unknown destination, or a stored hardware address longer than MAXLEN_PHYSADDR (8 bytes),
    // is answered as if nobody replied.
    if (it == neighbours.end() || it->second.size() > MAXLEN_PHYSADDR) {
        *length = 0;
        return ERROR_GEN_FAILURE;
    }
    std::copy(it->second.begin(), it->second.end(), macAddress);
    *length = ULONG(it->second.size());
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::AddIPAddress(DWORD address, DWORD mask, DWORD ifIndex)
{
    IP_ADAPTER_INFO *adapter = nullptr;
    const DWORD rc = BeginWrite("AddIPAddress " + Dotted(address) + "/" + Dotted(mask) + " if " + std::to_string(ifIndex),
                                ifIndex, adapter);
    if (rc != ERROR_SUCCESS)
        return rc;
    auto &list = adapter->IpAddressList;
    if (list.size() == 1 && list[0].IpAddress == "0.0.0.0")
        list.clear();
    list.push_back({Dotted(address), Dotted(mask)});
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::DeleteIPAddress(DWORD address, DWORD mask, DWORD ifIndex)
{
    IP_ADAPTER_INFO *adapter = nullptr;
    const DWORD rc = BeginWrite("DeleteIPAddress " + Dotted(address) + "/" + Dotted(mask) + " if " +
                                    std::to_string(ifIndex),
                                ifIndex, adapter);
    if (rc != ERROR_SUCCESS)
        return rc;
    auto &list = adapter->IpAddressList;
    const auto before = list.size();
    // Entries match by address text only, whatever their mask, and every matching entry is
    // removed.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const IP_ADDR_STRING &a) { return a.IpAddress == Dotted(address); }),
               list.end());
    // If nothing was removed, the address was not on the adapter, yet the write stays logged.
    // Removing the last address leaves the list empty, not holding 0.0.0.0.
    return list.size() == before ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

DWORD FakeIpBackend::CreateIpForwardEntry(const MIB_IPFORWARDROW &route)
{
    IP_ADAPTER_INFO *adapter = nullptr;
    const DWORD rc = BeginWrite("CreateIpForwardEntry " + RouteText(route), route.dwForwardIfIndex, adapter);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Rows are appended without a duplicate check.
    forwardTable.push_back(route);
    if (route.dwForwardDest == 0 && route.dwForwardMask == 0)
        adapter->GatewayList.push_back({Dotted(route.dwForwardNextHop), "255.255.255.255"});
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::DeleteIpForwardEntry(const MIB_IPFORWARDROW &route)
{
    IP_ADAPTER_INFO *adapter = nullptr;
    const DWORD rc = BeginWrite("DeleteIpForwardEntry " + RouteText(route), route.dwForwardIfIndex, adapter);
    if (rc != ERROR_SUCCESS)
        return rc;
    auto &gateways = adapter->GatewayList;
    // Gateways are removed by next hop alone, even when the deleted route is not a default route.
    gateways.erase(std::remove_if(gateways.begin(), gateways.end(),
                                  [&](const IP_ADDR_STRING &g) { return g.IpAddress == Dotted(route.dwForwardNextHop); }),
                   gateways.end());
    // Rows are removed when destination, mask, next hop and interface all match; type and metric
    // are not compared.
    forwardTable.erase(std::remove_if(forwardTable.begin(), forwardTable.end(),
                                      [&](const MIB_IPFORWARDROW &r) {
                                          return r.dwForwardDest == route.dwForwardDest &&
                                                 r.dwForwardMask == route.dwForwardMask &&
                                                 r.dwForwardNextHop == route.dwForwardNextHop &&
                                                 r.dwForwardIfIndex == route.dwForwardIfIndex;
                                      }),
                       forwardTable.end());
    // Success even when no row matched.
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::SetDnsServerList(DWORD ifIndex, const std::vector<std::string> &servers)
{
    std::string text;
    for (const std::string &server : servers)
        text += " " + server;
    writes.push_back("SetDnsServerList if " + std::to_string(ifIndex) + text);
    if (writeError != ERROR_SUCCESS)
        return writeError;
    // No adapter check here: operator[] creates a per-adapter entry for an unknown index, and
    // GetPerAdapterInfo then answers for it.
    auto &list = perAdapter[ifIndex].DnsServerList;
    list.clear();
    for (const std::string &server : servers)
        list.push_back({server, std::string()});
    return ERROR_SUCCESS;
}

DWORD FakeIpBackend::SetDhcpEnabled(DWORD ifIndex, bool enabled)
{
    IP_ADAPTER_INFO *adapter = nullptr;
    const DWORD rc =
        BeginWrite(std::string("SetDhcpEnabled if ") + std::to_string(ifIndex) + (enabled ? " on" : " off"), ifIndex, adapter);
    if (rc != ERROR_SUCCESS)
        return rc;
    adapter->DhcpEnabled = enabled ? 1 : 0;
    // Turning DHCP on drops the static addresses and gateways; turning it off keeps whatever the
    // lists hold.
    if (enabled) {
        adapter->IpAddressList.clear();
        adapter->GatewayList.clear();
    }
    return ERROR_SUCCESS;
}

IpLinkOwner FakeIpBackend::GetLinkOwner(DWORD)
{
    // Same answer for every index.
    return linkOwner;
}

MIB_IFROW FakeIfRow(DWORD index, DWORD type, const std::string &descr, BYTE lastMacByte)
{
    MIB_IFROW r;
    r.dwIndex = index;
    r.dwType = type;
    r.bDescr = descr;
    // Only the first six of the eight bytes of bPhysAddr count; the rest stay zero.
    r.dwPhysAddrLen = 6;
    const BYTE mac[6] = {0x02, 0, 0, 0, 0, lastMacByte};
    std::memcpy(r.bPhysAddr, mac, 6);
    return r;
}
