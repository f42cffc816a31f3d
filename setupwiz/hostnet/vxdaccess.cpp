/*
 * Parses the DHCP client driver's lease table into entries once, at construction, and then fills
 * an adapter list from them on request. Each Read method returns without change when there are no
 * entries or when the list already holds that kind of data. The domain name comes from the last
 * entry that has one. DHCP state is matched per adapter by hardware address. DNS servers are
 * pooled from all entries and given to every adapter.
 */
#include "setupwiz/hostnet/vxdaccess.h"

#include <algorithm>
#include <cstring>

#include "platform/ip/ip.h"

namespace setupwiz {

namespace {

// Each entry follows the 4-byte count. The MAC offset is at +0 and the server at +24. The DNS
// length and offset are at +28 and +32, and the domain length and offset at +36 and +40.
constexpr std::size_t kEntrySize = 44;
// Only the first 16 distinct servers are remembered, so a repeat of a later server is not detected
// and is added again.
constexpr std::size_t kMaxRemembered = 16;

// Reads a little-endian 32-bit word. The caller must keep at + 4 within the table; ParseTable's
// entry limit ensures that for every field offset it reads.
std::uint32_t Word(const std::vector<unsigned char> &t, std::size_t at)
{
    return std::uint32_t(t[at]) | std::uint32_t(t[at + 1]) << 8 | std::uint32_t(t[at + 2]) << 16 |
           std::uint32_t(t[at + 3]) << 24;
}

// [offset, offset + length) lies inside the table.
bool Fits(const std::vector<unsigned char> &t, std::uint32_t offset, std::uint32_t length)
{
    // Written as a subtraction so that offset + length cannot overflow. Checking offset <= size
    // first keeps the subtraction from wrapping.
    return offset <= t.size() && length <= t.size() - offset;
}

} // namespace

CVxDAccess::CVxDAccess()
{
    std::vector<BYTE> table;
    // If the read fails, m_entries stays empty and every Read method returns early.
    if (VdhcpReadTable(table) == ERROR_SUCCESS)
        m_entries = ParseTable(table);
}

std::vector<CVxDDhcpEntry> CVxDAccess::ParseTable(const std::vector<unsigned char> &t)
{
    std::vector<CVxDDhcpEntry> entries;
    if (t.size() < 4)
        return entries;
    const std::uint32_t count = Word(t, 0);
    // A count beyond what the table holds is cut to the entries it does hold.
    const std::size_t available = (t.size() - 4) / kEntrySize;
    const std::size_t n = std::min<std::size_t>(count, available);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 4 + i * kEntrySize;
        CVxDDhcpEntry entry;
        const std::uint32_t macOffset = Word(t, at);
        // An entry whose MAC lies outside the table is dropped whole; the same holds for a bad DNS
        // or domain range below.
        if (!Fits(t, macOffset, 6))
            continue;
        std::memcpy(entry.hardwareAddress, &t[macOffset], 6);
        entry.server = Word(t, at + 24);
        const std::uint32_t dnsLength = Word(t, at + 28);
        const std::uint32_t dnsOffset = Word(t, at + 32);
        // The DNS block must hold whole 4-byte addresses.
        if (dnsLength % 4 != 0 || !Fits(t, dnsOffset, dnsLength))
            continue;
        for (std::uint32_t k = 0; k < dnsLength; k += 4) {
            std::uint32_t server;
            // memcpy keeps the table's byte order rather than decoding it through Word.
            std::memcpy(&server, &t[dnsOffset + k], 4);
            entry.dnsServers.push_back(server);
        }
        const std::uint32_t domainLength = Word(t, at + 36);
        const std::uint32_t domainOffset = Word(t, at + 40);
        // A zero domain length leaves the name empty, and its offset is not checked.
        if (domainLength != 0) {
            if (!Fits(t, domainOffset, domainLength))
                continue;
            const char *begin = reinterpret_cast<const char *>(&t[domainOffset]);
            // strnlen stops at the first NUL but never reads past domainLength.
            entry.domainName.assign(begin, strnlen(begin, domainLength));
        }
        entries.push_back(entry);
    }
    return entries;
}

void CVxDAccess::ReadHostNames(CAdapterList &list)
{
    if (!list.GetDomainName().empty())
        return;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (!it->domainName.empty()) {
            list.SetDomainName(it->domainName);
            return;
        }
    }
}

void CVxDAccess::ReadDhcp(CAdapterList &list)
{
    // The first adapter stands for the whole list; if its DHCP state is already known, nothing is
    // changed.
    if (m_entries.empty() || list.IsEmpty() || list.GetAdapters().front().IsDhcpKnown())
        return;
    for (CAdapterInfo &adapter : list.GetAdapters()) {
        const auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const CVxDDhcpEntry &e) {
            // An adapter without a valid MAC never matches, so it is set to not DHCP.
            return adapter.GetHardwareAddress().IsValid() && adapter.GetHardwareAddress().IsEqual(e.hardwareAddress);
        });
        if (entry != m_entries.end())
            adapter.SetDhcp(true, CIpAddress(entry->server));
        else
            adapter.SetDhcp(false, CIpAddress());
    }
}

void CVxDAccess::ReadDnsServers(CAdapterList &list)
{
    if (m_entries.empty() || list.IsEmpty() || !list.GetAdapters().front().GetDnsServers().IsEmpty())
        return;
    std::vector<std::uint32_t> seen;
    CIpAddressList servers;
    for (const CVxDDhcpEntry &entry : m_entries) {
        for (std::uint32_t server : entry.dnsServers) {
            if (std::find(seen.begin(), seen.end(), server) != seen.end())
                continue;
            if (seen.size() < kMaxRemembered)
                seen.push_back(server);
            servers.Add(CIpAddress(server));
        }
    }
    // Every adapter receives the same pooled list.
    for (CAdapterInfo &adapter : list.GetAdapters())
        adapter.AddDnsServers(servers);
}

} // namespace setupwiz
