/*
 * Reads and writes the host's TCP/IP settings in the registry, choosing keys by Windows family
 * through m_os and IsNtOld. The readers fill a CAdapterList in stages. Adapters come only from the
 * old-NT network cards, and only into an empty list. Each later reader walks the adapters in
 * order, stops at the first adapter that another source already filled, and skips adapters without
 * a usable name, which FindServiceName can supply on old NT. ReadDetails reconciles names,
 * descriptions, extra addresses and gateways for each platform. The writers go through
 * WriteAdapterSetting, which fails if any write to the adapter's key fails.
 */
#include "setupwiz/hostnet/registryaccess.h"

#include "setupwiz/util/registry.h"

namespace setupwiz {

namespace {

const char *const kTcpipParameters = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
const char *const kNetworkCards = "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
const char *const kDhcpService = "SYSTEM\\CurrentControlSet\\Services\\DHCP";
const char *const kComputerName = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
const char *const kMstcp = "SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP";
const char *const kClass = "SYSTEM\\CurrentControlSet\\Services\\Class\\";
const char *const kEnum = "Enum";
const char *const kEnumMstcp = "Enum\\Network\\MSTCP";

// One key opened for reading; empty values when it does not open.
class Key
{
public:
    // Whether the key opened is remembered, and if it did not, every getter returns an empty
    // string, an empty list, zero or false without reading.
    explicit Key(const std::string &path) : m_reg(HKEY_LOCAL_MACHINE) { m_open = m_reg.OpenKey(path); }
    bool IsOpen() const { return m_open; }
    std::string String(const char *name) { return m_open ? m_reg.GetString(name) : std::string(); }
    std::vector<std::string> List(const char *name) { return m_open ? m_reg.GetMultiString(name) : std::vector<std::string>(); }
    DWORD Dword(const char *name) { return m_open ? m_reg.GetDword(name) : 0; }
    bool Has(const char *name) { return m_open && m_reg.ValueExists(name); }
    std::vector<std::string> ValueNames()
    {
        std::vector<std::string> names;
        std::string name, data;
        // Enumeration runs until EnumValue fails. Only the names are kept, and the data is read
        // and dropped.
        for (DWORD i = 0; m_open && m_reg.EnumValue(i, name, data); ++i)
            names.push_back(name);
        return names;
    }

private:
    CRegistry m_reg;
    bool m_open;
};

// A key opened (made when missing) for the writes of one setting; every
// write of it must succeed.
class WriteKey
{
public:
    explicit WriteKey(const std::string &path) : m_reg(HKEY_LOCAL_MACHINE)
    {
        m_ok = m_reg.OpenKey(path, true, KEY_ALL_ACCESS);
    }
    // Once a write fails, every later write to this key is skipped and Ok stays false.
    void String(const char *name, const std::string &value) { m_ok = m_ok && m_reg.SetString(name, value); }
    void List(const char *name, const std::vector<std::string> &value) { m_ok = m_ok && m_reg.SetMultiString(name, value); }
    void Dword(const char *name, DWORD value) { m_ok = m_ok && m_reg.SetDword(name, value); }
    void Delete(const char *name)
    {
        // Deleting a value that does not exist counts as success.
        if (m_ok && m_reg.ValueExists(name))
            m_ok = m_reg.DeleteValue(name);
    }
    bool Ok() const { return m_ok; }

private:
    CRegistry m_reg;
    bool m_ok;
};

std::vector<std::string> SubKeys(const std::string &path)
{
    std::vector<std::string> names;
    CRegistry reg(HKEY_LOCAL_MACHINE);
    // A key that does not open yields no subkeys.
    if (!reg.OpenKey(path))
        return names;
    std::string name;
    for (DWORD i = 0; reg.EnumKey(i, name); ++i)
        names.push_back(name);
    return names;
}

std::string Join(const std::vector<std::string> &texts, const std::string &separator)
{
    std::string text;
    for (std::size_t i = 0; i < texts.size(); ++i)
        text += (i ? separator : std::string()) + texts[i];
    return text;
}

// Addresses with the mask at the same position; the class default where a
// mask is missing. Unvalidated; texts that are no address are left out.
CIpAddressList WithMasks(const std::vector<std::string> &addresses, const std::vector<std::string> &masks)
{
    CIpAddressList list;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        try {
            // Masks pair with addresses by position, so with three addresses and one mask, the
            // second and third addresses get an empty mask text.
            list.Add(CIpAddress(addresses[i], i < masks.size() ? masks[i] : std::string(), false));
        } catch (const CIpAddressException &) {
        }
    }
    return list;
}

CIpAddress Address(const std::string &text)
{
    try {
        return CIpAddress(text);
    } catch (const CIpAddressException &) {
        return CIpAddress();
    }
}

std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        // Empty pieces are dropped, so "a,,b," splits into a and b.
        if (c == separator) {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

} // namespace

std::string CRegistryAccess::AdapterKey(const std::string &name) const
{
    // Old NT keeps an adapter's TCP/IP settings under its service key, while later NT keeps them
    // under the Interfaces subkey of the TCP/IP parameters; both are keyed by the adapter's name.
    if (IsNtOld())
        return "SYSTEM\\CurrentControlSet\\Services\\" + name + "\\Parameters\\Tcpip";
    return std::string(kTcpipParameters) + "\\Interfaces\\" + name;
}

void CRegistryAccess::ReadAdapters(CAdapterList &list)
{
    // Only old NT lists adapters here, and only into an empty list. The index is -1, and the name
    // is the card's ServiceName, which is the key that later readers open.
    if (!list.IsEmpty() || !IsNtOld())
        return;
    for (const std::string &card : SubKeys(kNetworkCards)) {
        Key key(std::string(kNetworkCards) + "\\" + card);
        CAdapterInfo adapter(-1, key.String("ServiceName"), key.String("Title"), CMacAddress());
        list.Add(adapter);
    }
}

void CRegistryAccess::ReadHostNames(CAdapterList &list)
{
    // The Win95 branch is tested first. It takes only the computer name key and sets no domain
    // name, while the other 9x systems read both values from MSTCP.
    if (m_os.IsWin95()) {
        list.SetHostName(Key(kComputerName).String("ComputerName"));
    } else if (m_os.IsWin9x()) {
        Key mstcp(kMstcp);
        list.SetDomainName(mstcp.String("Domain"));
        list.SetHostName(mstcp.String("HostName"));
    } else if (m_os.IsWinNT()) {
        Key parameters(kTcpipParameters);
        list.SetHostName(parameters.String("HostName"));
        list.SetDomainName(parameters.String("Domain"));
    }
}

void CRegistryAccess::ReadAddresses(CAdapterList &list)
{
    if (!m_os.IsWinNT())
        return;
    for (CAdapterInfo &adapter : list.GetAdapters()) {
        // The first adapter that already has addresses ends the walk, so addresses from an earlier
        // source are never mixed with these.
        if (!adapter.GetAddresses().IsEmpty())
            return;
        Key key(AdapterKey(adapter.GetName()));
        if (adapter.GetName().empty() || !key.IsOpen())
            continue;
        CIpAddressList addresses;
        // With DHCP on and a lease address stored, the single lease address and its mask are
        // taken. Otherwise the static IPAddress and SubnetMask lists are read and paired by
        // position.
        if (key.Dword("EnableDHCP") != 0 && key.Has("DhcpIPAddress"))
            addresses = WithMasks({key.String("DhcpIPAddress")}, {key.String("DhcpSubNetMask")});
        else
            addresses = WithMasks(key.List("IPAddress"), key.List("SubnetMask"));
        for (const CIpAddress &address : addresses.GetItems())
            adapter.AddAddress(address);
    }
}

void CRegistryAccess::ReadDhcp(CAdapterList &list)
{
    if (!m_os.IsWinNT())
        return;
    for (CAdapterInfo &adapter : list.GetAdapters()) {
        if (adapter.IsDhcpKnown())
            return;
        // A nameless adapter is read only when FindServiceName can name it, and that happens only
        // on old NT.
        if (adapter.GetName().empty() && !FindServiceName(adapter))
            continue;
        Key key(AdapterKey(adapter.GetName()));
        if (!key.IsOpen())
            continue;
        adapter.SetDhcp(key.Dword("EnableDHCP") != 0, Address(key.String("DhcpServer")));
    }
}

void CRegistryAccess::ReadGateways(CAdapterList &list)
{
    if (!m_os.IsWinNT4())
        return;
    for (CAdapterInfo &adapter : list.GetAdapters()) {
        if (!adapter.GetGateways().IsEmpty())
            return;
        if (adapter.GetName().empty() && !FindServiceName(adapter))
            continue;
        Key key(AdapterKey(adapter.GetName()));
        if (!key.IsOpen())
            continue;
        std::vector<std::string> gateways;
        if (adapter.IsDhcpEnabled()) {
            // With DHCP on, the DHCP gateways are read unless DhcpServer holds 255.255.255.255.
            // Static adapters read DefaultGateway instead.
            if (key.String("DhcpServer") != "255.255.255.255")
                gateways = key.List("DhcpDefaultGateway");
        } else {
            gateways = key.List("DefaultGateway");
        }
        adapter.AddGateways(CIpAddressList(gateways));
    }
}

void CRegistryAccess::ReadDnsServers(CAdapterList &list)
{
    std::string shared;
    // Before Windows 2000 the DNS servers are one shared setting copied to every adapter: old NT
    // prefers NameServer and falls back to DhcpNameServer, and 9x takes MSTCP's NameServer. Any
    // other platform before 2000 reads nothing.
    if (IsNtOld()) {
        Key parameters(kTcpipParameters);
        shared = parameters.String("NameServer");
        if (shared.empty())
            shared = parameters.String("DhcpNameServer");
    } else if (m_os.IsWin9x()) {
        shared = Key(kMstcp).String("NameServer");
    } else if (!m_os.IsWin2000OrLater()) {
        return;
    }
    for (CAdapterInfo &adapter : list.GetAdapters()) {
        if (!adapter.GetDnsServers().IsEmpty())
            return;
        // From Windows 2000 on, each adapter has its own NameServer value. Adapters without a name
        // or without the value are skipped, and the walk goes on.
        if (m_os.IsWin2000OrLater()) {
            Key key(AdapterKey(adapter.GetName()));
            if (adapter.GetName().empty() || !key.Has("NameServer"))
                continue;
            adapter.AddDnsServers(CIpAddressList(key.String("NameServer")));
        } else {
            adapter.AddDnsServers(CIpAddressList(shared));
        }
    }
}

void CRegistryAccess::ReadDetails(CAdapterList &list)
{
    // From Windows 2000 on, an adapter whose name equals a card's ServiceName gets that card's
    // Description, or Unknown when the description is empty. An adapter that matches no card keeps
    // its description.
    if (m_os.IsWin2000OrLater()) {
        const std::vector<std::string> cards = SubKeys(kNetworkCards);
        for (CAdapterInfo &adapter : list.GetAdapters()) {
            for (const std::string &card : cards) {
                Key key(std::string(kNetworkCards) + "\\" + card);
                if (!adapter.GetName().empty() && key.String("ServiceName") == adapter.GetName()) {
                    const std::string description = key.String("Description");
                    adapter.SetDescription(description.empty() ? "Unknown" : description);
                    break;
                }
            }
        }
    } else if (IsNtOld()) {
        for (CAdapterInfo &adapter : list.GetAdapters()) {
            if (adapter.GetName().empty())
                continue;
            Key key(AdapterKey(adapter.GetName()));
            if (!key.IsOpen())
                continue;
            const std::vector<std::string> listed = key.List("IPAddress");
            if (adapter.GetAddresses().GetCount() == 1 && !adapter.IsDhcpEnabled() && listed.size() >= 2) {
                adapter.RemoveAddress(adapter.GetAddress(0));
                const CIpAddressList all = WithMasks(listed, key.List("SubnetMask"));
                for (const CIpAddress &address : all.GetItems())
                    adapter.AddAddress(address);
            }
            // For a static adapter the first gateway is removed and the key's DefaultGateway list
            // is added.
            if (!adapter.IsDhcpEnabled()) {
                if (!adapter.GetGateways().IsEmpty())
                    adapter.RemoveGateway(adapter.GetGateway(0));
                adapter.AddGateways(CIpAddressList(key.List("DefaultGateway")));
            }
        }
    } else if (m_os.IsWin9x()) {
        bool bindingFound = false;
        if (m_os.IsWin98() || m_os.IsWinME()) {
            for (const std::string &enumerator : SubKeys(kEnum)) {
                const std::string enumPath = std::string(kEnum) + "\\" + enumerator;
                for (const std::string &device : SubKeys(enumPath)) {
                    const std::string devicePath = enumPath + "\\" + device;
                    for (const std::string &instance : SubKeys(devicePath)) {
                        const std::string instancePath = devicePath + "\\" + instance;
                        const std::string driver = Key(instancePath).String("Driver");
                        if (driver.compare(0, 4, "Net\\") != 0)
                            continue;
                        for (CAdapterInfo &adapter : list.GetAdapters()) {
                            if (adapter.GetName().empty() || driver.substr(4) != adapter.GetName())
                                continue;
                            for (const std::string &binding : Key(instancePath + "\\Bindings").ValueNames()) {
                                if (binding.compare(0, 5, "MSTCP") != 0)
                                    continue;
                                adapter.SetName(Key("Enum\\Network\\" + binding).String("Driver"));
                                bindingFound = true;
                                break;
                            }
                        }
                    }
                }
            }
        }
        // Win95, and any 9x system where no binding matched, fall back to matching MSTCP bindings
        // by address.
        if (m_os.IsWin95() || !bindingFound)
            ReadDetails9x(list, bindingFound);
    }
}

void CRegistryAccess::ReadDetails9x(CAdapterList &list, bool /*bindingFound*/)
{
    struct Binding {
        std::string driver;
        bool dhcp;
    };
    std::vector<Binding> bindings;
    for (const std::string &sub : SubKeys(kEnumMstcp)) {
        const std::string driver = Key(std::string(kEnumMstcp) + "\\" + sub).String("Driver");
        // A binding counts as DHCP when the IPAddress in its class key is exactly 0.0.0.0.
        bindings.push_back({driver, Key(kClass + driver).String("IPAddress") == "0.0.0.0"});
    }
    for (CAdapterInfo &adapter : list.GetAdapters()) {
        // A DHCP adapter takes the only binding when there is just one, and otherwise the only
        // DHCP binding. With several DHCP bindings, or none among several bindings, the name is
        // left unchanged.
        if (adapter.IsDhcpEnabled()) {
            int dhcpCount = 0;
            const Binding *dhcpBinding = nullptr;
            for (const Binding &b : bindings) {
                if (b.dhcp) {
                    ++dhcpCount;
                    dhcpBinding = &b;
                }
            }
            if (bindings.size() == 1)
                adapter.SetName(bindings[0].driver);
            else if (dhcpCount == 1)
                adapter.SetName(dhcpBinding->driver);
        } else if (adapter.GetAddress(0).IsValid()) {
            // A static adapter takes the first binding whose IPAddress and IPMask texts contain
            // its first address and mask as substrings. That binding's DefaultGateway is added
            // only when the adapter has no gateway yet.
            const std::string address = adapter.GetAddress(0).Format(false);
            const std::string mask = adapter.GetAddress(0).GetMaskString();
            for (const Binding &b : bindings) {
                Key key(kClass + b.driver);
                if (key.String("IPAddress").find(address) == std::string::npos ||
                    key.String("IPMask").find(mask) == std::string::npos)
                    continue;
                adapter.SetName(b.driver);
                if (adapter.GetGateways().IsEmpty()) {
                    const CIpAddress gateway = Address(key.String("DefaultGateway"));
                    if (gateway.IsValid())
                        adapter.AddGateway(gateway);
                }
                break;
            }
        }
        // On Win95 a named static adapter loses its first gateway and gains every valid entry of
        // the comma-separated DefaultGateway in its class key.
        if (m_os.IsWin95() && !adapter.GetName().empty() && !adapter.IsDhcpEnabled()) {
            if (!adapter.GetGateways().IsEmpty())
                adapter.RemoveGateway(adapter.GetGateway(0));
            for (const std::string &gateway : Split(Key(kClass + adapter.GetName()).String("DefaultGateway"), ',')) {
                const CIpAddress address = Address(gateway);
                if (address.IsValid())
                    adapter.AddGateway(address);
            }
        }
    }
}

bool CRegistryAccess::FindServiceName(CAdapterInfo &adapter)
{
    // Only old NT has service keys to search; on any other platform nothing is named.
    if (!IsNtOld())
        return false;
    for (const std::string &card : SubKeys(kNetworkCards)) {
        const std::string service = Key(std::string(kNetworkCards) + "\\" + card).String("ServiceName");
        Key key("SYSTEM\\CurrentControlSet\\Services\\" + service + "\\Parameters\\Tcpip");
        if (service.empty() || !key.IsOpen())
            continue;
        CIpAddressList one;
        if (key.Dword("EnableDHCP") != 0 && key.Has("DhcpIPAddress")) {
            const std::string address = key.String("DhcpIPAddress");
            one = WithMasks({address}, {address == "0.0.0.0" ? "0.0.0.0" : key.String("DhcpSubNetMask")});
        } else {
            const std::vector<std::string> addresses = key.List("IPAddress");
            const std::vector<std::string> masks = key.List("SubnetMask");
            if (!addresses.empty())
                one = WithMasks({addresses[0]}, {masks.empty() ? std::string() : masks[0]});
        }
        // The adapter is named only when this one-address list equals its whole address list, so
        // an adapter with two addresses never matches. The first card that matches wins.
        if (one == adapter.GetAddresses()) {
            adapter.SetName(service);
            return true;
        }
    }
    return false;
}

bool CRegistryAccess::CanModify()
{
    // Outside NT nothing is checked, and modification is allowed.
    if (!m_os.IsWinNT())
        return true;
    // The registry is the program's own store here: a key it has not made
    // yet is made by the first write.
    CRegistry reg(HKEY_LOCAL_MACHINE);
    return reg.OpenKey(kTcpipParameters, false, KEY_ALL_ACCESS) || reg.GetLastError() == ERROR_FILE_NOT_FOUND;
}

template <typename Nt, typename Win9x>
bool CRegistryAccess::WriteAdapterSetting(const CAdapterInfo &wanted, Nt nt, Win9x win9x) const
{
    // A nameless adapter has no key to write, so every adapter setting fails for it.
    if (wanted.GetName().empty())
        return false;
    if (m_os.IsWinNT()) {
        WriteKey key(AdapterKey(wanted.GetName()));
        // The NT writer returns the result of writes outside this key, such as the DHCP service's
        // Start value. Both that result and every write to this key must succeed.
        const bool more = nt(key);
        return key.Ok() && more;
    }
    if (m_os.IsWin9x()) {
        WriteKey key(kClass + wanted.GetName());
        win9x(key);
        return key.Ok();
    }
    // A platform that is neither NT nor 9x writes nothing and reports success.
    return true;
}

bool CRegistryAccess::WriteAddresses(const CAdapterInfo &wanted)
{
    const bool keepAddresses = !wanted.IsDhcpEnabled() || !wanted.GetAddresses().IsEmpty();
    const std::vector<std::string> zero = {"0.0.0.0"};
    return WriteAdapterSetting(
        wanted,
        [&](WriteKey &key) {
            key.List("IPAddress", keepAddresses ? wanted.GetAddresses().ToStrings() : zero);
            key.List("SubnetMask", keepAddresses ? wanted.GetAddresses().MasksToStrings() : zero);
            return true;
        },
        [&](WriteKey &key) {
            const bool dhcp = wanted.IsDhcpEnabled();
            key.String("IPAddress", dhcp ? "0.0.0.0" : wanted.GetAddresses().Format(",", false));
            key.String("IPMask", dhcp ? "0.0.0.0" : wanted.GetAddresses().FormatMasks(","));
        });
}

bool CRegistryAccess::WriteDhcp(const CAdapterInfo &wanted)
{
    if (m_os.IsWin9x() && !wanted.IsDhcpEnabled())
        return true; // the static addresses written next say it
    return WriteAdapterSetting(
        wanted,
        [&](WriteKey &key) {
            if (!wanted.IsDhcpEnabled()) {
                // Turning DHCP off sets the flag to 0 and deletes whichever stored lease values
                // exist.
                key.Dword("EnableDHCP", 0);
                for (const char *value : {"DhcpSubnetMaskOpt", "DhcpSubnetMask", "DhcpIPAddress", "DhcpDefaultGateway"})
                    key.Delete(value);
                return true;
            }
            key.Dword("EnableDHCP", 1);
            key.List("IPAddress", {"0.0.0.0"});
            key.List("SubnetMask", {"0.0.0.0"});
            key.List("DefaultGateway", {});
            if (!IsNtOld())
                return true;
            WriteKey service(kDhcpService);
            service.Dword("Start", 2);
            return service.Ok();
        },
        [](WriteKey &key) {
            // On 9x, DHCP is written as a zero address, a zero mask and an empty gateway.
            key.String("IPAddress", "0.0.0.0");
            key.String("IPMask", "0.0.0.0");
            key.String("DefaultGateway", "");
        });
}

bool CRegistryAccess::WriteGateways(const CAdapterInfo &wanted)
{
    return WriteAdapterSetting(
        wanted,
        [&](WriteKey &key) {
            // NT stores the gateways as a list value; 9x stores them as one comma-separated
            // string.
            key.List("DefaultGateway", wanted.GetGateways().ToStrings());
            return true;
        },
        [&](WriteKey &key) { key.String("DefaultGateway", wanted.GetGateways().Format(",", false)); });
}

bool CRegistryAccess::WriteDnsServers(const CAdapterInfo &wanted)
{
    const std::vector<std::string> servers = wanted.GetDnsServers().ToStrings();
    // Where NameServer goes depends on the platform. From Windows 2000 on it is per adapter and
    // separated by commas. On old NT it is shared in the TCP/IP parameters and separated by
    // spaces. On 9x it is shared under MSTCP, where EnableDNS is set to 0 for an empty list and 1
    // otherwise.
    if (m_os.IsWin2000OrLater()) {
        // Only the per-adapter case needs a name; the shared cases write without one.
        if (wanted.GetName().empty())
            return false;
        WriteKey key(AdapterKey(wanted.GetName()));
        key.String("NameServer", Join(servers, ","));
        return key.Ok();
    }
    if (IsNtOld()) {
        WriteKey key(kTcpipParameters);
        key.String("NameServer", Join(servers, " "));
        return key.Ok();
    }
    if (m_os.IsWin9x()) {
        WriteKey key(kMstcp);
        key.String("NameServer", Join(servers, ","));
        key.String("EnableDNS", servers.empty() ? "0" : "1");
        return key.Ok();
    }
    // Other platforms write nothing and report success.
    return true;
}

} // namespace setupwiz
