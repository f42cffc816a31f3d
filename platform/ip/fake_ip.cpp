#include "platform/ip/fake_ip.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>

DWORD FakeIpBackend::GetIfTable(std::vector<MIB_IFROW> &table, bool sorted)
{
    ++calls;
    table.clear();
    if (ifTableError != ERROR_SUCCESS)
        return ifTableError;
    table = ifTable;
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
    return list.empty() ? IP_ERROR_NO_DATA : ERROR_SUCCESS;
}

DWORD FakeIpBackend::GetPerAdapterInfo(DWORD ifIndex, IP_PER_ADAPTER_INFO &info)
{
    const auto it = perAdapter.find(ifIndex);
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
    if (written)
        *written = 0;
    const auto adapter = ndis.find(adapterName);
    if (adapter == ndis.end())
        return ERROR_FILE_NOT_FOUND;
    const auto value = adapter->second.find(oid);
    if (value == adapter->second.end())
        return ERROR_NOT_SUPPORTED;
    const DWORD size = (oid == OID_GEN_DIRECTED_BYTES_RCV || oid == OID_GEN_DIRECTED_BYTES_XMIT) ? 8 : 4;
    if (!out || outSize < size)
        return ERROR_INSUFFICIENT_BUFFER;
    if (size == 4) {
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
    ICMP_ECHO_REPLY reply;
    reply.Error = ERROR_NOT_SUPPORTED;
    return reply;
}

DWORD FakeIpBackend::VdhcpReadTable(std::vector<BYTE> &table)
{
    table = vdhcpTable;
    return vdhcpTable.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}
