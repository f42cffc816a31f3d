// The host network facade over the fake IP layer and a temporary registry
// per injected system version: reader order, registry keys of each Windows,
// the 9x DHCP driver's table, writes and their outcome, echo and ARP.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/ip/fake_ip.h"
#include "platform/ip/mib2.h"
#include "platform/win32/win32.h"
#include "setupwiz/hostnet/hostnetconfig.h"
#include "setupwiz/hostnet/iphelper.h"
#include "setupwiz/hostnet/ping.h"
#include "setupwiz/hostnet/registryaccess.h"
#include "setupwiz/hostnet/vxdaccess.h"
#include "setupwiz/util/registry.h"
#include "tests/support/mutate.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;

namespace {

// inet_addr gives the address in network byte order, the same order the injected tables and the
// code under test hold, so values from Net compare directly with them.
DWORD Net(const char *dotted)
{
    return ::inet_addr(dotted);
}

// The address length comes from the vector's size, so an empty vector, as for the loopback, gives
// a row with no hardware address.
MIB_IFROW IfRow(DWORD index, DWORD type, const std::string &description, std::vector<BYTE> mac)
{
    MIB_IFROW row;
    row.dwIndex = index;
    row.dwType = type;
    row.bDescr = description;
    row.dwPhysAddrLen = DWORD(mac.size());
    std::copy(mac.begin(), mac.end(), row.bPhysAddr);
    return row;
}

IP_ADAPTER_INFO Record(DWORD index, const std::string &name, std::vector<IP_ADDR_STRING> addresses,
                       std::vector<IP_ADDR_STRING> gateways = {}, bool dhcp = false,
                       const std::string &server = "0.0.0.0")
{
    IP_ADAPTER_INFO info;
    info.Index = index;
    info.AdapterName = name;
    info.IpAddressList = std::move(addresses);
    info.GatewayList = std::move(gateways);
    info.DhcpEnabled = dhcp;
    info.DhcpServer = {server, "255.255.255.255"};
    return info;
}

SystemVersion Version(DWORD platform, DWORD major, DWORD minor)
{
    SystemVersion v;
    v.platformId = platform;
    v.major = major;
    v.minor = minor;
    return v;
}

// OpenKey is called with create set to true, so any missing key on the path is made first; an
// ASSERT failure here ends only this helper, and gtest still marks the test as failed.
void Set(const std::string &key, const std::string &name, const std::string &value)
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(key, true, KEY_ALL_ACCESS));
    ASSERT_TRUE(reg.SetString(name, value));
}

void SetList(const std::string &key, const std::string &name, const std::vector<std::string> &value)
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(key, true, KEY_ALL_ACCESS));
    ASSERT_TRUE(reg.SetMultiString(name, value));
}

void SetDword(const std::string &key, const std::string &name, DWORD value)
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(key, true, KEY_ALL_ACCESS));
    ASSERT_TRUE(reg.SetDword(name, value));
}

// A missing key reads as "<no key>", which no real value equals, so an assertion tells a missing
// key from an empty value.
std::string Get(const std::string &key, const std::string &name)
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    return reg.OpenKey(key) ? reg.GetString(name) : "<no key>";
}

std::vector<std::string> GetList(const std::string &key, const std::string &name)
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    return reg.OpenKey(key) ? reg.GetMultiString(name) : std::vector<std::string>{"<no key>"};
}

// A value counts as present only when its key opens and the value exists, so a missing key also
// gives false.
bool Has(const std::string &key, const std::string &name)
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    return reg.OpenKey(key) && reg.ValueExists(name);
}

// Both prefixes end in a backslash so an adapter name or card number is simply appended.
const char *const kInterfaces = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
const char *const kCards = "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\";

class HostNet : public kestrel_test::TempRootTest
{
protected:
    // m_fake is declared before m_inject, so it is built first and the scope guard gets a live
    // back-end; the destructor resets the system version so an injected version does not carry
    // into the next test.
    HostNet() : m_fake(std::make_shared<FakeIpBackend>()), m_inject(m_fake) {}
    ~HostNet() override { resetSystemVersion(); }

    // Two Ethernet adapters and a loopback: eth0 static with two
    // addresses, eth1 on DHCP.
    void TwoAdapters()
    {
        // Each row's dwIndex matches its adapter record's Index, and perAdapter and interfaceInfo
        // use the same numbers, so all tables describe the same two cards.
        m_fake->ifTable = {IfRow(1, MIB_IF_TYPE_LOOPBACK, "lo", {}),
                           IfRow(2, MIB_IF_TYPE_ETHERNET, "First card", {0, 0x0a, 1, 2, 3, 4}),
                           IfRow(3, MIB_IF_TYPE_ETHERNET, "Second card", {0, 0x0a, 1, 2, 3, 5})};
        m_fake->adapters = {Record(2, "eth0",
                                   {{"192.0.2.10", "255.255.255.0"}, {"198.51.100.10", "255.255.255.128"}},
                                   {{"192.0.2.1", "255.255.255.255"}}),
                            Record(3, "eth1", {{"203.0.113.7", "255.255.255.0"}}, {}, true, "203.0.113.1")};
        m_fake->perAdapter[2].DnsServerList = {{"192.0.2.53", ""}};
        m_fake->perAdapter[3].DnsServerList = {{"203.0.113.53", ""}};
        m_fake->interfaceInfo = {{2, "eth0"}, {3, "eth1"}};
    }

    std::shared_ptr<FakeIpBackend> m_fake;
    ScopedIpBackend m_inject;
};

TEST_F(HostNet, IpHelperFillsEveryAdapterInOrder)
{
    TwoAdapters();
    CHostNetConfig config;
    CAdapterList list = config.GetHostInfo();
    ASSERT_EQ(list.GetCount(), 2) << "the loopback row is no adapter";
    const CAdapterInfo &eth0 = list.GetAdapters()[0];
    EXPECT_EQ(eth0.GetName(), "eth0");
    EXPECT_EQ(eth0.GetDescription(), "First card");
    EXPECT_EQ(eth0.GetHardwareAddress().Format(), "00-0A-01-02-03-04");
    EXPECT_EQ(eth0.GetAddresses().Format("; ", true), "198.51.100.10/25; 192.0.2.10/24")
        << "each address goes in front of those read before";
    EXPECT_EQ(eth0.GetGateways().ToString(), "192.0.2.1");
    EXPECT_EQ(eth0.GetDnsServers().ToString(), "192.0.2.53");
    EXPECT_TRUE(eth0.IsDhcpKnown());
    EXPECT_FALSE(eth0.IsDhcpEnabled());
    const CAdapterInfo &eth1 = list.GetAdapters()[1];
    EXPECT_TRUE(eth1.IsDhcpEnabled());
    EXPECT_EQ(eth1.GetDhcpServer().Format(false), "203.0.113.1");
    EXPECT_EQ(eth1.GetOrdinal(), 2);
}

TEST_F(HostNet, AnAdapterWithOnlyZeroAddressesStaysDisconnected)
{
    m_fake->ifTable = {IfRow(4, MIB_IF_TYPE_ETHERNET, "Unplugged", {0, 1, 2, 3, 4, 5})};
    m_fake->adapters = {Record(4, "eth9", {{"0.0.0.0", "0.0.0.0"}})};
    CAdapterList list = CHostNetConfig().GetHostInfo();
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(list.GetAdapters()[0].IsDisconnected());
}

// With adaptersError set, the adapters come from the MIB-II tables alone; the row for index 5, the
// PPP row 6 and row 7, whose hardware address is all zeros, are all dropped, and no adapter name
// is known.
TEST_F(HostNet, WithoutIpHelperMibIIListsEthernetOnly)
{
    TwoAdapters();
    m_fake->ifTable.push_back(IfRow(5, MIB_IF_TYPE_ETHERNET, "Dial-up", {'D', 'E', 'S', 'T', 0, 1}));
    m_fake->ifTable.push_back(IfRow(6, MIB_IF_TYPE_PPP, "PPP", {0, 0, 0, 0, 0, 9}));
    m_fake->ifTable.push_back(IfRow(7, MIB_IF_TYPE_ETHERNET, "", {0, 0, 0, 0, 0, 0}));
    m_fake->adaptersError = ERROR_NOT_SUPPORTED; // no adapter records: the IP Helper is not usable
    m_fake->addrTable = {{Net("192.0.2.10"), 2, Net("255.255.255.0"), 0},
                         {Net("192.0.2.11"), 2, Net("255.255.255.0"), 0},
                         {Net("203.0.113.7"), 3, Net("255.255.255.0"), 0}};
    MIB_IPFORWARDROW gateway;
    gateway.dwForwardNextHop = Net("192.0.2.1");
    gateway.dwForwardIfIndex = 2;
    gateway.dwForwardType = MIB_IPROUTE_TYPE_INDIRECT;
    MIB_IPFORWARDROW invalid = gateway;
    invalid.dwForwardNextHop = Net("203.0.113.1");
    invalid.dwForwardIfIndex = 3;
    invalid.dwForwardType = MIB_IPROUTE_TYPE_INVALID;
    m_fake->forwardTable = {gateway, invalid};

    CAdapterList list = CHostNetConfig().GetHostInfo();
    ASSERT_EQ(list.GetCount(), 2) << "dial-up, PPP and zero hardware addresses are left out";
    // Here the two addresses keep their table order, unlike the IP Helper path, which puts each
    // new one first.
    EXPECT_EQ(list.GetAdapters()[0].GetAddresses().ToString(), "192.0.2.10; 192.0.2.11");
    EXPECT_EQ(list.GetAdapters()[0].GetGateways().ToString(), "192.0.2.1");
    EXPECT_EQ(list.GetAdapters()[0].GetName(), "");
    EXPECT_TRUE(list.GetAdapters()[1].GetGateways().IsEmpty()) << "an invalid route is no gateway";
}

TEST_F(HostNet, Windows2000RegistryFillsWhatTheIpHelperLacks)
{
    TwoAdapters();
    // The IP Helper has no record of eth0: its settings come from its key.
    m_fake->adapters.erase(m_fake->adapters.begin());
    SetList(std::string(kInterfaces) + "eth0", "IPAddress", {"10.0.0.2", "192.168.1.2"});
    SetList(std::string(kInterfaces) + "eth0", "SubnetMask", {"255.0.0.0", "255.255.255.0"});
    SetDword(std::string(kInterfaces) + "eth0", "EnableDHCP", 0);
    Set(std::string(kInterfaces) + "eth0", "NameServer", "198.51.100.53,198.51.100.54");
    SetList(std::string(kInterfaces) + "eth1", "IPAddress", {"203.0.113.99"}); // eth1 is the IP Helper's
    Set(std::string(kCards) + "7", "ServiceName", "eth0");
    Set(std::string(kCards) + "7", "Description", "Registry title");
    Set("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "HostName", "kestrel-pc");
    setSystemVersion(Version(VER_PLATFORM_WIN32_NT, 5, 0));

    CAdapterList list = CHostNetConfig().GetHostInfo();
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetHostName(), "kestrel-pc");
    const CAdapterInfo &eth0 = list.GetAdapters()[0];
    EXPECT_EQ(eth0.GetAddresses().Format("; ", true), "10.0.0.2/8; 192.168.1.2/24");
    EXPECT_TRUE(eth0.IsDhcpKnown());
    EXPECT_FALSE(eth0.IsDhcpEnabled());
    EXPECT_EQ(eth0.GetDnsServers().ToString(), "192.0.2.53") << "the IP Helper's servers came first";
    EXPECT_EQ(eth0.GetDescription(), "Registry title");
    EXPECT_EQ(list.GetAdapters()[1].GetAddresses().ToString(), "203.0.113.7")
        << "the reader stops at the adapter an earlier back-end filled";
}

// With ifTableError set, neither the IP Helper nor MIB-II lists anything, so the only adapter
// comes from NetworkCards\1 and its settings from the service's Parameters\Tcpip key; it has
// system index -1 because no IP-layer row backs it.
TEST_F(HostNet, Nt4ReadsItsNetworkCardsWithoutIpHelper)
{
    m_fake->ifTableError = ERROR_NOT_SUPPORTED; // neither IP Helper nor MIB-II
    Set(std::string(kCards) + "1", "ServiceName", "El90x1");
    Set(std::string(kCards) + "1", "Title", "3Com card");
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\El90x1\\Parameters\\Tcpip";
    SetList(key, "IPAddress", {"192.0.2.10", "198.51.100.10"});
    SetList(key, "DefaultGateway", {"192.0.2.1"});
    SetDword(key, "EnableDHCP", 0);
    Set("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "DhcpNameServer", "192.0.2.53 192.0.2.54");
    setSystemVersion(Version(VER_PLATFORM_WIN32_NT, 4, 0));

    CAdapterList list = CHostNetConfig().GetHostInfo();
    ASSERT_EQ(list.GetCount(), 1);
    const CAdapterInfo &card = list.GetAdapters()[0];
    EXPECT_EQ(card.GetSystemIndex(), -1);
    EXPECT_EQ(card.GetDescription(), "3Com card");
    // With no SubnetMask value, each address gets its class default: 192 and 198 both lie in 192
    // to 223, so each becomes /24.
    EXPECT_EQ(card.GetAddresses().Format("; ", true), "192.0.2.10/24; 198.51.100.10/24")
        << "without masks each address has its class default";
    EXPECT_EQ(card.GetGateways().ToString(), "192.0.2.1");
    // DhcpNameServer is split on the space, which gives two servers.
    EXPECT_EQ(card.GetDnsServers().ToString(), "192.0.2.53; 192.0.2.54");
}

TEST_F(HostNet, Nt4RegistryWritesDhcpAndBack)
{
    setSystemVersion(Version(VER_PLATFORM_WIN32_NT, 4, 0));
    CRegistryAccess registry;
    CAdapterInfo adapter(-1, "El90x1", "card", CMacAddress());
    const std::string key = registry.AdapterKey("El90x1");
    EXPECT_EQ(key, "SYSTEM\\CurrentControlSet\\Services\\El90x1\\Parameters\\Tcpip");
    Set(key, "DhcpIPAddress", "192.0.2.77");
    adapter.SetDhcpEnabled(true);
    EXPECT_TRUE(registry.WriteDhcp(adapter));
    // reg stays open across the second round of writes, and its later reads are expected to see
    // the new EnableDHCP value.
    CRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(key));
    EXPECT_EQ(reg.GetDword("EnableDHCP"), 1u);
    EXPECT_EQ(GetList(key, "IPAddress"), std::vector<std::string>{"0.0.0.0"});
    EXPECT_EQ(GetList(key, "SubnetMask"), std::vector<std::string>{"0.0.0.0"});
    CRegistry dhcp(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(dhcp.OpenKey("SYSTEM\\CurrentControlSet\\Services\\DHCP"));
    EXPECT_EQ(dhcp.GetDword("Start"), 2u);

    adapter.SetDhcpEnabled(false);
    adapter.AddAddress(CIpAddress("192.0.2.20/24"));
    EXPECT_TRUE(registry.WriteDhcp(adapter));
    EXPECT_TRUE(registry.WriteAddresses(adapter));
    EXPECT_EQ(reg.GetDword("EnableDHCP"), 0u);
    EXPECT_FALSE(Has(key, "DhcpIPAddress"));
    EXPECT_EQ(GetList(key, "IPAddress"), std::vector<std::string>{"192.0.2.20"});
    EXPECT_EQ(GetList(key, "SubnetMask"), std::vector<std::string>{"255.255.255.0"});
    adapter.AddDnsServer(CIpAddress("192.0.2.53"));
    adapter.AddDnsServer(CIpAddress("192.0.2.54"));
    EXPECT_TRUE(registry.WriteDnsServers(adapter));
    // On NT 4.0 the servers are joined with a space in the Tcpip Parameters key, while the live
    // test expects a comma in the Interfaces key.
    EXPECT_EQ(Get("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "NameServer"), "192.0.2.53 192.0.2.54");
}

TEST_F(HostNet, Windows9xNamesTheDhcpAdapterAfterItsBinding)
{
    setSystemVersion(Version(VER_PLATFORM_WIN32_WINDOWS, 4, 10));
    const std::string classKey = "SYSTEM\\CurrentControlSet\\Services\\Class\\";
    Set("Enum\\Network\\MSTCP\\0000", "Driver", "NetTrans\\0001");
    Set("Enum\\Network\\MSTCP\\0001", "Driver", "NetTrans\\0002");
    Set(classKey + "NetTrans\\0001", "IPAddress", "192.0.2.10");
    Set(classKey + "NetTrans\\0001", "IPMask", "255.255.255.0");
    Set(classKey + "NetTrans\\0002", "IPAddress", "0.0.0.0");
    CAdapterList list;
    CAdapterInfo adapter(2, "", "card", CMacAddress());
    adapter.SetDhcp(true, CIpAddress("192.0.2.1"));
    list.Add(adapter);
    CRegistryAccess registry;
    registry.ReadDetails(list);
    EXPECT_EQ(list.GetAdapters()[0].GetName(), "NetTrans\\0002");

    CAdapterInfo noDns(2, "NetTrans\\0001", "card", CMacAddress());
    // An empty server list still succeeds and writes EnableDNS as the string "0"; adding a server
    // writes NameServer and sets it to "1".
    EXPECT_TRUE(registry.WriteDnsServers(noDns));
    EXPECT_EQ(Get("SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP", "EnableDNS"), "0");
    noDns.AddDnsServer(CIpAddress("192.0.2.53"));
    EXPECT_TRUE(registry.WriteDnsServers(noDns));
    EXPECT_EQ(Get("SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP", "NameServer"), "192.0.2.53");
    EXPECT_EQ(Get("SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP", "EnableDNS"), "1");
}

// The PCI card's Driver is Net\0001, matching the adapter name 0001; of its two bindings only
// MSTCP\0002 leads to a Driver, NetTrans\0005, which becomes the adapter's name.
TEST_F(HostNet, Windows98FindsTheProtocolBindingOfItsCard)
{
    setSystemVersion(Version(VER_PLATFORM_WIN32_WINDOWS, 4, 10));
    Set("Enum\\PCI\\VEN_10EC\\0000", "Driver", "Net\\0001");
    Set("Enum\\PCI\\VEN_10EC\\0000\\Bindings", "VREDIR\\0000", "");
    Set("Enum\\PCI\\VEN_10EC\\0000\\Bindings", "MSTCP\\0002", "");
    Set("Enum\\Network\\MSTCP\\0002", "Driver", "NetTrans\\0005");
    Set("SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP", "HostName", "pc98");
    Set("SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP", "Domain", "example.test");
    CAdapterList list;
    CAdapterInfo adapter(2, "0001", "card", CMacAddress());
    list.Add(adapter);
    CRegistryAccess registry;
    registry.ReadHostNames(list);
    registry.ReadDetails(list);
    EXPECT_EQ(list.GetAdapters()[0].GetName(), "NetTrans\\0005");
    EXPECT_EQ(list.GetHostName(), "pc98");
    EXPECT_EQ(list.GetDomainName(), "example.test");

    // Version 4.0 reads the host name from ComputerName rather than from the VxD\MSTCP key that
    // 4.10 uses.
    setSystemVersion(Version(VER_PLATFORM_WIN32_WINDOWS, 4, 0));
    Set("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", "pc95");
    CAdapterList list95;
    CRegistryAccess registry95; // the system version is read when a back-end is made
    registry95.ReadHostNames(list95);
    EXPECT_EQ(list95.GetHostName(), "pc95") << "Windows 95 keeps its name elsewhere";
}

TEST_F(HostNet, ApplyAdapterWritesTheLinkAndTheRegistry)
{
    TwoAdapters();
    CHostNetConfig config;
    CAdapterList list = config.GetHostInfo();
    CAdapterInfo wanted = *list.FindById(2);
    wanted.GetAddresses().RemoveAll();
    wanted.AddAddress(CIpAddress("192.0.2.10/24"));
    wanted.AddAddress(CIpAddress("192.0.2.20/24"));
    wanted.GetGateways().RemoveAll();
    wanted.AddGateway(CIpAddress("192.0.2.254"));
    wanted.GetDnsServers().RemoveAll();
    wanted.AddDnsServer(CIpAddress("198.51.100.53"));
    EXPECT_TRUE(config.CanModify());
    EXPECT_TRUE(config.ApplyAdapter(wanted));
    EXPECT_EQ(m_fake->writes,
              (std::vector<std::string>{"DeleteIPAddress 198.51.100.10/255.255.255.128 if 2",
                                        "AddIPAddress 192.0.2.20/255.255.255.0 if 2",
                                        "SetDnsServerList if 2 198.51.100.53",
                                        "CreateIpForwardEntry 0.0.0.0/0.0.0.0 via 192.0.2.254 if 2"}))
        << "only the differences, and only on the wanted adapter";
    EXPECT_EQ(GetList(std::string(kInterfaces) + "eth0", "IPAddress"),
              (std::vector<std::string>{"192.0.2.10", "192.0.2.20"}));
    EXPECT_EQ(Get(std::string(kInterfaces) + "eth0", "NameServer"), "198.51.100.53");

    CAdapterList after = config.GetHostInfo();
    EXPECT_EQ(after.FindById(2)->GetAddresses().ToString(), "192.0.2.20; 192.0.2.10");
    EXPECT_EQ(after.FindById(3)->GetAddresses().ToString(), "203.0.113.7") << "the other adapter is untouched";

    // DHCP on: the switch itself and the registry's DHCP values.
    m_fake->writes.clear();
    CAdapterInfo dhcp = *after.FindById(2);
    dhcp.SetDhcpEnabled(true);
    EXPECT_TRUE(config.ApplyAdapter(dhcp));
    // Enabling DHCP makes the switch the first write, and eth0's registry IPAddress becomes the
    // single 0.0.0.0.
    EXPECT_EQ(m_fake->writes.front(), "SetDhcpEnabled if 2 on");
    EXPECT_EQ(GetList(std::string(kInterfaces) + "eth0", "IPAddress"), std::vector<std::string>{"0.0.0.0"});
}

// With writeError set, the writes are still attempted and recorded, yet ApplyAdapter reports
// failure; an id that no adapter has also fails, and with link owner None, CanModify is false.
TEST_F(HostNet, AFailedWriteIsNeverSuccess)
{
    TwoAdapters();
    CHostNetConfig config;
    CAdapterInfo wanted = *config.GetHostInfo().FindById(3);
    wanted.SetDhcpEnabled(false);
    wanted.AddAddress(CIpAddress("203.0.113.8/24"));
    m_fake->writeError = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(config.ApplyAdapter(wanted));
    EXPECT_FALSE(m_fake->writes.empty());

    CAdapterInfo missing(42, "ghost", "", CMacAddress());
    EXPECT_FALSE(config.ApplyAdapter(missing));

    m_fake->linkOwner = IpLinkOwner::None;
    EXPECT_FALSE(config.CanModify()) << "a link nothing can change is reported";
    EXPECT_EQ(config.GetLinkOwner(wanted), IpLinkOwner::None);
}

// SendArp returns the first four bytes of the neighbour's hardware address, low byte first: 00 0a
// 0b 0c gives 0x0c0b0a00, and an address with no neighbour gives 0; renew and release are recorded
// under the adapter names eth0 and eth1 for indexes 2 and 3.
TEST_F(HostNet, IpHelperControlCalls)
{
    TwoAdapters();
    m_fake->neighbours[Net("192.0.2.1")] = {0x00, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};
    CIpHelper helper;
    ASSERT_TRUE(helper.IsUsable());
    EXPECT_EQ(helper.RenewAddress(99), 1413u);
    EXPECT_EQ(helper.RenewAddress(2), 0u);
    EXPECT_EQ(helper.ReleaseAddress(3), 0u);
    EXPECT_EQ(m_fake->writes, (std::vector<std::string>{"IpRenewAddress eth0", "IpReleaseAddress eth1"}));
    EXPECT_EQ(helper.SendArp(Net("192.0.2.1"), 0), 0x0c0b0a00u);
    EXPECT_EQ(helper.SendArp(Net("192.0.2.2"), 0), 0u);

    // Usability is decided when a CIpHelper is built, so a new one is made after the interface
    // table is made to fail.
    m_fake->ifTableError = ERROR_NOT_SUPPORTED;
    CIpHelper missing;
    EXPECT_FALSE(missing.IsUsable());
    EXPECT_EQ(missing.RenewAddress(2), 50u);
}

// The 200 ms budget is split over four echoes, so each gets 50 ms; the first goes out with TTL 1
// and carries 32 bytes of 'E'.
TEST_F(HostNet, ReachabilityTriesFourEchoesIn200Ms)
{
    std::vector<IP_OPTION_INFORMATION> sent;
    std::vector<std::string> data;
    m_fake->echo = [&](DWORD, const std::string &payload, const IP_OPTION_INFORMATION &options, DWORD timeout) {
        sent.push_back(options);
        data.push_back(payload);
        EXPECT_EQ(timeout, 50u);
        return ICMP_ECHO_REPLY{true, 0, IP_REQ_TIMED_OUT, std::string(), ERROR_SUCCESS};
    };
    EXPECT_FALSE(IsHostReachable("192.0.2.1", 200));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].Ttl, 1);
    EXPECT_EQ(data[0], std::string(32, 'E'));

    m_fake->echo = [&](DWORD to, const std::string &payload, const IP_OPTION_INFORMATION &, DWORD) {
        return ICMP_ECHO_REPLY{true, to, IP_SUCCESS, payload, ERROR_SUCCESS};
    };
    CPingResult result;
    EXPECT_TRUE(PingHost("192.0.2.1", result, 64, 1000, 16));
    EXPECT_EQ(result.address, Net("192.0.2.1"));
    // This reply echoes the payload shifted by one byte, so it no longer matches what was sent;
    // the status and the thread's last error are both set to ERROR_UNEXP_NET_ERR.
    m_fake->echo = [&](DWORD to, const std::string &payload, const IP_OPTION_INFORMATION &, DWORD) {
        return ICMP_ECHO_REPLY{true, to, IP_SUCCESS, payload.substr(1) + "X", ERROR_SUCCESS};
    };
    EXPECT_FALSE(PingHost("192.0.2.1", result, 64, 1000, 16)) << "other data came back";
    EXPECT_EQ(result.status, DWORD(ERROR_UNEXP_NET_ERR));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNEXP_NET_ERR));
}

// The walk starts from the first column's OID and continues while GetNext stays in that column,
// that is an 11-part OID whose tenth part is 1; it yields the three interface indices in order.
TEST_F(HostNet, MibIIAgentWalksInOrder)
{
    TwoAdapters();
    AsnObjectIdentifier oid = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};
    AsnObjectIdentifier next;
    AsnAny value;
    std::vector<long> indices;
    while (Mib2GetNext(oid, next, value) && next.size() == 11 && next[9] == 1) {
        indices.push_back(value.integer);
        oid = next;
    }
    EXPECT_EQ(indices, (std::vector<long>{1, 2, 3}));
    EXPECT_FALSE(Mib2GetNext({1, 3, 6, 1, 2, 1, 4, 22}, next, value)) << "past the last table";
}

// ---- The 9x DHCP driver's table ----

struct TableBuilder
{
    std::vector<unsigned char> bytes;
    // Writes v as four bytes, low byte first: Word(0, 2) leaves 02 00 00 00 at offset 0.
    void Word(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
};

// Two entries, their hardware addresses, DNS lists and domain names after them.
std::vector<unsigned char> DhcpTable()
{
    TableBuilder t;
    t.bytes.assign(4 + 2 * 44 + 64, 0);
    t.Word(0, 2);
    const std::size_t data = 4 + 2 * 44;
    const unsigned char mac1[6] = {0, 0x0a, 1, 2, 3, 4};
    const unsigned char mac2[6] = {0, 0x0a, 1, 2, 3, 5};
    std::copy(mac1, mac1 + 6, t.bytes.begin() + data);
    std::copy(mac2, mac2 + 6, t.bytes.begin() + data + 6);
    t.Word(data + 12, Net("192.0.2.53"));
    t.Word(data + 16, Net("192.0.2.54"));
    const char domain[] = "example.test";
    std::copy(domain, domain + sizeof domain, t.bytes.begin() + data + 20);
    // entry 1
    t.Word(4, data);
    t.Word(4 + 24, Net("192.0.2.1"));
    t.Word(4 + 28, 8);
    t.Word(4 + 32, data + 12);
    // entry 2: one shared server and the domain
    t.Word(48, data + 6);
    t.Word(48 + 24, Net("203.0.113.1"));
    t.Word(48 + 28, 4);
    t.Word(48 + 32, data + 16);
    t.Word(48 + 36, sizeof domain);
    t.Word(48 + 40, data + 20);
    return t.bytes;
}

TEST_F(HostNet, VxDTableGivesDhcpDnsAndDomain)
{
    m_fake->vdhcpTable = DhcpTable();
    CVxDAccess vxd;
    CAdapterList list;
    const unsigned char mac[6] = {0, 0x0a, 1, 2, 3, 5};
    const unsigned char other[6] = {0, 0x0a, 9, 9, 9, 9};
    CAdapterInfo a(1, "", "", CMacAddress(mac));
    CAdapterInfo b(2, "", "", CMacAddress(other));
    list.Add(a);
    list.Add(b);
    vxd.ReadHostNames(list);
    vxd.ReadDhcp(list);
    vxd.ReadDnsServers(list);
    EXPECT_EQ(list.GetDomainName(), "example.test");
    EXPECT_TRUE(list.GetAdapters()[0].IsDhcpEnabled());
    EXPECT_EQ(list.GetAdapters()[0].GetDhcpServer().Format(false), "203.0.113.1");
    EXPECT_TRUE(list.GetAdapters()[1].IsDhcpKnown());
    EXPECT_FALSE(list.GetAdapters()[1].IsDhcpEnabled());
    EXPECT_EQ(list.GetAdapters()[1].GetDnsServers().ToString(), "192.0.2.53; 192.0.2.54") << "each server once";
}

TEST(VxDTable, MutatedTablesNeverReadOutside)
{
    // The unmutated table parses into both entries, which confirms the seed is well formed before
    // any mutation.
    const std::vector<unsigned char> good = DhcpTable();
    ASSERT_EQ(CVxDAccess::ParseTable(good).size(), 2u);
    const QByteArray seed(reinterpret_cast<const char *>(good.data()), int(good.size()));
    // Large counts, offsets and lengths are what a table must not be trusted with.
    kestrel_test::Mutator mutate(26, kestrel_test::Mutator::tokens("\xff\xff\xff\xff", "\xf0\xff\xff\x7f",
                                                                    "\x2c\x00\x00\x00", "\x00"));
    for (int round = 0; round < 20000; ++round) {
        const QByteArray bytes = mutate(seed);
        const std::vector<unsigned char> table(bytes.begin(), bytes.end());
        const auto entries = CVxDAccess::ParseTable(table);
        // Each entry that is returned must fit its 44 bytes and the 4-byte count inside the table,
        // so a mutated count cannot yield more entries than the bytes hold.
        EXPECT_LE(entries.size() * 44 + (entries.empty() ? 0 : 4), table.size()) << "round " << round;
        for (const CVxDDhcpEntry &entry : entries) {
            // Each server takes 4 bytes and the domain's bytes come from the table, so neither can
            // be longer than the table itself.
            EXPECT_LE(entry.dnsServers.size() * 4, table.size()) << "round " << round;
            EXPECT_LE(entry.domainName.size(), table.size()) << "round " << round;
        }
    }
}

} // namespace
