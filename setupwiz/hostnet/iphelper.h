#pragma once
// The IP Helper calls the wizard uses, bound once: tables, DHCP renew and
// release, address-change notification and ARP. Usable only when the
// interface table and the adapter records both give data.
#include <memory>
#include <vector>

#include "platform/ip/ip.h"

namespace setupwiz {

class CIpHelper
{
public:
    // ERROR_IO_PENDING: a notification is armed.
    static constexpr DWORD kPending = 997;

    CIpHelper();
    ~CIpHelper();
    CIpHelper(const CIpHelper &) = delete;
    CIpHelper &operator=(const CIpHelper &) = delete;

    bool IsUsable() const { return m_usable; }

    // Each none when the call is missing or fails.
    std::unique_ptr<std::vector<MIB_IFROW>> GetIfTable();
    std::unique_ptr<std::vector<IP_ADAPTER_INFO>> GetAdaptersInfo();
    std::unique_ptr<IP_PER_ADAPTER_INFO> GetPerAdapterInfo(DWORD index);
    std::unique_ptr<std::vector<IP_ADAPTER_INDEX_MAP>> GetInterfaceInfo();
    // Arms a change notification in wait: kPending, or 50 where the system
    // has none.
    DWORD NotifyAddrChange(std::unique_ptr<IpAddressChangeWait> &wait);
    // 50 without the call or the interface list, 1413 for an index no
    // interface has, else the system's answer.
    DWORD RenewAddress(DWORD index);
    DWORD ReleaseAddress(DWORD index);
    // The first four bytes of the destination's hardware address, 0 when
    // nobody answers.
    DWORD SendArp(DWORD destination, DWORD source);

private:
    DWORD OnAdapter(DWORD index, DWORD (*call)(const IP_ADAPTER_INDEX_MAP &));

    bool m_usable = false;
};

} // namespace setupwiz
