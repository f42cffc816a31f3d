// The gateway package against description texts: what the tree shows, and
// whether the description is kept or fetched again at the next use.
#include <gtest/gtest.h>

#include "TuvoDc/TuvoDcFramework/tests/tuvodc_test_support.h"
#include "TuvoDc/TuvoDcIGDSupport/tests/igd_tree.h"
#include "tests/support/mutate.h"

using namespace igd_test;

namespace {

// Puts the given text directly after the XML declaration of the default description, so a DOCTYPE
// ends up in front of <root>. If MakeDescription wrote a different declaration line, replace would
// match nothing and the text would come back unchanged.
QString WithDeclaration(const QString &rsDeclaration)
{
    QString s = MakeDescription();
    return s.replace("<?xml version=\"1.0\"?>\n", "<?xml version=\"1.0\"?>\n" + rsDeclaration);
}

// Puts a comment of s_iMaxDescriptionSize 'x' characters inside <root>. The text stays well-formed
// XML but is longer than that size by the length of the whole description.
QString Oversized()
{
    QString s = MakeDescription();
    return s.replace("</root>", "<!--" + QString(CTuvoDcIGDDescriptionReader::s_iMaxDescriptionSize, 'x') + "--></root>");
}

// iPPPConnections is left at its default of 2, so every connection device below gets two PPP
// connection services.
Description Options(int iConnectionDevices, bool bLAN, bool bWAN, bool bLayer3First, const QString &rsInfoType = {})
{
    Description o;
    o.iConnectionDevices = iConnectionDevices;
    o.bLAN = bLAN;
    o.bWAN = bWAN;
    o.bLayer3ForwardingFirst = bLayer3First;
    o.sDeviceInfoType = rsInfoType;
    return o;
}

} // namespace

// Each case installs a description text and a fetch result, reads the whole gateway subtree and
// checks the listed paths. It then reads the subtree again to see whether the description was kept
// or fetched a second time.
TEST(GatewayDescription, TreeFollowsTheDescription)
{
    struct Case {
        const char *pszName;
        QString sText;
        bool bFetchOk;
        QMap<QString, QString> expected;  // "" for a path that must be absent
        bool bKept;                       // read for good: the next use does not fetch it again
    };
    // The default ScriptedGateway ID, which GatewayTree also uses, followed by the dot that starts
    // every path below it.
    const QString P = "CP0123ABCD.";
    // With Options(2, ...) each connection device carries two PPP services, so device 1 shows
    // NumberOfEntries "2" and its entry 1 has serviceId WANPPPConn2. Tree indices start at 0 while
    // UDNs are "uuid:wcd-<i>". The last five cases are refused texts or a failed fetch; in each of
    // them even DeviceInfo must be absent.
    const Case cases[] = {
        {"two connection devices", MakeDescription(Options(2, true, true, true)), true,
         {{P + "WANDevice.WANConnectionDevice.NumberOfEntries", "2"},
          {P + "WANDevice.WANConnectionDevice.0.deviceId", "uuid:wcd-0"},
          {P + "WANDevice.WANConnectionDevice.1.deviceId", "uuid:wcd-1"},
          {P + "WANDevice.WANConnectionDevice.1.WANPPPConnection.NumberOfEntries", "2"},
          {P + "WANDevice.WANConnectionDevice.1.WANPPPConnection.1.serviceId", "urn:upnp-org:serviceId:WANPPPConn2"},
          {P + "LANDevice.NumberOfEntries", "1"},
          {P + "LANDevice.0.LANEthernetLinkConfig.0.serviceId", "urn:upnp-org:serviceId:LANEthLink1"}},
         true},
        {"Layer3Forwarding listed before the devices", MakeDescription(Options(1, true, true, true)), true,
         {{P + "Layer3Forwarding.serviceId", "urn:upnp-org:serviceId:L3Forwarding1"},
          {P + "Layer3Forwarding.DefaultConnectionService", "WANDevice.WANConnectionDevice.0.WANPPPConnection.0"}},
         true},
        {"devices listed before the services", MakeDescription(Options(1, false, true, false)), true,
         {{P + "Layer3Forwarding.serviceId", "urn:upnp-org:serviceId:L3Forwarding1"}, {P + "LANDevice.NumberOfEntries", ""}},
         true},
        {"no WAN device", MakeDescription(Options(1, true, false, true)), true,
         {{P + "DeviceInfo.ProductName", "Kestrel 240"}, {P + "WANDevice.deviceId", ""},
          {P + "Layer3Forwarding.serviceId", ""}},
         true},
        {"a service of another version", MakeDescription(Options(1, true, true, true, "urn:schemas-upnp-org:service:DeviceInfo:2")),
         true, {{P + "DeviceInfo.serviceId", ""}, {P + "WANDevice.deviceId", "uuid:wan-0"}}, true},
        {"broken", "<root><device><deviceList>", true, {{P + "WANDevice.deviceId", ""}}, false},
        {"no root device", "<root><specVersion/></root>", true, {{P + "DeviceInfo.serviceId", ""}}, false},
        {"fetch failed", MakeDescription(), false, {{P + "DeviceInfo.serviceId", ""}}, false},
        {"oversized", Oversized(), true, {{P + "DeviceInfo.serviceId", ""}}, false},
        {"with a DTD", WithDeclaration("<!DOCTYPE root [<!ENTITY a \"aaaaaaaa\">]>\n"), true,
         {{P + "DeviceInfo.serviceId", ""}}, false},
    };
    // Every case gets a new GatewayTree, so file request counts and update modes never carry over
    // from one case to the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        GatewayTree tree;
        // This replaces the default description set by the GatewayTree constructor. The
        // description is only fetched when the tree is asked, so the replacement applies to the
        // first read.
        tree.gateway.SetDescription(c.sText, c.bFetchOk);
        const QMap<QString, QString> values = tree.client.GetAll(GatewayTree::ID);
        for (auto it = c.expected.constBegin(); it != c.expected.constEnd(); ++it) {
            // An empty expected value means the path must not exist at all; an existing path with
            // an empty value would fail this check.
            if (it.value().isEmpty())
                EXPECT_FALSE(values.contains(it.key())) << it.key().toStdString();
            else
                EXPECT_EQ(values.value(it.key()), it.value()) << it.key().toStdString();
        }
        // This second read exists only for the counts below: a kept description means no new
        // request.
        tree.client.GetAll(GatewayTree::ID);
        // Kept: one request in total and the package built once. Refused: fetched again at each
        // use, so two requests and per-use building.
        EXPECT_EQ(tree.gateway.FileRequests(), c.bKept ? 1 : 2);
        EXPECT_EQ(tree.pPackage->GetUpdateMode(), c.bKept ? UPDATEMODE_BUILD_ONCE : UPDATEMODE_BUILD_PER_USE);
    }
}

// The default description has one connection device. After the text changes, Refresh must read it
// again (the second file request) and rebuild every table, including the LAN one that did not
// change.
TEST(GatewayDescription, RefreshReadsItAnewAndReplacesThePackages)
{
    GatewayTree tree;
    EXPECT_EQ(tree.client.GetValue("CP0123ABCD.WANDevice.WANConnectionDevice.NumberOfEntries"), "1");
    tree.gateway.SetDescription(MakeDescription(Options(2, true, true, true)));
    tree.pPackage->Refresh();
    EXPECT_EQ(tree.client.GetValue("CP0123ABCD.WANDevice.WANConnectionDevice.NumberOfEntries"), "2");
    EXPECT_EQ(tree.client.GetValue("CP0123ABCD.LANDevice.NumberOfEntries"), "1") << "the LAN table is refilled";
    EXPECT_EQ(tree.gateway.FileRequests(), 2);
}

// The dot in the gateway ID would split the path, so it becomes '_'. The '/' is kept as it is.
// Adding the same gateway again returns the same package pointer.
TEST(GatewayDescription, ADeviceIDIsOnePathComponent)
{
    ScriptedGateway gateway("CP.01/23");
    CTuvoDcIGDDeviceFactory factory;
    EXPECT_EQ(factory.AddDevice(gateway)->GetID(), "CP_01/23");
    EXPECT_EQ(factory.AddDevice(gateway), factory.AddDevice(gateway)) << "a device added again keeps its package";
}

// Whatever the text, the reader either refuses it and makes nothing, or
// makes the packages of a description with a root device.
TEST(GatewayDescription, MutatedDescriptionsAreReadOrRefused)
{
    // Every round parses into this same package, so a refused text must also remove the children
    // that an earlier successful round created.
    ScriptedGateway gateway;
    CTuvoDcIGDInternetGatewayDevice package(gateway);
    tuvodc_test::AssertCapture asserts;
    // The mutations come from this fixed seed and the listed tokens, which include device and list
    // tags, a DOCTYPE and an entity reference, all applied to the two-device description.
    kestrel_test::Mutator mutate(20261218, kestrel_test::Mutator::tokens("<device>", "</device>", "<deviceList>",
                                                                         "<!DOCTYPE r>", "&amp;", "<serviceList>",
                                                                         "</service>", "\0"));
    const QByteArray seed = MakeDescription(Options(2, true, true, true)).toUtf8();
    int iRead = 0;
    for (int round = 0; round < 1500; ++round) {
        const bool bRead = package.GetBuilder().ParseDeviceDescription(QString::fromUtf8(mutate(seed)));
        iRead += bRead;
        if (!bRead) {
            for (const char *pszID : {"WANDevice", "DeviceInfo", "Layer3Forwarding"})
                EXPECT_FALSE(package.ChildPresent(pszID)) << "round " << round;
        }
    }
    // At least one mutated text must still be read, so the refusal checks cannot pass just because
    // every text was refused.
    EXPECT_GT(iRead, 0);
    EXPECT_EQ(asserts.Count(), 0) << asserts.Messages().join('\n').toStdString();
}
