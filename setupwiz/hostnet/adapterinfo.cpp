/*
 * Holds one host network adapter's identity, its address, gateway and DNS server lists and its
 * DHCP state, and keeps a list of such adapters. Adding or setting a static address turns DHCP
 * off, while enabling DHCP empties the address and gateway lists. CAdapterList copies adapters
 * into a vector, numbers them in insertion order and finds them by system index or address. It
 * also walks them with a shared cursor that GetFirst and RemoveUnaddressed reset.
 */
#include "setupwiz/hostnet/adapterinfo.h"

#include <cstdio>

namespace setupwiz {

CAdapterInfo::CAdapterInfo(int systemIndex, const std::string &name, const std::string &description,
                           const CMacAddress &hardwareAddress)
    : m_systemIndex(systemIndex), m_description(description), m_name(name), m_hardwareAddress(hardwareAddress)
{
}

void CAdapterInfo::AddAddress(const CIpAddress &address, bool first)
{
    if (first)
        m_addresses.AddFirst(address);
    else
        m_addresses.Add(address);
    // A static address means the adapter is treated as not using DHCP; m_dhcpKnown is left as it
    // was.
    m_dhcpEnabled = false;
}

int CAdapterInfo::RemoveAddress(const CIpAddress &address)
{
    return m_addresses.Remove(address);
}

void CAdapterInfo::SetAddress(const CIpAddress &address, int i)
{
    m_addresses.SetAt(i, address);
    m_dhcpEnabled = false;
}

void CAdapterInfo::AddGateway(const CIpAddress &gateway, bool first)
{
    if (first)
        m_gateways.AddFirst(gateway);
    else
        m_gateways.Add(gateway);
}

void CAdapterInfo::AddGateways(const CIpAddressList &gateways, bool first)
{
    if (first)
        m_gateways.AddFirst(gateways);
    else
        m_gateways.Add(gateways);
}

void CAdapterInfo::SetGateway(const CIpAddress &gateway, int i)
{
    m_gateways.SetAt(i, gateway);
}

int CAdapterInfo::RemoveGateway(const CIpAddress &gateway)
{
    return m_gateways.Remove(gateway);
}

void CAdapterInfo::AddDnsServer(const CIpAddress &server, bool first)
{
    if (first)
        m_dnsServers.AddFirst(server);
    else
        m_dnsServers.Add(server);
}

void CAdapterInfo::AddDnsServers(const CIpAddressList &servers, bool first)
{
    if (first)
        m_dnsServers.AddFirst(servers);
    else
        m_dnsServers.Add(servers);
}

void CAdapterInfo::SetDhcp(bool enabled, const CIpAddress &server)
{
    // The server is stored only when DHCP is on, so a disabled call keeps any earlier server
    // value.
    m_dhcpKnown = true;
    m_dhcpEnabled = enabled;
    if (enabled)
        m_dhcpServer = server;
}

void CAdapterInfo::SetDhcpEnabled(bool enabled)
{
    m_dhcpEnabled = enabled;
    if (enabled) {
        // Only addresses and gateways are cleared; DNS servers and the DHCP server stay.
        m_addresses.RemoveAll();
        m_gateways.RemoveAll();
    }
}

bool CAdapterInfo::operator==(const CAdapterInfo &other) const
{
    // Lists are compared by their ToString text, so the same addresses in another order count as
    // different; description, MAC, ordinal, DHCP server and cable state are ignored.
    return m_systemIndex == other.m_systemIndex && m_name == other.m_name &&
           m_addresses.ToString() == other.m_addresses.ToString() &&
           m_gateways.ToString() == other.m_gateways.ToString() &&
           m_dnsServers.ToString() == other.m_dnsServers.ToString() && m_dhcpEnabled == other.m_dhcpEnabled;
}

std::string CAdapterInfo::Dump() const
{
    char ids[64];
    // "Id" is the system index in hex and "Index" the 1-based ordinal in decimal, for example 18
    // and 2 print as 12 and 2.
    std::snprintf(ids, sizeof ids, "Id:\t\t%x\r\nIndex:\t\t%d\r\n", static_cast<unsigned>(m_systemIndex), m_ordinal);
    std::string text;
    text += "Name:\t\t" + m_name + "\r\n";
    text += "Desc:\t\t" + m_description + "\r\n";
    text += ids;
    text += "MAC:\t\t" + m_hardwareAddress.Format() + "\r\n";
    text += std::string("Cable:\t\t") + (m_disconnected ? "Disconnected\r\n" : "Connected\r\n");
    text += std::string("Dhcp:\t\t") + (m_dhcpEnabled ? "Enabled\r\n" : "Disabled\r\n");
    text += "Dhcp Server:\t" + m_dhcpServer.Format(false) + "\r\n";
    text += "Addresses:\t" + m_addresses.Format("; ", true) + "\r\n";
    text += "Gateways:\t" + m_gateways.Format("; ", false) + "\r\n";
    text += "Name Servers:\t" + m_dnsServers.Format("; ", false) + "\r\n";
    text += "\r\n";
    return text;
}

// ---- CAdapterList ----

void CAdapterList::Add(CAdapterInfo &adapter)
{
    // The ordinal is written into the caller's object before it is copied, so the third adapter
    // added gets 3. Ordinals are not renumbered after RemoveUnaddressed.
    adapter.SetOrdinal(GetCount() + 1);
    m_adapters.push_back(adapter);
}

void CAdapterList::RemoveUnaddressed()
{
    std::vector<CAdapterInfo> kept;
    for (CAdapterInfo &adapter : m_adapters) {
        if (!adapter.GetAddresses().IsEmpty())
            kept.push_back(adapter);
    }
    // Positions shift after filtering, so the cursor starts again at the front.
    m_adapters = std::move(kept);
    m_cursor = 0;
}

CAdapterInfo *CAdapterList::FindById(int systemIndex)
{
    for (CAdapterInfo &adapter : m_adapters) {
        if (adapter.GetSystemIndex() == systemIndex)
            return &adapter;
    }
    return nullptr;
}

const CAdapterInfo *CAdapterList::FindById(int systemIndex) const
{
    // Reuses the non-const search, which only reads.
    return const_cast<CAdapterList *>(this)->FindById(systemIndex);
}

CAdapterInfo *CAdapterList::FindByAddress(const CIpAddress &address)
{
    for (CAdapterInfo &adapter : m_adapters) {
        for (const CIpAddress &own : adapter.GetAddresses().GetItems()) {
            // Invalid entries never match, even when the searched address is itself invalid.
            if (own.IsValid() && own == address)
                return &adapter;
        }
    }
    return nullptr;
}

const CAdapterInfo *CAdapterList::FindByAddress(const CIpAddress &address) const
{
    return const_cast<CAdapterList *>(this)->FindByAddress(address);
}

CAdapterInfo *CAdapterList::GetFirst()
{
    m_cursor = 0;
    return GetNext();
}

CAdapterInfo *CAdapterList::GetNext()
{
    if (m_cursor >= m_adapters.size())
        return nullptr;
    // Returned pointers refer into the vector and stop being valid once Add or RemoveUnaddressed
    // changes it.
    return &m_adapters[m_cursor++];
}

} // namespace setupwiz
