/*
 * Holds pointers to the host IP helper calls and wraps each in a method that fails without calling
 * when its pointer is empty. The shared object from global() starts empty. load fills every
 * pointer and keeps them only when the four table calls are present. unload, also run by the
 * destructor, empties them again. Until load succeeds, the table methods return null and the other
 * calls report ERROR_NOT_SUPPORTED (notifyAddrChange returns -1).
 */
#include "lib/kernel/winkernel/ciphelperdll.h"

CIpHelperDll::CIpHelperDll() = default;

CIpHelperDll::~CIpHelperDll()
{
    unload();
}

CIpHelperDll &CIpHelperDll::global()
{
    // A function-local static is built on first use, once even with several threads, and destroyed
    // at exit, which runs unload.
    static CIpHelperDll instance;
    return instance;
}

bool CIpHelperDll::load()
{
    // Repeated calls keep the pointers already set.
    if (m_loaded)
        return true;
    // The host IP layer is linked in: its calls are the entry points.
    m_getAdaptersInfo = &::GetAdaptersInfo;
    m_getPerAdapterInfo = &::GetPerAdapterInfo;
    m_getIfTable = &::GetIfTable;
    m_getIpAddrTable = &::GetIpAddrTable;
    m_getIpForwardTable = &::GetIpForwardTable;
    m_notifyAddrChange = &::NotifyAddrChange;
    m_ipRenewAddress = &::IpRenewAddress;
    m_ipReleaseAddress = &::IpReleaseAddress;
    m_getInterfaceInfo = &::GetInterfaceInfo;
    m_getAdaptersAddresses = &::GetAdaptersAddresses;
    m_sendARP = &::SendARP;
    // Success needs only these four pointers; each other method checks its own pointer at every
    // call.
    m_loaded = m_getAdaptersInfo && m_getIfTable && m_getIpAddrTable && m_getIpForwardTable;
    if (!m_loaded)
        unload();
    return m_loaded;
}

void CIpHelperDll::unload()
{
    m_getAdaptersInfo = nullptr;
    m_getPerAdapterInfo = nullptr;
    m_getIfTable = nullptr;
    m_getIpAddrTable = nullptr;
    m_getIpForwardTable = nullptr;
    m_notifyAddrChange = nullptr;
    m_ipRenewAddress = nullptr;
    m_ipReleaseAddress = nullptr;
    m_getInterfaceInfo = nullptr;
    m_getAdaptersAddresses = nullptr;
    m_sendARP = nullptr;
    m_loaded = false;
}

std::unique_ptr<std::vector<MIB_IFROW>> CIpHelperDll::ifTable(bool sorted)
{
    // The caller owns the result; null means the call is absent or did not return ERROR_SUCCESS,
    // so no partly filled table is handed out.
    auto table = std::make_unique<std::vector<MIB_IFROW>>();
    if (!m_getIfTable || m_getIfTable(*table, sorted) != ERROR_SUCCESS)
        return nullptr;
    return table;
}

std::unique_ptr<std::vector<MIB_IPADDRROW>> CIpHelperDll::ipAddrTable(bool sorted)
{
    auto table = std::make_unique<std::vector<MIB_IPADDRROW>>();
    if (!m_getIpAddrTable || m_getIpAddrTable(*table, sorted) != ERROR_SUCCESS)
        return nullptr;
    return table;
}

std::unique_ptr<std::vector<MIB_IPFORWARDROW>> CIpHelperDll::ipForwardTable(bool sorted)
{
    auto table = std::make_unique<std::vector<MIB_IPFORWARDROW>>();
    if (!m_getIpForwardTable || m_getIpForwardTable(*table, sorted) != ERROR_SUCCESS)
        return nullptr;
    return table;
}

std::unique_ptr<std::vector<IP_ADAPTER_INFO>> CIpHelperDll::adaptersInfo()
{
    auto list = std::make_unique<std::vector<IP_ADAPTER_INFO>>();
    if (!m_getAdaptersInfo || m_getAdaptersInfo(*list) != ERROR_SUCCESS)
        return nullptr;
    return list;
}

std::unique_ptr<IP_PER_ADAPTER_INFO> CIpHelperDll::perAdapterInfo(DWORD ifIndex)
{
    auto info = std::make_unique<IP_PER_ADAPTER_INFO>();
    if (!m_getPerAdapterInfo || m_getPerAdapterInfo(ifIndex, *info) != ERROR_SUCCESS)
        return nullptr;
    return info;
}

std::unique_ptr<std::vector<IP_ADAPTER_ADDRESSES>> CIpHelperDll::adaptersAddresses(ULONG family, ULONG flags)
{
    auto list = std::make_unique<std::vector<IP_ADAPTER_ADDRESSES>>();
    if (!m_getAdaptersAddresses || m_getAdaptersAddresses(family, flags, *list) != ERROR_SUCCESS)
        return nullptr;
    return list;
}

std::unique_ptr<std::vector<IP_ADAPTER_INDEX_MAP>> CIpHelperDll::interfaceInfo()
{
    auto list = std::make_unique<std::vector<IP_ADAPTER_INDEX_MAP>>();
    if (!m_getInterfaceInfo || m_getInterfaceInfo(*list) != ERROR_SUCCESS)
        return nullptr;
    return list;
}

int CIpHelperDll::notifyAddrChange(LONG *error)
{
    // Without the call, -1 and ERROR_NOT_SUPPORTED in *error (when given) report it as
    // unsupported; otherwise the result and error come from the call.
    if (!m_notifyAddrChange) {
        if (error)
            *error = ERROR_NOT_SUPPORTED;
        return -1;
    }
    return m_notifyAddrChange(error);
}

DWORD CIpHelperDll::ipRenewAddress(const IP_ADAPTER_INDEX_MAP &adapter)
{
    // An absent call answers ERROR_NOT_SUPPORTED instead of calling through an empty pointer.
    return m_ipRenewAddress ? m_ipRenewAddress(adapter) : DWORD(ERROR_NOT_SUPPORTED);
}

DWORD CIpHelperDll::ipReleaseAddress(const IP_ADAPTER_INDEX_MAP &adapter)
{
    return m_ipReleaseAddress ? m_ipReleaseAddress(adapter) : DWORD(ERROR_NOT_SUPPORTED);
}

DWORD CIpHelperDll::sendARP(DWORD destination, DWORD source, BYTE macAddress[MAXLEN_PHYSADDR], ULONG *length)
{
    // *length is set to 0 so a caller reading it finds no address bytes.
    if (!m_sendARP) {
        if (length)
            *length = 0;
        return ERROR_NOT_SUPPORTED;
    }
    return m_sendARP(destination, source, macAddress, length);
}
