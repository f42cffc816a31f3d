#pragma once
// The PC's TCP/IP configuration for the setup wizard: read from every source
// that can answer, and changed for real.
//
// CHostNetConfig asks its back-ends in a fixed order (IP Helper, MIB-II,
// registry, 9x DHCP driver); a back-end that cannot answer does nothing,
// and every reader leaves alone what an earlier back-end filled in. Writes
// go to the IP Helper back-end, which applies them to the link through the
// system's network layer (platform/ip: NetworkManager or netlink, dhclient
// and the resolver), and to the registry back-end, which keeps the settings
// where the programs read them.
//
// One thread at a time; the finder's watcher makes its own instance.
#include <memory>
#include <vector>

#include "platform/ip/ip.h"
#include "setupwiz/hostnet/adapterinfo.h"

namespace setupwiz {

class CAccessBase
{
public:
    virtual ~CAccessBase() = default;
    // Adds the adapters, only to an empty list.
    virtual void ReadAdapters(CAdapterList &) {}
    virtual void ReadHostNames(CAdapterList &) {}
    virtual void ReadAddresses(CAdapterList &) {}
    virtual void ReadDhcp(CAdapterList &) {}
    virtual void ReadGateways(CAdapterList &) {}
    virtual void ReadDnsServers(CAdapterList &) {}
    virtual void ReadDetails(CAdapterList &) {}
    virtual bool CanModify() { return true; }
    // Each write answers whether it took effect; a back-end without the
    // write answers true.
    virtual bool WriteAddresses(const CAdapterInfo &) { return true; }
    virtual bool WriteDhcp(const CAdapterInfo &) { return true; }
    virtual bool WriteGateways(const CAdapterInfo &) { return true; }
    virtual bool WriteDnsServers(const CAdapterInfo &) { return true; }
};

class CHostNetConfig
{
public:
    CHostNetConfig();
    ~CHostNetConfig();
    CHostNetConfig(const CHostNetConfig &) = delete;
    CHostNetConfig &operator=(const CHostNetConfig &) = delete;

    // Makes the four back-ends when there are none; every call does it.
    void CreateAccessors();
    // Tests replace the back-ends (in the order they are asked).
    void SetAccessors(std::vector<std::unique_ptr<CAccessBase>> accessors);

    // The adapters with at least one address, with host and domain name.
    CAdapterList GetHostInfo();
    // Changes the adapter with the wanted adapter's system index to the
    // wanted settings. True only when every write that was needed took
    // effect; false also when no such adapter exists.
    bool ApplyAdapter(const CAdapterInfo &wanted);
    // True when every back-end allows changes.
    bool CanModify();
    // Which writer holds the adapter's link (None: it cannot be changed).
    IpLinkOwner GetLinkOwner(const CAdapterInfo &adapter);

private:
    std::vector<std::unique_ptr<CAccessBase>> m_accessors;
};

} // namespace setupwiz
