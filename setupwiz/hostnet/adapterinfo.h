#pragma once
// One network adapter of the PC with its TCP/IP settings, and the list of
// all adapters with the PC's host and domain names. The host network access
// (hostnetconfig.h) fills and writes them; the device finder searches on the
// adapters' first addresses.
#include <string>
#include <vector>

#include "setupwiz/hostnet/ipaddress.h"

namespace setupwiz {

class CAdapterInfo
{
public:
    CAdapterInfo() = default;
    CAdapterInfo(int systemIndex, const std::string &name, const std::string &description,
                 const CMacAddress &hardwareAddress);
    CAdapterInfo(const CAdapterInfo &) = default;
    CAdapterInfo &operator=(const CAdapterInfo &) = default;

    // Addresses clear DHCP-enabled: an adapter with set addresses is static.
    void AddAddress(const CIpAddress &address, bool first = false);
    int RemoveAddress(const CIpAddress &address);
    // Replaces address i, or appends when i is past the end.
    void SetAddress(const CIpAddress &address, int i = 0);
    // An invalid address past the end.
    CIpAddress GetAddress(int i = 0) const { return m_addresses.GetAt(i); }

    void AddGateway(const CIpAddress &gateway, bool first = false);
    void AddGateways(const CIpAddressList &gateways, bool first = false);
    void SetGateway(const CIpAddress &gateway, int i = 0);
    int RemoveGateway(const CIpAddress &gateway);
    CIpAddress GetGateway(int i = 0) const { return m_gateways.GetAt(i); }

    void AddDnsServer(const CIpAddress &server, bool first = false);
    void AddDnsServers(const CIpAddressList &servers, bool first = false);
    CIpAddress GetDnsServer(int i = 0) const { return m_dnsServers.GetAt(i); }

    // Sets DHCP-known, the enabled flag and, when enabled, the server.
    void SetDhcp(bool enabled, const CIpAddress &server);
    // Enabling drops every address and gateway.
    void SetDhcpEnabled(bool enabled);

    // Same system index and name, the three lists alike as text, same DHCP flag.
    bool operator==(const CAdapterInfo &other) const;
    bool operator!=(const CAdapterInfo &other) const { return !(*this == other); }
    // The adapter for the wizard's log, lines ending with CR LF.
    std::string Dump() const;

    const CIpAddressList &GetAddresses() const { return m_addresses; }
    CIpAddressList &GetAddresses() { return m_addresses; }
    const CIpAddressList &GetGateways() const { return m_gateways; }
    CIpAddressList &GetGateways() { return m_gateways; }
    const CIpAddressList &GetDnsServers() const { return m_dnsServers; }
    CIpAddressList &GetDnsServers() { return m_dnsServers; }
    int GetSystemIndex() const { return m_systemIndex; }
    void SetSystemIndex(int index) { m_systemIndex = index; }
    int GetOrdinal() const { return m_ordinal; }
    void SetOrdinal(int ordinal) { m_ordinal = ordinal; }
    const std::string &GetDescription() const { return m_description; }
    void SetDescription(const std::string &text) { m_description = text; }
    const std::string &GetName() const { return m_name; }
    void SetName(const std::string &name) { m_name = name; }
    const CMacAddress &GetHardwareAddress() const { return m_hardwareAddress; }
    void SetHardwareAddress(const CMacAddress &address) { m_hardwareAddress = address; }
    bool IsDisconnected() const { return m_disconnected; }
    void SetDisconnected(bool on) { m_disconnected = on; }
    bool IsDhcpKnown() const { return m_dhcpKnown; }
    bool IsDhcpEnabled() const { return m_dhcpEnabled; }
    const CIpAddress &GetDhcpServer() const { return m_dhcpServer; }

private:
    CIpAddressList m_addresses;
    CIpAddressList m_gateways;
    CIpAddressList m_dnsServers;
    int m_systemIndex = 0;
    int m_ordinal = -1;
    std::string m_description;
    std::string m_name;
    CMacAddress m_hardwareAddress;
    bool m_disconnected = false;
    bool m_dhcpKnown = false;
    bool m_dhcpEnabled = false;
    CIpAddress m_dhcpServer;
};

class CAdapterList
{
public:
    CAdapterList() = default;
    CAdapterList(const CAdapterList &) = default;
    CAdapterList &operator=(const CAdapterList &) = default;

    // Gives the adapter the ordinal count + 1 and appends a copy.
    void Add(CAdapterInfo &adapter);
    // Keeps only adapters with at least one address; ordinals stay.
    void RemoveUnaddressed();
    CAdapterInfo *FindById(int systemIndex);
    const CAdapterInfo *FindById(int systemIndex) const;
    // The first adapter holding a valid address equal to it (with prefix).
    CAdapterInfo *FindByAddress(const CIpAddress &address);
    const CAdapterInfo *FindByAddress(const CIpAddress &address) const;
    // Walk with the cursor; none at the end.
    CAdapterInfo *GetFirst();
    CAdapterInfo *GetNext();

    int GetCount() const { return static_cast<int>(m_adapters.size()); }
    bool IsEmpty() const { return m_adapters.empty(); }
    std::vector<CAdapterInfo> &GetAdapters() { return m_adapters; }
    const std::vector<CAdapterInfo> &GetAdapters() const { return m_adapters; }
    const std::string &GetHostName() const { return m_hostName; }
    void SetHostName(const std::string &name) { m_hostName = name; }
    const std::string &GetDomainName() const { return m_domainName; }
    void SetDomainName(const std::string &name) { m_domainName = name; }

private:
    std::vector<CAdapterInfo> m_adapters;
    std::size_t m_cursor = 0;
    std::string m_hostName;
    std::string m_domainName;
};

} // namespace setupwiz
