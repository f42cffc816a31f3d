/*
 * Wraps the IP layer's calls for the host network access. Each table getter returns a new object
 * holding the result, or null when the wrapper is unusable or the call fails. The constructor sets
 * usability by probing the interface table and the adapter list. Renew and release look up the
 * adapter's interface entry first.
 */
#include "setupwiz/hostnet/iphelper.h"

#include <cstring>

namespace setupwiz {

CIpHelper::CIpHelper()
{
    // The IP layer is linked in: usable when it answers with data.
    m_usable = true;
    // m_usable must be true during the probe, because the getters return null while it is false.
    m_usable = GetIfTable() != nullptr && GetAdaptersInfo() != nullptr;
}

CIpHelper::~CIpHelper() = default;

std::unique_ptr<std::vector<MIB_IFROW>> CIpHelper::GetIfTable()
{
    auto table = std::make_unique<std::vector<MIB_IFROW>>();
    if (!m_usable || ::GetIfTable(*table, true) != ERROR_SUCCESS)
        return nullptr;
    return table;
}

std::unique_ptr<std::vector<IP_ADAPTER_INFO>> CIpHelper::GetAdaptersInfo()
{
    auto list = std::make_unique<std::vector<IP_ADAPTER_INFO>>();
    if (!m_usable || ::GetAdaptersInfo(*list) != ERROR_SUCCESS)
        return nullptr;
    return list;
}

std::unique_ptr<IP_PER_ADAPTER_INFO> CIpHelper::GetPerAdapterInfo(DWORD index)
{
    auto info = std::make_unique<IP_PER_ADAPTER_INFO>();
    if (!m_usable || ::GetPerAdapterInfo(index, *info) != ERROR_SUCCESS)
        return nullptr;
    return info;
}

std::unique_ptr<std::vector<IP_ADAPTER_INDEX_MAP>> CIpHelper::GetInterfaceInfo()
{
    auto list = std::make_unique<std::vector<IP_ADAPTER_INDEX_MAP>>();
    if (!m_usable || ::GetInterfaceInfo(*list) != ERROR_SUCCESS)
        return nullptr;
    return list;
}

DWORD CIpHelper::NotifyAddrChange(std::unique_ptr<IpAddressChangeWait> &wait)
{
    if (!wait)
        wait = std::make_unique<IpAddressChangeWait>();
    // The wait object is made on the first call and reused after that. An armed wait answers
    // kPending.
    return wait->IsArmed() ? kPending : DWORD(ERROR_NOT_SUPPORTED);
}

DWORD CIpHelper::OnAdapter(DWORD index, DWORD (*call)(const IP_ADAPTER_INDEX_MAP &))
{
    // No interface table gives ERROR_NOT_SUPPORTED, and no entry with that index gives
    // ERROR_INVALID_INDEX. Otherwise the call's own result is returned.
    const auto interfaces = GetInterfaceInfo();
    if (!interfaces)
        return ERROR_NOT_SUPPORTED;
    for (const IP_ADAPTER_INDEX_MAP &entry : *interfaces) {
        if (entry.Index == index)
            return call(entry);
    }
    return ERROR_INVALID_INDEX;
}

DWORD CIpHelper::RenewAddress(DWORD index)
{
    return OnAdapter(index, &::IpRenewAddress);
}

DWORD CIpHelper::ReleaseAddress(DWORD index)
{
    return OnAdapter(index, &::IpReleaseAddress);
}

DWORD CIpHelper::SendArp(DWORD destination, DWORD source)
{
    BYTE mac[MAXLEN_PHYSADDR] = {};
    ULONG length = sizeof mac;
    // 0 means failure or an answer shorter than 4 bytes. Otherwise the first four hardware-address
    // bytes are copied, in memory order, into the result.
    if (!m_usable || ::SendARP(destination, source, mac, &length) != ERROR_SUCCESS || length < 4)
        return 0;
    DWORD first = 0;
    std::memcpy(&first, mac, 4);
    return first;
}

} // namespace setupwiz
