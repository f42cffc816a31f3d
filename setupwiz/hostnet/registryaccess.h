#pragma once
// Host network back-end over the TCP/IP settings kept in the registry, by
// system version (COsVersion): the adapter lists of Windows NT 4.0 and 3.x,
// the settings of every version, the protocol binding keys of Windows 9x.
// It writes the four settings back where the programs read them; on Linux
// the registry is the program's own store, so keys that are missing there
// are created rather than skipped.
#include <string>

#include "setupwiz/hostnet/hostnetconfig.h"
#include "setupwiz/util/version.h"

namespace setupwiz {

class CRegistryAccess : public CAccessBase
{
public:
    void ReadAdapters(CAdapterList &list) override;
    void ReadHostNames(CAdapterList &list) override;
    void ReadAddresses(CAdapterList &list) override;
    void ReadDhcp(CAdapterList &list) override;
    void ReadGateways(CAdapterList &list) override;
    void ReadDnsServers(CAdapterList &list) override;
    void ReadDetails(CAdapterList &list) override;
    bool CanModify() override;
    bool WriteAddresses(const CAdapterInfo &wanted) override;
    bool WriteDhcp(const CAdapterInfo &wanted) override;
    bool WriteGateways(const CAdapterInfo &wanted) override;
    bool WriteDnsServers(const CAdapterInfo &wanted) override;

    // NT 4.0 and 3.x: names the adapter after the network card service whose
    // TCP/IP key holds the adapter's one address.
    bool FindServiceName(CAdapterInfo &adapter);

    // The key of an adapter's TCP/IP settings for this system version.
    std::string AdapterKey(const std::string &name) const;

private:
    // The adapter's key on NT (nt answers whether its own further writes
    // worked), its class key on Windows 9x; false for an unnamed adapter.
    template <typename Nt, typename Win9x>
    bool WriteAdapterSetting(const CAdapterInfo &wanted, Nt nt, Win9x win9x) const;
    bool IsNtOld() const { return m_os.IsWinNT4() || m_os.IsWinNT3(); }
    void ReadDetails9x(CAdapterList &list, bool bindingFound);

    COsVersion m_os;
};

} // namespace setupwiz
