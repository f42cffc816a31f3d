#pragma once
// The IP Helper library, bound at first use: interface, address and route
// tables and the adapter records, each fetched into a buffer the caller owns
// (none when the table cannot be had). One global instance serves a module.
#include <memory>
#include <vector>

#include "platform/ip/ip.h"

class CIpHelperDll
{
public:
    CIpHelperDll();
    ~CIpHelperDll();
    CIpHelperDll(const CIpHelperDll &) = delete;
    CIpHelperDll &operator=(const CIpHelperDll &) = delete;

    static CIpHelperDll &global();

    // True when the library and its four table entry points are there.
    bool load();
    void unload();
    bool isLoaded() const { return m_loaded; }

    std::unique_ptr<std::vector<MIB_IFROW>> ifTable(bool sorted);
    std::unique_ptr<std::vector<MIB_IPADDRROW>> ipAddrTable(bool sorted);
    std::unique_ptr<std::vector<MIB_IPFORWARDROW>> ipForwardTable(bool sorted);
    std::unique_ptr<std::vector<IP_ADAPTER_INFO>> adaptersInfo();
    std::unique_ptr<IP_PER_ADAPTER_INFO> perAdapterInfo(DWORD ifIndex);
    std::unique_ptr<std::vector<IP_ADAPTER_ADDRESSES>> adaptersAddresses(ULONG family, ULONG flags);
    std::unique_ptr<std::vector<IP_ADAPTER_INDEX_MAP>> interfaceInfo();

    // The control calls answer ERROR_NOT_SUPPORTED while their entry point
    // is missing. notifyAddrChange gives a descriptor that becomes readable
    // on a change (see ip.h), or -1 with *error set.
    int notifyAddrChange(LONG *error);
    DWORD ipRenewAddress(const IP_ADAPTER_INDEX_MAP &adapter);
    DWORD ipReleaseAddress(const IP_ADAPTER_INDEX_MAP &adapter);
    DWORD sendARP(DWORD destination, DWORD source, BYTE macAddress[MAXLEN_PHYSADDR], ULONG *length);

private:
    using IfTableFn = DWORD (*)(std::vector<MIB_IFROW> &, bool);
    using AddrTableFn = DWORD (*)(std::vector<MIB_IPADDRROW> &, bool);
    using ForwardTableFn = DWORD (*)(std::vector<MIB_IPFORWARDROW> &, bool);
    using AdaptersInfoFn = DWORD (*)(std::vector<IP_ADAPTER_INFO> &);
    using PerAdapterInfoFn = DWORD (*)(DWORD, IP_PER_ADAPTER_INFO &);
    using AdaptersAddressesFn = DWORD (*)(ULONG, ULONG, std::vector<IP_ADAPTER_ADDRESSES> &);
    using NotifyAddrChangeFn = int (*)(LONG *);
    using AdapterCallFn = DWORD (*)(const IP_ADAPTER_INDEX_MAP &);
    using InterfaceInfoFn = DWORD (*)(std::vector<IP_ADAPTER_INDEX_MAP> &);
    using SendArpFn = DWORD (*)(DWORD, DWORD, BYTE *, ULONG *);

    AdaptersInfoFn m_getAdaptersInfo = nullptr;
    PerAdapterInfoFn m_getPerAdapterInfo = nullptr;
    IfTableFn m_getIfTable = nullptr;
    AddrTableFn m_getIpAddrTable = nullptr;
    ForwardTableFn m_getIpForwardTable = nullptr;
    NotifyAddrChangeFn m_notifyAddrChange = nullptr;
    AdapterCallFn m_ipRenewAddress = nullptr;
    AdapterCallFn m_ipReleaseAddress = nullptr;
    InterfaceInfoFn m_getInterfaceInfo = nullptr;
    AdaptersAddressesFn m_getAdaptersAddresses = nullptr;
    SendArpFn m_sendARP = nullptr;
    bool m_loaded = false;
};
