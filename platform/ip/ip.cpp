#include "platform/ip/ip.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::shared_ptr<IpBackend> g_backend;

} // namespace

IpBackend::~IpBackend() = default;

void IpSetBackend(std::shared_ptr<IpBackend> backend)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_backend = std::move(backend);
}

std::shared_ptr<IpBackend> IpCurrentBackend()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_backend)
        g_backend = IpCreateLinuxBackend();
    return g_backend;
}

DWORD GetIfTable(std::vector<MIB_IFROW> &table, bool sorted)
{
    return IpCurrentBackend()->GetIfTable(table, sorted);
}

DWORD GetIpAddrTable(std::vector<MIB_IPADDRROW> &table, bool sorted)
{
    return IpCurrentBackend()->GetIpAddrTable(table, sorted);
}

DWORD GetIpForwardTable(std::vector<MIB_IPFORWARDROW> &table, bool sorted)
{
    return IpCurrentBackend()->GetIpForwardTable(table, sorted);
}

DWORD GetAdaptersInfo(std::vector<IP_ADAPTER_INFO> &adapters)
{
    return IpCurrentBackend()->GetAdaptersInfo(adapters);
}

DWORD GetPerAdapterInfo(DWORD ifIndex, IP_PER_ADAPTER_INFO &info)
{
    return IpCurrentBackend()->GetPerAdapterInfo(ifIndex, info);
}

DWORD GetAdaptersAddresses(ULONG family, ULONG flags, std::vector<IP_ADAPTER_ADDRESSES> &list)
{
    return IpCurrentBackend()->GetAdaptersAddresses(family, flags, list);
}

DWORD GetNetworkParams(FIXED_INFO &info)
{
    return IpCurrentBackend()->GetNetworkParams(info);
}

DWORD NdisQueryGlobalStats(const std::string &adapterName, DWORD oid, void *out, DWORD outSize, DWORD *written)
{
    return IpCurrentBackend()->NdisQueryGlobalStats(adapterName, oid, out, outSize, written);
}

ICMP_ECHO_REPLY IcmpSendEcho(DWORD destination, const std::string &data, const IP_OPTION_INFORMATION &options,
                             DWORD timeoutMs)
{
    return IpCurrentBackend()->IcmpSendEcho(destination, data, options, timeoutMs);
}

DWORD VdhcpReadTable(std::vector<BYTE> &table)
{
    return IpCurrentBackend()->VdhcpReadTable(table);
}
