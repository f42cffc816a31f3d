/*
 * Holds the process-wide IP back-end and routes every free-standing IP call to it. IpSetBackend
 * replaces the shared pointer under a mutex. IpCurrentBackend takes the same mutex, creates the
 * Linux back-end on first use or after a reset to nullptr, and returns a copy of the pointer. Each
 * wrapper fetches the back-end anew and passes its arguments on unchanged. The base class's
 * optional methods return ERROR_NOT_SUPPORTED, so a back-end needs to implement only the table
 * reads and queries.
 */
#include "platform/ip/ip.h"

#include <mutex>

namespace {

// Guards only the pointer swap and the lazy creation; back-end methods run after the lock is
// released, so a slow call does not hold up other threads.
std::mutex g_mutex;
// Empty until the first call, and again after IpSetBackend(nullptr).
std::shared_ptr<IpBackend> g_backend;

} // namespace

IpBackend::~IpBackend() = default;

DWORD IpBackend::GetInterfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP> &list)
{
    // Cleared so a caller never sees entries left from an earlier call.
    list.clear();
    return ERROR_NOT_SUPPORTED;
}

DWORD IpBackend::IpRenewAddress(const IP_ADAPTER_INDEX_MAP &)
{
    return ERROR_NOT_SUPPORTED;
}

DWORD IpBackend::IpReleaseAddress(const IP_ADAPTER_INDEX_MAP &)
{
    return ERROR_NOT_SUPPORTED;
}

DWORD IpBackend::SendARP(DWORD, DWORD, BYTE *, ULONG *length)
{
    // length may be null here; when it is given, it reports no address.
    if (length)
        *length = 0;
    return ERROR_NOT_SUPPORTED;
}

DWORD IpBackend::AddIPAddress(DWORD, DWORD, DWORD)
{
    return ERROR_NOT_SUPPORTED;
}

DWORD IpBackend::DeleteIPAddress(DWORD, DWORD, DWORD)
{
    return ERROR_NOT_SUPPORTED;
}

DWORD IpBackend::CreateIpForwardEntry(const MIB_IPFORWARDROW &)
{
    return ERROR_NOT_SUPPORTED;
}

DWORD IpBackend::DeleteIpForwardEntry(const MIB_IPFORWARDROW &)
{
    return ERROR_NOT_SUPPORTED;
}

DWORD IpBackend::SetDnsServerList(DWORD, const std::vector<std::string> &)
{
    return ERROR_NOT_SUPPORTED;
}

DWORD IpBackend::SetDhcpEnabled(DWORD, bool)
{
    return ERROR_NOT_SUPPORTED;
}

IpLinkOwner IpBackend::GetLinkOwner(DWORD)
{
    // By default nobody may change a link's settings.
    return IpLinkOwner::None;
}

void IpSetBackend(std::shared_ptr<IpBackend> backend)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The old back-end is released here unless a running call still holds a copy.
    g_backend = std::move(backend);
}

std::shared_ptr<IpBackend> IpCurrentBackend()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Created under the lock, so threads racing on first use get the same instance.
    if (!g_backend)
        g_backend = IpCreateLinuxBackend();
    // Returned by value: the caller's copy keeps this back-end alive even if another thread
    // replaces it during the call.
    return g_backend;
}

DWORD GetIfTable(std::vector<MIB_IFROW> &table, bool sorted)
{
    // The back-end is fetched on every call, never cached, so IpSetBackend takes effect at the
    // next call.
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

DWORD GetInterfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP> &list)
{
    return IpCurrentBackend()->GetInterfaceInfo(list);
}

DWORD IpRenewAddress(const IP_ADAPTER_INDEX_MAP &adapter)
{
    return IpCurrentBackend()->IpRenewAddress(adapter);
}

DWORD IpReleaseAddress(const IP_ADAPTER_INDEX_MAP &adapter)
{
    return IpCurrentBackend()->IpReleaseAddress(adapter);
}

DWORD SendARP(DWORD destination, DWORD source, BYTE macAddress[MAXLEN_PHYSADDR], ULONG *length)
{
    // The array parameter is a plain pointer here, and it is passed on as one.
    return IpCurrentBackend()->SendARP(destination, source, macAddress, length);
}

DWORD AddIPAddress(DWORD address, DWORD mask, DWORD ifIndex)
{
    return IpCurrentBackend()->AddIPAddress(address, mask, ifIndex);
}

DWORD DeleteIPAddress(DWORD address, DWORD mask, DWORD ifIndex)
{
    return IpCurrentBackend()->DeleteIPAddress(address, mask, ifIndex);
}

DWORD CreateIpForwardEntry(const MIB_IPFORWARDROW &route)
{
    return IpCurrentBackend()->CreateIpForwardEntry(route);
}

DWORD DeleteIpForwardEntry(const MIB_IPFORWARDROW &route)
{
    return IpCurrentBackend()->DeleteIpForwardEntry(route);
}

DWORD SetDnsServerList(DWORD ifIndex, const std::vector<std::string> &servers)
{
    return IpCurrentBackend()->SetDnsServerList(ifIndex, servers);
}

DWORD SetDhcpEnabled(DWORD ifIndex, bool enabled)
{
    return IpCurrentBackend()->SetDhcpEnabled(ifIndex, enabled);
}

IpLinkOwner GetLinkOwner(DWORD ifIndex)
{
    return IpCurrentBackend()->GetLinkOwner(ifIndex);
}
