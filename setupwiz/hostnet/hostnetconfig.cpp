/*
 * Builds the PC's adapter list by passing one list through every back-end, one stage at a time:
 * host names, adapters, then addresses, DHCP, gateways, DNS servers and details. Adapters without
 * an address are dropped at the end. ApplyAdapter rereads that list, compares the wanted adapter
 * with the current one and sends only the parts that differ to every back-end. Back-ends are made
 * on first use unless SetAccessors supplied them before.
 */
#include "setupwiz/hostnet/hostnetconfig.h"

#include "setupwiz/hostnet/iphelperaccess.h"
#include "setupwiz/hostnet/mib2access.h"
#include "setupwiz/hostnet/registryaccess.h"
#include "setupwiz/hostnet/vxdaccess.h"

namespace setupwiz {

CHostNetConfig::CHostNetConfig() = default;
CHostNetConfig::~CHostNetConfig() = default;

void CHostNetConfig::CreateAccessors()
{
    // A list set by SetAccessors before the first call is kept, so test back-ends are never
    // replaced.
    if (!m_accessors.empty())
        return;
    m_accessors.push_back(std::make_unique<CIpHelperAccess>());
    m_accessors.push_back(std::make_unique<CMibIIAccess>());
    m_accessors.push_back(std::make_unique<CRegistryAccess>());
    m_accessors.push_back(std::make_unique<CVxDAccess>());
}

void CHostNetConfig::SetAccessors(std::vector<std::unique_ptr<CAccessBase>> accessors)
{
    m_accessors = std::move(accessors);
}

CAdapterList CHostNetConfig::GetHostInfo()
{
    CreateAccessors();
    CAdapterList list;
    for (auto &a : m_accessors)
        a->ReadHostNames(list);
    for (auto &a : m_accessors)
        a->ReadAdapters(list);
    // When no back-end added an adapter, the later stages have nothing to fill and are skipped.
    if (!list.IsEmpty()) {
        for (auto &a : m_accessors)
            a->ReadAddresses(list);
        for (auto &a : m_accessors)
            a->ReadDhcp(list);
        for (auto &a : m_accessors)
            a->ReadGateways(list);
        for (auto &a : m_accessors)
            a->ReadDnsServers(list);
        for (auto &a : m_accessors)
            a->ReadDetails(list);
    }
    list.RemoveUnaddressed();
    return list;
}

bool CHostNetConfig::ApplyAdapter(const CAdapterInfo &wanted)
{
    CreateAccessors();
    // The comparison works on a fresh read, and GetHostInfo drops adapters without an address, so
    // such an adapter is not found and the call answers false.
    CAdapterList list = GetHostInfo();
    const CAdapterInfo *current = list.FindById(wanted.GetSystemIndex());
    if (!current)
        return false;
    const bool dhcpChanged = current->IsDhcpEnabled() != wanted.IsDhcpEnabled();
    // On a switch from DHCP to static, the addresses, DNS servers and gateways are written even
    // when the lists already match.
    const bool staticNow = dhcpChanged && !wanted.IsDhcpEnabled();
    bool ok = true;
    auto each = [&](bool (CAccessBase::*write)(const CAdapterInfo &)) {
        for (auto &a : m_accessors)
            ok = ((*a).*write)(wanted) && ok;
    };
    // DHCP goes first, then addresses, DNS servers and gateways.
    if (dhcpChanged)
        each(&CAccessBase::WriteDhcp);
    if (current->GetAddresses() != wanted.GetAddresses() || staticNow)
        each(&CAccessBase::WriteAddresses);
    if (current->GetDnsServers() != wanted.GetDnsServers() || staticNow)
        each(&CAccessBase::WriteDnsServers);
    if (current->GetGateways() != wanted.GetGateways() || staticNow)
        each(&CAccessBase::WriteGateways);
    return ok;
}

bool CHostNetConfig::CanModify()
{
    CreateAccessors();
    for (auto &a : m_accessors) {
        // The first back-end that refuses decides; later ones are not asked.
        if (!a->CanModify())
            return false;
    }
    return true;
}

IpLinkOwner CHostNetConfig::GetLinkOwner(const CAdapterInfo &adapter)
{
    // A system index of 0 or below answers None without asking the platform.
    if (adapter.GetSystemIndex() <= 0)
        return IpLinkOwner::None;
    return ::GetLinkOwner(DWORD(adapter.GetSystemIndex()));
}

} // namespace setupwiz
