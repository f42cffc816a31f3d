#pragma once
// A back-end held in memory, for tests: they fill its tables and inject it
// with IpSetBackend.
#include <functional>
#include <map>

#include "platform/ip/ip.h"

class FakeIpBackend : public IpBackend
{
public:
    std::vector<MIB_IFROW> ifTable;
    std::vector<MIB_IPADDRROW> addrTable;
    std::vector<MIB_IPFORWARDROW> forwardTable;
    std::vector<IP_ADAPTER_INFO> adapters;
    std::map<DWORD, IP_PER_ADAPTER_INFO> perAdapter;
    std::vector<IP_ADAPTER_ADDRESSES> adapterAddresses;
    FIXED_INFO networkParams;
    // Adapter name -> OID -> value (4 or 8 bytes as the OID needs).
    std::map<std::string, std::map<DWORD, unsigned long long>> ndis;
    std::function<ICMP_ECHO_REPLY(DWORD, const std::string &, const IP_OPTION_INFORMATION &, DWORD)> echo;
    std::vector<BYTE> vdhcpTable; // empty: no driver
    // Error codes to answer instead of the tables.
    DWORD ifTableError = ERROR_SUCCESS;
    DWORD addrTableError = ERROR_SUCCESS;
    DWORD adaptersError = ERROR_SUCCESS;
    int calls = 0;

    // Adapter control and writes: every call is recorded in writes (for
    // example "AddIPAddress 192.0.2.5/255.255.255.0 if 3"); a write that
    // succeeds also changes the adapter records above, so it reads back.
    std::vector<IP_ADAPTER_INDEX_MAP> interfaceInfo;
    std::map<DWORD, std::vector<BYTE>> neighbours; // address -> hardware address
    std::vector<std::string> writes;
    DWORD writeError = ERROR_SUCCESS; // answered by every write instead
    IpLinkOwner linkOwner = IpLinkOwner::Netlink;

    DWORD GetIfTable(std::vector<MIB_IFROW> &table, bool sorted) override;
    DWORD GetIpAddrTable(std::vector<MIB_IPADDRROW> &table, bool sorted) override;
    DWORD GetIpForwardTable(std::vector<MIB_IPFORWARDROW> &table, bool sorted) override;
    DWORD GetAdaptersInfo(std::vector<IP_ADAPTER_INFO> &list) override;
    DWORD GetPerAdapterInfo(DWORD ifIndex, IP_PER_ADAPTER_INFO &info) override;
    DWORD GetAdaptersAddresses(ULONG family, ULONG flags, std::vector<IP_ADAPTER_ADDRESSES> &list) override;
    DWORD GetNetworkParams(FIXED_INFO &info) override;
    DWORD NdisQueryGlobalStats(const std::string &adapterName, DWORD oid, void *out, DWORD outSize,
                               DWORD *written) override;
    ICMP_ECHO_REPLY IcmpSendEcho(DWORD destination, const std::string &data, const IP_OPTION_INFORMATION &options,
                                 DWORD timeoutMs) override;
    DWORD VdhcpReadTable(std::vector<BYTE> &table) override;
    DWORD GetInterfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP> &list) override;
    DWORD IpRenewAddress(const IP_ADAPTER_INDEX_MAP &adapter) override;
    DWORD IpReleaseAddress(const IP_ADAPTER_INDEX_MAP &adapter) override;
    DWORD SendARP(DWORD destination, DWORD source, BYTE *macAddress, ULONG *length) override;
    DWORD AddIPAddress(DWORD address, DWORD mask, DWORD ifIndex) override;
    DWORD DeleteIPAddress(DWORD address, DWORD mask, DWORD ifIndex) override;
    DWORD CreateIpForwardEntry(const MIB_IPFORWARDROW &route) override;
    DWORD DeleteIpForwardEntry(const MIB_IPFORWARDROW &route) override;
    DWORD SetDnsServerList(DWORD ifIndex, const std::vector<std::string> &servers) override;
    DWORD SetDhcpEnabled(DWORD ifIndex, bool enabled) override;
    IpLinkOwner GetLinkOwner(DWORD ifIndex) override;

private:
    IP_ADAPTER_INFO *Adapter(DWORD ifIndex);
    // Records the write, then the error to answer or the adapter to change.
    DWORD BeginWrite(const std::string &record, DWORD ifIndex, IP_ADAPTER_INFO *&adapter);
};

// Injects a back-end for the life of the object and restores the Linux one.
class ScopedIpBackend
{
public:
    explicit ScopedIpBackend(std::shared_ptr<IpBackend> backend) { IpSetBackend(std::move(backend)); }
    ~ScopedIpBackend() { IpSetBackend(nullptr); }
    ScopedIpBackend(const ScopedIpBackend &) = delete;
    ScopedIpBackend &operator=(const ScopedIpBackend &) = delete;
};

// An interface-table row for a fake: the index, type and description, and the
// hardware address 02:00:00:00:00:<lastMacByte>; everything else as a new row.
MIB_IFROW FakeIfRow(DWORD index, DWORD type, const std::string &descr, BYTE lastMacByte);
