// The configuration reader over an injected host IP layer and a temporary
// registry.
#include "lib/netcfg/ipconfig.h"
#include "lib/netcfg/ipconfigaccess_registry.h"
#include "lib/netcfg/vdhcpinfo.h"

#include <cstring>

#include <QtEndian>
#include <gtest/gtest.h>

#include "platform/ip/fake_ip.h"
#include "platform/registry/registry.h"
#include "platform/win32/win32.h"
#include "tests/support/temp_root.h"

namespace {

// The fake's tables hold addresses in network byte order, as the IP helper tables do; net() turns
// a host-order literal into that form.
DWORD net(quint32 hostOrder) { return qToBigEndian(hostOrder); }

// The counters are chosen so their sums can be checked: 10 unicast plus 5 non-unicast packets give
// the 15 received that the loopback test expects, and bytes sent are half of bytes received.
MIB_IFROW ifRow(DWORD index, DWORD type, const char *descr, BYTE lastMacByte, DWORD inOctets)
{
    MIB_IFROW r = FakeIfRow(index, type, descr, lastMacByte);
    r.dwInOctets = inOctets;
    r.dwOutOctets = inOctets / 2;
    r.dwInUcastPkts = 10;
    r.dwInNUcastPkts = 5;
    r.dwOutUcastPkts = 7;
    return r;
}

// Index 2 is listed before index 1 to show that the reader sorts by index. Both address-table rows
// name interface 1, yet the first test expects a single address for it.
std::shared_ptr<FakeIpBackend> twoInterfaces()
{
    auto fake = std::make_shared<FakeIpBackend>();
    fake->ifTable = {ifRow(2, MIB_IF_TYPE_ETHERNET, "Fast Ethernet", 0x22, 1000), ifRow(1, MIB_IF_TYPE_LOOPBACK, "lo", 0, 50)};
    fake->addrTable = {{net(0x7F000001), 1, net(0xFF000000), 0}, {net(0x7F000002), 1, net(0xFF000000), 0}};
    IP_ADAPTER_INFO eth;
    eth.AdapterName = "eth0";
    eth.Index = 2;
    eth.Type = MIB_IF_TYPE_ETHERNET;
    eth.IpAddressList = {{"192.0.2.10", "255.255.255.0"}, {"192.0.2.11", "255.255.0.0"}};
    // The empty second entries in the gateway and DNS lists check that blank entries are skipped:
    // each list reads back as one address.
    eth.GatewayList = {{"192.0.2.254", ""}, {"", ""}};
    eth.DhcpEnabled = 1;
    eth.DhcpServer = {"192.0.2.1", ""};
    fake->adapters = {eth};
    IP_PER_ADAPTER_INFO per;
    per.AutoconfigEnabled = 1;
    per.DnsServerList = {{"198.51.100.53", ""}, {"", ""}};
    fake->perAdapter[2] = per;
    // Matched to the adapter by its name eth0 and index 2; it supplies the friendly name.
    fake->adapterAddresses = {{"eth0", 2, "LAN connection", "Fast Ethernet"}};
    fake->networkParams = {"pc1", "example.test"};
    return fake;
}

} // namespace

TEST(CIpConfig, ReadsInterfacesInTableOrderWithEveryValue)
{
    auto fake = twoInterfaces();
    // The injected fake and the temporary registry root keep every value in this test independent
    // of the machine running it.
    ScopedIpBackend inject(fake);
    kestrel_test::TempRoot root;
    CIpConfig config;
    CIpHostInfo info = config.hostInfo(false);
    ASSERT_EQ(info.interfaceCount(), 2);
    EXPECT_EQ(info.hostName(), QStringLiteral("pc1"));
    EXPECT_EQ(info.domain(), QStringLiteral("example.test"));

    const CIpInterface *lo = info.findInterface(1);
    ASSERT_NE(lo, nullptr);
    // Ordinals follow the sorted index, so index 1 comes first although the table lists it second.
    EXPECT_EQ(lo->ordinal(), 1u) << "sorted by index";
    EXPECT_EQ(lo->type(), quint32(CIpInterface::TypeLoopback));
    ASSERT_EQ(lo->addressCount(), 1) << "loopback: 127.0.0.1 only, whatever the table lists";
    EXPECT_EQ(lo->address(0).toString(true), QStringLiteral("127.0.0.1/8"));
    // It prints with /8, yet no prefix length is stored for it.
    EXPECT_EQ(lo->address(0).storedPrefixLength(), 0);

    const CIpInterface *eth = info.findInterface(2);
    ASSERT_NE(eth, nullptr);
    EXPECT_EQ(eth->description(), QStringLiteral("Fast Ethernet"));
    EXPECT_EQ(eth->macAddress().toString(), QStringLiteral("02-00-00-00-00-22"));
    EXPECT_EQ(eth->type(), quint32(CIpInterface::TypeEthernet));
    EXPECT_EQ(eth->adapterName(), QStringLiteral("eth0"));
    EXPECT_EQ(eth->friendlyName(), QStringLiteral("LAN connection"));
    EXPECT_EQ(eth->addresses().join(QStringLiteral(" "), true), QStringLiteral("192.0.2.11/16 192.0.2.10/24"))
        << "each adapter address is put in front";
    EXPECT_TRUE(eth->isDhcpKnown());
    EXPECT_TRUE(eth->isDhcpEnabled());
    EXPECT_EQ(eth->dhcpServer().toString(), QStringLiteral("192.0.2.1"));
    EXPECT_TRUE(eth->isAutoconfigKnown());
    EXPECT_TRUE(eth->isAutoconfigEnabled());
    // Autoconfiguration is enabled in the per-adapter data, but nothing marks it active, so active
    // stays false.
    EXPECT_FALSE(eth->isAutoconfigActive());
    EXPECT_EQ(eth->gateways().toString(), QStringLiteral("192.0.2.254"));
    EXPECT_EQ(eth->dnsServers().toString(), QStringLiteral("198.51.100.53"));
    // hostInfo(false) skips statistics, so the counters keep their zero defaults.
    EXPECT_EQ(eth->bytesReceived(), 0u) << "no statistics asked for";
}

TEST(CIpConfig, StatisticsFromTheTableThenTheDriverWins)
{
    auto fake = twoInterfaces();
    ScopedIpBackend inject(fake);
    kestrel_test::TempRoot root;
    CIpConfig config;
    CIpHostInfo info = config.hostInfo(true);
    const CIpInterface *lo = info.findInterface(1);
    // 50 is the loopback's in-octets from the table; it has no adapter name, so no driver values
    // replace it.
    EXPECT_EQ(lo->bytesReceived(), 50u) << "no adapter name: table counters stay";
    EXPECT_EQ(lo->packetsReceived(), 15u);
    EXPECT_EQ(lo->mediaState(), 0u);

    // A directed byte count above 32 bits checks the 64-bit path. Received packets come from
    // OID_GEN_RCV_OK (400), not the table's 15, and the connect status maps to MediaConnected.
    fake->ndis["eth0"] = {{OID_GEN_MEDIA_CONNECT_STATUS, NdisMediaStateConnected},
                          {OID_GEN_RCV_OK, 400}, {OID_GEN_XMIT_OK, 300},
                          {OID_GEN_DIRECTED_BYTES_RCV, 0x100000000ull}, {OID_GEN_DIRECTED_BYTES_XMIT, 9}};
    // A copy is read again so that the snapshot in info keeps its table counters.
    CIpInterface eth = *info.findInterface(2);
    config.readStatistics(eth);
    EXPECT_EQ(eth.bytesReceived(), 0x100000000ull);
    EXPECT_EQ(eth.bytesSent(), 9u);
    EXPECT_EQ(eth.packetsReceived(), 400u);
    EXPECT_EQ(eth.mediaState(), quint32(CIpInterface::MediaConnected));
    EXPECT_EQ(eth.linkStatusText(), QStringLiteral("Connected"));
}

// Each hostInfo call is a new read, so changing the fake between two calls leaves the first
// snapshot untouched.
TEST(CIpConfig, SnapshotsAreIndependentAndRefreshReadsAgain)
{
    auto fake = twoInterfaces();
    ScopedIpBackend inject(fake);
    kestrel_test::TempRoot root;
    CIpConfig config;
    const CIpHostInfo first = config.hostInfo(false);
    fake->adapters[0].IpAddressList = {{"203.0.113.5", "255.255.255.0"}};
    const CIpHostInfo second = config.hostInfo(false);
    EXPECT_EQ(first.findInterface(2)->address(0).toString(), QStringLiteral("192.0.2.11"));
    EXPECT_EQ(second.findInterface(2)->address(0).toString(), QStringLiteral("203.0.113.5"));

    // refresh() on a copy reads the current fake and drops the description set by hand, while
    // index and ordinal stay.
    CIpInterface eth = *first.findInterface(2);
    eth.setDescription(QStringLiteral("stale"));
    eth.refresh(false);
    EXPECT_EQ(eth.address(0).toString(), QStringLiteral("203.0.113.5"));
    EXPECT_EQ(eth.description(), QStringLiteral("Fast Ethernet"));
    EXPECT_EQ(eth.ordinal(), 2u) << "index and ordinal survive a refresh";
}

TEST(CIpConfig, NoInterfaceTableGivesNoInterface)
{
    auto fake = twoInterfaces();
    // A failing interface table leaves the list empty even though the adapter data is still there.
    fake->ifTableError = ERROR_NOT_SUPPORTED;
    ScopedIpBackend inject(fake);
    kestrel_test::TempRoot root;
    CIpConfig config;
    EXPECT_EQ(config.hostInfo(true).interfaceCount(), 0);
}

TEST(CIpConfigAccessRegistry, ProxyEntriesAreReadOnlyInsideTheirEntry)
{
    // Each case gives the proxy text, the key, the expected result, and the host and port expected
    // on success. The port starts at 1 so that a parse that never wrote it would show.
    struct Case { const char *text; const char *key; bool ok; const char *host; int port; };
    // An entry without a port, or with an empty value, fails. A port above 65535 still succeeds
    // with port 0. A missing key fails rather than reading the neighbouring entry.
    const Case cases[] = {
        {"http=proxy.test:3128;ftp=ftp.test:21", "http=", true, "proxy.test", 3128},
        {"http=proxy.test:3128;ftp=ftp.test:21", "ftp=", true, "ftp.test", 21},
        {"http=proxy.test;ftp=ftp.test:21", "http=", false, "", 0},
        {"https=;ftp=ftp.test:21", "https=", false, "", 0},
        {"http=proxy.test:99999;x", "http=", true, "proxy.test", 0},
        {"ftp=ftp.test:21", "socks=", false, "", 0},
    };
    for (const Case &c : cases) {
        QString host;
        quint16 port = 1;
        EXPECT_EQ(CIpConfigAccessRegistry::parseProxyEntry(QString::fromLatin1(c.text), QString::fromLatin1(c.key),
                                                           &host, &port),
                  c.ok) << c.text << " " << c.key;
        if (c.ok) {
            EXPECT_EQ(host, QLatin1String(c.host)) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

namespace {

void setString(HKEY root, const char *path, const char *name, const char *value)
{
    // Creates the key if needed and writes a REG_SZ that includes its terminating zero; a failed
    // ASSERT here ends only this helper, not the calling test.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value), DWORD(strlen(value) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void setDword(HKEY root, const char *path, const char *name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4), ERROR_SUCCESS);
    RegCloseKey(key);
}

const char kInternet[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

} // namespace

// A ProxyServer without '=' applies to every protocol, as the second case shows. An http entry
// without a port leaves the HTTP host empty, while the socks entry in the same text is still read.
TEST(CIpConfigAccessRegistry, ProxySettingsFromTheUsersInternetSettings)
{
    struct Case { const char *server; const char *http; const char *ftp; const char *socks; int port; };
    const Case cases[] = {
        {"http=web.test:8080;ftp=files.test:21", "web.test", "files.test", "", 8080},
        {"cache.test:3128", "cache.test", "cache.test", "", 3128},
        {"http=web.test;socks=s.test:1080", "", "", "s.test", 0},
    };
    for (const Case &c : cases) {
        kestrel_test::TempRoot root;
        setDword(HKEY_CURRENT_USER, kInternet, "ProxyEnable", 1);
        setString(HKEY_CURRENT_USER, kInternet, "ProxyServer", c.server);
        CIpConfigAccessRegistry registry;
        CIpHostInfo info;
        EXPECT_TRUE(registry.readProxySettings(info));
        EXPECT_TRUE(info.isProxyRead());
        EXPECT_TRUE(info.isProxyEnabled());
        EXPECT_EQ(info.httpProxyHost(), QLatin1String(c.http)) << c.server;
        EXPECT_EQ(info.httpProxyPort(), c.port) << c.server;
        EXPECT_EQ(info.ftpProxyHost(), QLatin1String(c.ftp)) << c.server;
        EXPECT_EQ(info.socksProxyHost(), QLatin1String(c.socks)) << c.server;
    }
    // A fresh root with no Internet Settings values reads nothing, and isProxyRead stays false.
    kestrel_test::TempRoot empty;
    CIpConfigAccessRegistry registry;
    CIpHostInfo info;
    EXPECT_FALSE(registry.readProxySettings(info));
    EXPECT_FALSE(info.isProxyRead());
}

// The host name and domain under the TCP/IP parameters key win over the fake's network parameters,
// pc1 and example.test.
TEST(CIpConfigAccessRegistry, HostNameFromTheRegistryBeforeTheSystem)
{
    auto fake = twoInterfaces();
    ScopedIpBackend inject(fake);
    kestrel_test::TempRoot root;
    setString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "HostName", "office");
    setString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "Domain", "corp.test");
    CIpConfigAccessRegistry registry;
    CIpHostInfo info;
    registry.readHostNames(info);
    EXPECT_EQ(info.hostName(), QStringLiteral("office"));
    EXPECT_EQ(info.domain(), QStringLiteral("corp.test"));
}

namespace {

void put32(std::vector<unsigned char> &t, size_t at, quint32 v)
{
    // Grows the table as needed and then writes v in host byte order.
    if (t.size() < at + 4)
        t.resize(at + 4);
    std::memcpy(t.data() + at, &v, 4);
}

// One record: MAC at 100, DNS list at 120, domain at 140.
std::vector<unsigned char> vdhcpTable(quint32 records, quint32 dnsLength, quint32 domainOffset)
{
    // A 160-byte zeroed table: the record count at 0, record fields from offset 4, the MAC at 100,
    // DNS bytes at 120 and the domain text at 140. The values at 4+16 and 4+20 are what the lease
    // start and end in the first CVdhcpInfo test come from.
    std::vector<unsigned char> t(160, 0);
    put32(t, 0, records);
    put32(t, 4, 100);
    put32(t, 4 + 16, 0);
    put32(t, 4 + 20, 86400);
    const unsigned char server[4] = {192, 0, 2, 1};
    std::memcpy(t.data() + 4 + 24, server, 4);
    // dnsLength bytes are read from offset 120; the value 8 covers the two copies written below.
    // Callers pass out-of-range lengths and offsets to test the reader's bounds.
    put32(t, 4 + 28, dnsLength);
    put32(t, 4 + 32, 120);
    put32(t, 4 + 36, 9);
    put32(t, 4 + 40, domainOffset);
    const unsigned char mac[6] = {2, 0, 0, 0, 0, 0x22};
    std::memcpy(t.data() + 100, mac, 6);
    // The same address twice, so the skipped repeat can be seen: the text holds it only once.
    const unsigned char dns[8] = {198, 51, 100, 53, 198, 51, 100, 53};
    std::memcpy(t.data() + 120, dns, 8);
    std::memcpy(t.data() + 140, "lan.test", 9);
    return t;
}

} // namespace

// A lease is found by MAC: 02-00-00-00-00-22 matches the record, while 02-00-00-00-00-23 does not.
TEST(CVdhcpInfo, ReadsLeasesDnsAndDomain)
{
    CVdhcpInfo info;
    info.setTable(vdhcpTable(1, 8, 140));
    const unsigned char mac[6] = {2, 0, 0, 0, 0, 0x22};
    QString server;
    QDateTime start, end;
    ASSERT_TRUE(info.leaseOf(CMacAddress(mac), &server, &start, &end));
    EXPECT_EQ(server, QStringLiteral("192.0.2.1"));
    EXPECT_EQ(start.toSecsSinceEpoch(), 315532800);
    EXPECT_EQ(end.toSecsSinceEpoch() - start.toSecsSinceEpoch(), 86400);
    // The DNS text ends each address with a comma, trailing one included.
    EXPECT_EQ(info.dnsServerText(), QStringLiteral("198.51.100.53,")) << "repeats skipped";
    EXPECT_EQ(info.domainName(), QStringLiteral("lan.test"));
    EXPECT_FALSE(info.leaseOf(CMacAddress(QStringLiteral("02-00-00-00-00-23")), &server, nullptr, nullptr));
}

// A huge record count, DNS length and domain offset must not take the reader outside the 160-byte
// table. A 3-byte table is too short for any field.
TEST(CVdhcpInfo, OffsetsAndCountsOutsideTheTableAreNotFollowed)
{
    CVdhcpInfo info;
    info.setTable(vdhcpTable(1000000, 0xFFFFFFF0u, 0xFFFFFFF0u));
    EXPECT_EQ(info.domainName(), QString());
    EXPECT_TRUE(info.dnsServerText().startsWith(QLatin1String("198.51.100.53,"))) << "read up to the table's end";
    info.setTable({1, 0, 0});
    EXPECT_EQ(info.dnsServerText(), QString());
    // A default MAC with null out-parameters on that short table gives false.
    EXPECT_FALSE(info.leaseOf(CMacAddress(), nullptr, nullptr, nullptr));
}

namespace {

// Runs the reader as an older Windows would.
class AsWindows
{
public:
    // Sets the version the Win32 layer reports until the destructor resets it; netcfgOs() reads
    // the version on each use, so the reader takes it at once.
    AsWindows(DWORD platform, DWORD major, DWORD minor)
    {
        SystemVersion v;
        v.platformId = platform;
        v.major = major;
        v.minor = minor;
        v.extendedRecord = platform == VER_PLATFORM_WIN32_NT && major >= 5;
        setSystemVersion(v);
    }
    ~AsWindows() { resetSystemVersion(); }
};

// REG_MULTI_SZ layout: each string ends with a zero, and one more zero ends the list.
void setMulti(const char *path, const char *name, const std::vector<std::string> &values)
{
    std::string blob;
    for (const std::string &v : values)
        blob += v + '\0';
    blob += '\0';
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(blob.data()), DWORD(blob.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace

// On Windows 98, addresses come from the address table by interface index, while adapter name,
// gateways and DHCP stay unset.
TEST(CIpConfigOnWindows98, AddressesFromTheAddressTableAndNoDhcpGatewaysOrAdapterName)
{
    AsWindows win98(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    auto fake = twoInterfaces();
    fake->addrTable.push_back({net(0xCB007105), 2, net(0xFFFFFF00), 0}); // 203.0.113.5/24
    ScopedIpBackend inject(fake);
    kestrel_test::TempRoot root;
    CIpConfig config;
    const CIpHostInfo info = config.hostInfo(false);
    const CIpInterface *eth = info.findInterface(2);
    ASSERT_NE(eth, nullptr);
    EXPECT_EQ(eth->addresses().join(QStringLiteral(" "), true), QStringLiteral("203.0.113.5/24"));
    EXPECT_TRUE(eth->adapterName().isEmpty());
    EXPECT_EQ(eth->gatewayCount(), 0);
    EXPECT_FALSE(eth->isDhcpKnown()) << "no DHCP driver here";
}

// With no per-adapter data, DHCP, DNS and the domain come from the driver table by MAC. Index 2
// has a lease there; the added card, index 5, does not.
TEST(CIpConfigOnWindows98, DhcpLeasesDnsAndDomainFromTheDriverTable)
{
    AsWindows win98(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    auto fake = twoInterfaces();
    fake->perAdapter.clear();
    fake->vdhcpTable = vdhcpTable(1, 8, 140); // a lease for 02-00-00-00-00-22
    fake->ifTable.push_back(ifRow(5, MIB_IF_TYPE_ETHERNET, "Second card", 0x55, 0));
    ScopedIpBackend inject(fake);
    kestrel_test::TempRoot root;
    CIpConfig config;
    const CIpHostInfo info = config.hostInfo(false);
    EXPECT_EQ(info.domain(), QStringLiteral("lan.test"));
    const CIpInterface *leased = info.findInterface(2), *other = info.findInterface(5);
    ASSERT_TRUE(leased && other);
    EXPECT_TRUE(leased->isDhcpEnabled());
    EXPECT_EQ(leased->dhcpServer().toString(), QStringLiteral("192.0.2.1"));
    EXPECT_EQ(leased->dnsServers().toString(), QStringLiteral("198.51.100.53"));
    EXPECT_TRUE(other->isDhcpKnown()) << "no record: known, not enabled";
    EXPECT_FALSE(other->isDhcpEnabled());
}

// On Windows 98 the registry's NameServer list is used only when EnableDNS is "1"; the second read
// then gives both addresses.
TEST(CIpConfigOnWindows98, NoDnsServerFromTheRegistryWhenDnsIsOff)
{
    AsWindows win98(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    kestrel_test::TempRoot root;
    const char *mstcp = "SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP";
    setString(HKEY_LOCAL_MACHINE, mstcp, "NameServer", "198.51.100.53,198.51.100.54");
    setString(HKEY_LOCAL_MACHINE, mstcp, "EnableDNS", "0");
    CIpConfigAccessRegistry registry;
    CIpInterface i(2);
    registry.readDnsServers(i, true);
    EXPECT_EQ(i.dnsServerCount(), 0);
    setString(HKEY_LOCAL_MACHINE, mstcp, "EnableDNS", "1");
    registry.readDnsServers(i, true);
    EXPECT_EQ(i.dnsServers().toString(), QStringLiteral("198.51.100.53; 198.51.100.54"));
}

// Static addresses on NT 4 pair with masks by position. When even one mask is missing, no address
// is stored, while gateways are read either way.
TEST(CIpConfigOnWindowsNT4, StaticAddressesNeedAMaskEach)
{
    AsWindows nt4(VER_PLATFORM_WIN32_NT, 4, 0);
    struct Case { std::vector<std::string> addresses, masks; const char *expected; };
    const Case cases[] = {
        {{"192.0.2.1", "192.0.2.2", "198.51.100.1"}, {"255.255.255.0", "255.255.255.0", "255.255.0.0"},
         "192.0.2.1/24 192.0.2.2/24 198.51.100.1/16"},
        {{"192.0.2.1", "192.0.2.2", "198.51.100.1"}, {"255.255.255.0", "255.255.255.0"}, ""},
    };
    for (const Case &c : cases) {
        kestrel_test::TempRoot root;
        const char *tcpip = "SYSTEM\\CurrentControlSet\\Services\\El90x1\\Parameters\\Tcpip";
        setMulti(tcpip, "IPAddress", c.addresses);
        setMulti(tcpip, "SubnetMask", c.masks);
        setMulti(tcpip, "DefaultGateway", {"192.0.2.254"});
        CIpConfigAccessRegistry registry;
        CIpInterface i(2);
        i.setAdapterName(QStringLiteral("El90x1"));
        registry.readAddresses(i, true);
        EXPECT_EQ(i.addresses().join(QStringLiteral(" "), true), QLatin1String(c.expected));
        registry.readGateways(i, true);
        EXPECT_EQ(i.gateways().toString(), QStringLiteral("192.0.2.254"));
    }
}

namespace {

void setBinary(const char *path, const char *name, const BYTE *data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_BINARY, data, size), ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace

// Card numbers 1 and 3 become interface indexes. Each card's ServiceName is the adapter name whose
// Tcpip key holds its DHCP lease and server.
TEST(CIpConfigOnWindowsNT4, CardsGiveInterfacesAdapterNamesDhcpAndDescriptions)
{
    AsWindows nt4(VER_PLATFORM_WIN32_NT, 4, 0);
    kestrel_test::TempRoot root;
    setString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\1", "ServiceName",
              "NdisWan5");
    setString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\1", "Description",
              "Remote access");
    setString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\3", "ServiceName",
              "El90x1");
    setString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\3", "Description",
              "EtherLink");
    const char *wan = "SYSTEM\\CurrentControlSet\\Services\\NdisWan5\\Parameters\\Tcpip";
    setDword(HKEY_LOCAL_MACHINE, wan, "EnableDHCP", 1);
    setString(HKEY_LOCAL_MACHINE, wan, "DhcpIPAddress", "0.0.0.0");
    const char *lan = "SYSTEM\\CurrentControlSet\\Services\\El90x1\\Parameters\\Tcpip";
    setDword(HKEY_LOCAL_MACHINE, lan, "EnableDHCP", 1);
    setString(HKEY_LOCAL_MACHINE, lan, "DhcpIPAddress", "192.0.2.10");
    setString(HKEY_LOCAL_MACHINE, lan, "DhcpSubNetMask", "255.255.255.0");
    setString(HKEY_LOCAL_MACHINE, lan, "DhcpServer", "192.0.2.1");
    CIpConfigAccessRegistry registry;

    CIpHostInfo info;
    EXPECT_TRUE(registry.readInterfaceList(info));
    ASSERT_EQ(info.interfaceCount(), 2);
    EXPECT_TRUE(info.findInterface(1) && info.findInterface(3)) << "card numbers are interface indexes";
    EXPECT_FALSE(registry.readInterfaceList(info)) << "an earlier list stays";

    // An interface known by its address finds its card through the address.
    CIpInterface i(3);
    i.addAddress(CIpAddress(QStringLiteral("192.0.2.10/24")));
    // With false, an address already present is kept, as the count check below shows, and the card
    // is still found through that address to set the adapter name.
    EXPECT_TRUE(registry.readAddresses(i, false));
    EXPECT_EQ(i.adapterName(), QStringLiteral("El90x1"));
    EXPECT_EQ(i.addressCount(), 1) << "nothing stored when not missing";
    registry.readDhcp(i, true);
    EXPECT_TRUE(i.isDhcpEnabled());
    EXPECT_EQ(i.dhcpServer().toString(), QStringLiteral("192.0.2.1"));
    registry.readNames(i);
    EXPECT_EQ(i.description(), QStringLiteral("EtherLink"));

    // A card whose lease is 0.0.0.0 gives that address with no prefix.
    CIpInterface w(1);
    w.setAdapterName(QStringLiteral("NdisWan5"));
    EXPECT_TRUE(registry.readAddresses(w, true));
    EXPECT_EQ(w.addresses().join(QStringLiteral(" "), true), QStringLiteral("0.0.0.0/32"));
    EXPECT_EQ(w.address(0).storedPrefixLength(), 0);
}

// On Windows 2000, the connection Name under the network class key becomes the friendly name, and
// the card Description replaces the one from the interface table.
TEST(CIpConfigOnWindows2000, ConnectionNameAndCardDescriptionReplaceIpHelpers)
{
    AsWindows w2k(VER_PLATFORM_WIN32_NT, 5, 0);
    kestrel_test::TempRoot root;
    const char *guid = "{0A1B2C3D-0000-0000-0000-000000000001}";
    setString(HKEY_LOCAL_MACHINE,
              "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\"
              "{0A1B2C3D-0000-0000-0000-000000000001}\\Connection",
              "Name", "LAN connection");
    setString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\2", "ServiceName", guid);
    setString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\2", "Description",
              "PRO/100");
    CIpConfigAccessRegistry registry;
    CIpInterface i(2);
    i.setAdapterName(QString::fromLatin1(guid));
    i.setDescription(QStringLiteral("from the interface table"));
    registry.readInterfaceTable(i, true);
    EXPECT_EQ(i.friendlyName(), QStringLiteral("LAN connection"));
    EXPECT_EQ(i.description(), QStringLiteral("PRO/100"));

    // With no registry entry the friendly name stays empty but not null.
    CIpInterface unnamed(4);
    registry.readInterfaceTable(unnamed, true);
    EXPECT_EQ(unnamed.friendlyName(), QStringLiteral(""));
    EXPECT_FALSE(unnamed.friendlyName().isNull());
}

TEST(CIpConfigOnWindows98, AutoconfigurationByHardwareAddressAndGatewaysByAddress)
{
    AsWindows win98(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    kestrel_test::TempRoot root;
    const BYTE mac1[6] = {2, 0, 0, 0, 0, 0x22}, mac2[6] = {2, 0, 0, 0, 0, 0x33};
    setBinary("SYSTEM\\CurrentControlSet\\Services\\VxD\\DHCP\\0000", "HardwareAddress", mac1, 6);
    setString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VxD\\DHCP\\0000", "IPAutoconfigurationAddress",
              "169.254.3.4");
    setBinary("SYSTEM\\CurrentControlSet\\Services\\VxD\\DHCP\\0001", "HardwareAddress", mac2, 6);
    setString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VxD\\DHCP\\0001", "IPAutoconfigurationAddress",
              "0.0.0.0");
    // Gateways come from the NetTrans entry whose IPAddress matches the interface's first address.
    // The empty item between the commas is skipped, leaving two gateways.
    setString(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\NetTrans\\0000", "IPAddress", "0.0.0.0");
    setString(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\NetTrans\\0000", "DefaultGateway",
              "203.0.113.1");
    setString(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\NetTrans\\0001", "IPAddress",
              "192.0.2.10");
    setString(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\NetTrans\\0001", "DefaultGateway",
              "192.0.2.254,,198.51.100.254");
    CIpConfigAccessRegistry registry;

    struct Case { const BYTE *mac; bool active; };
    for (const Case &c : {Case{mac1, true}, Case{mac2, false}}) {
        CIpInterface i(2);
        i.setMacAddress(CMacAddress(c.mac));
        EXPECT_TRUE(registry.readAutoconfig(i, true));
        EXPECT_TRUE(i.isAutoconfigKnown());
        EXPECT_TRUE(i.isAutoconfigEnabled());
        EXPECT_EQ(i.isAutoconfigActive(), c.active) << i.macAddress().toString().toStdString();
    }
    CIpInterface stranger(3);
    stranger.setMacAddress(CMacAddress(QStringLiteral("02-00-00-00-00-44")));
    registry.readAutoconfig(stranger, true);
    EXPECT_FALSE(stranger.isAutoconfigKnown());

    CIpInterface lan(2);
    lan.addAddress(CIpAddress(QStringLiteral("192.0.2.10/24")));
    EXPECT_FALSE(registry.readGateways(lan, true));
    EXPECT_EQ(lan.gateways().toString(), QStringLiteral("192.0.2.254; 198.51.100.254"));
}
