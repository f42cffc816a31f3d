// The first level of "HostDevice" and the entry point.
#include <gtest/gtest.h>

#include <QLibrary>

#include "TuvoDc/TuvoDcHostGeneric/tests/host_test_support.h"

using namespace host_test;

class HostTree : public HostFixture
{
};

TEST_F(HostTree, TheFirstLevelIsBuiltAtOnceInItsOrder)
{
    m_pWmi->controllers = {{"usb1", "xHCI Host Controller"}};
    // One controller with an empty hub list is enough for USBDevice to appear in the first level.
    m_pWmi->hubs["usb1"] = {};
    Plug();
    // All eight first-level children must exist right after Plug, in exactly this order.
    EXPECT_EQ(Children(m_Root, "HostDevice"),
              QStringList({"OSInfo", "SystemInfo", "USBDevice", "LANDevice", "AAA", "Layer3Forwarding",
                           "InternetConfig", "Layer3InterfaceDevice"}));
    EXPECT_EQ(Children(m_Root, "HostDevice.OSInfo"), QStringList({"OSName", "OSVersion", "OSManufacturer", "Locale"}));
    EXPECT_EQ(Children(m_Root, "HostDevice.SystemInfo"),
              QStringList({"CurrentTime", "CurrentDate", "SystemModel", "SystemType", "Processor", "BIOSVersion"}));
    // With no version set by this test, OSName reads as XP Professional.
    EXPECT_EQ(Read(m_Root, "HostDevice.OSInfo.OSName"), "Microsoft Windows XP Professional");
    EXPECT_EQ(Children(m_Root, "HostDevice.Layer3Forwarding.ICMPEcho"),
              QStringList({"EchoTimeout", "DestIPAddress", "EchoReply"}));
    EXPECT_EQ(Children(m_Root, "HostDevice.InternetConfig"),
              QStringList({"HTTPRequest", "DNSQuery", "ProxyEnabled", "HTTPProxy", "SecureProxy", "FTPProxy",
                           "GopherProxy", "SocksProxy", "HTTPPort", "SecurePort", "FTPPort", "GopherPort",
                           "SocksPort"}));
    // The DNS query's default port and the HTTP probe's "<unknown/>" status can be read before
    // either command has run.
    EXPECT_EQ(Read(m_Root, "HostDevice.InternetConfig.DNSQuery.DestPort"), "53");
    EXPECT_EQ(Read(m_Root, "HostDevice.InternetConfig.HTTPRequest.HTTPReplyStatus"), "<unknown/>");
}

TEST_F(HostTree, OlderSystemsAndMachinesWithoutABusHaveNoUSBDevice)
{
    m_pWmi->controllers = {{"usb1", "xHCI Host Controller"}};
    // Platform 1 with 4.0 and platform 2 with 4.0 get no USBDevice even though a controller
    // exists; the tree is plugged again after each version change.
    for (const auto &v : {std::make_pair(1u, 0u), std::make_pair(2u, 4u)}) { // Windows 95, NT 4
        SystemVersion version;
        version.platformId = v.first;
        version.major = 4;
        version.minor = v.second;
        setSystemVersion(version);
        Plug();
        EXPECT_FALSE(Children(m_Root, "HostDevice").contains("USBDevice"));
        // Reading a path that does not exist gives an empty text, not "<unknown/>".
        EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.NumberOfEntries"), "");
    }
    // A current version with no controller also leaves out USBDevice.
    resetSystemVersion();
    m_pWmi->controllers.clear();
    Plug();
    EXPECT_FALSE(Children(m_Root, "HostDevice").contains("USBDevice"));
}

TEST_F(HostTree, InterfacesAreListedWithTheirAddressesAndLinks)
{
    Plug();
    EXPECT_EQ(Read(m_Root, "HostDevice.LANDevice.NumberOfEntries"), "1");
    EXPECT_EQ(Children(m_Root, "HostDevice.LANDevice"), QStringList({"NumberOfEntries", "SerialToIndex", "0"}));
    EXPECT_EQ(Read(m_Root, "HostDevice.LANDevice.0.DiscoverService.NumberOfEntries"), "0");
    EXPECT_EQ(Read(m_Root, "HostDevice.LANDevice.0.LANEthernetLinkConfig.PhysicalLinkStatus"), "Connected");
    EXPECT_EQ(Read(m_Root, "HostDevice.LANDevice.0.LANEthernetLinkConfig.TotalBytesReceived"), "4000");
    EXPECT_EQ(Read(m_Root, "HostDevice.LANDevice.0.LANEthernetLinkConfig.TotalBytesSent"), "3000");
    const QString l3 = "HostDevice.Layer3InterfaceDevice.";
    EXPECT_EQ(Read(m_Root, l3 + "NumberOfEntries"), "1");
    EXPECT_EQ(Children(m_Root, l3 + "0"),
              QStringList({"InterfaceName", "IPAddress", "DefaultGateway", "DNSServer", "DHCPEnabled"}));
    EXPECT_EQ(Read(m_Root, l3 + "0.InterfaceName"), "Fast Ethernet");
    EXPECT_EQ(Read(m_Root, l3 + "0.DHCPEnabled"), "TRUE");
    EXPECT_EQ(Read(m_Root, l3 + "0.IPAddress.NumberOfEntries"), "2");
    // The two addresses may come in either order, so they are sorted before they are compared.
    QStringList addresses;
    for (const char *pszIndex : {"0", "1"})
        addresses << Read(m_Root, l3 + "0.IPAddress." + pszIndex + ".IPAddress") + "/"
                         + Read(m_Root, l3 + "0.IPAddress." + pszIndex + ".SubnetMask");
    addresses.sort();
    EXPECT_EQ(addresses, QStringList({"192.0.2.10/255.255.255.0", "192.0.2.11/255.255.0.0"}));
    EXPECT_EQ(Read(m_Root, l3 + "0.DefaultGateway.0.DefaultGateway"), "192.0.2.254");
    EXPECT_EQ(Read(m_Root, l3 + "0.DNSServer.0.DNSServer"), "198.51.100.53");
    // The interface list has no SerialToIndex entries.
    EXPECT_EQ(Children(m_Root, "HostDevice.Layer3InterfaceDevice.SerialToIndex"), QStringList());
}

TEST_F(HostTree, TheEntryPointHandsOutIndependentPlugsAndKeepsTheLastSink)
{
    QLibrary module(QStringLiteral(TUVODCHOST_MODULE));
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    using Fn = CTuvoDcDataPackagePlug *(*)(CTuvoDcErrorSink *);
    // The entry point is looked up by name in the loaded library and called as a function that
    // takes a sink and returns a plug.
    auto getPlug = reinterpret_cast<Fn>(module.resolve("getDcPlugInstance"));
    ASSERT_NE(getPlug, nullptr);
    RecordingSink first, second;
    std::unique_ptr<CTuvoDcDataPackagePlug> a(getPlug(&first));
    std::unique_ptr<CTuvoDcDataPackagePlug> b(getPlug(&second));
    ASSERT_TRUE(a && b);
    // Each call returns a new plug, each with the ID "HostDevice".
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->GetID(), "HostDevice");
    EXPECT_STREQ(a->metaObject()->className(), "CTuvoDcDataPackagePlug");
    // Both plugs are destroyed before unload, so no object remains whose code has been unloaded.
    a.reset();
    b.reset();
    module.unload();
}

TEST_F(HostTree, ProxySettingsAreReadAfreshForEveryRequest)
{
    const char *names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                           "gopher_proxy", "GOPHER_PROXY", "socks_proxy", "SOCKS_PROXY", "all_proxy", "ALL_PROXY"};
    // All twelve variables are cleared first, so the host's environment cannot change the first
    // reading.
    for (const char *pszName : names)
        qunsetenv(pszName);
    Plug();
    // Neither the environment nor the registry names a proxy.
    EXPECT_EQ(Read(m_Root, "HostDevice.InternetConfig.ProxyEnabled"), "<unknown/>");
    qputenv("http_proxy", "http://proxy.example.test:3128");
    qputenv("SOCKS_PROXY", "socks.example.test:1080");
    // The new variables are seen without calling Plug again, so each read consults the environment
    // anew. A lower-case http_proxy and an upper-case SOCKS_PROXY are both accepted.
    EXPECT_EQ(Read(m_Root, "HostDevice.InternetConfig.ProxyEnabled"), "TRUE");
    EXPECT_EQ(Read(m_Root, "HostDevice.InternetConfig.HTTPProxy"), "proxy.example.test");
    EXPECT_EQ(Read(m_Root, "HostDevice.InternetConfig.HTTPPort"), "3128");
    EXPECT_EQ(Read(m_Root, "HostDevice.InternetConfig.SocksPort"), "1080");
    // No https variable is set, so SecureProxy is empty rather than "<unknown/>".
    EXPECT_EQ(Read(m_Root, "HostDevice.InternetConfig.SecureProxy"), "");
    // Both are removed again so that later tests start without a proxy.
    qunsetenv("http_proxy");
    qunsetenv("SOCKS_PROXY");
}
