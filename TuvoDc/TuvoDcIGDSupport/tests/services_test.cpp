// The service packages over a scripted gateway: which actions run when,
// what they show, the path search, the login and the MIB request.
#include <gtest/gtest.h>

#include "TuvoDc/TuvoDcFramework/tests/tuvodc_test_support.h"
#include "TuvoDc/TuvoDcIGDSupport/tests/igd_tree.h"
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigddefs.h"

using namespace igd_test;

namespace {
// The default gateway ID followed by the dot that starts every path below the gateway.
const QString P = QStringLiteral("CP0123ABCD.");
}

// Two full reads of the gateway. Fact actions must run once in total, while statistics actions run
// at every read; the counter script makes this visible as "1000" on the first read and "2000" on
// the second.
TEST(IGDServices, FactsAreAskedOnceStatisticsAtEveryRequest)
{
    GatewayTree tree;
    const QMap<QString, QString> first = tree.client.GetAll(GatewayTree::ID);
    const QMap<QString, QString> second = tree.client.GetAll(GatewayTree::ID);
    for (const char *pszOnce : {"X_GetDeviceInfo", "X_GetCommonInterfaceProperties", "X_GetDSLLinkProperties",
                                "X_GetTransportProperties", "X_GetHostConfigProperties"})
        EXPECT_EQ(tree.gateway.Runs(pszOnce), 1) << pszOnce;
    // Connection device 0 has two PPP connections and each asks for its own properties, so the
    // count is 2 even though the facts are read only once.
    EXPECT_EQ(tree.gateway.Runs("X_GetPPPProperties"), 2) << "once for each of the two PPP connections";
    // Two PPP connections: each runs its own statistics at each of the two requests.
    EXPECT_EQ(tree.gateway.Runs("X_GetPPPStatistics"), 4);
    EXPECT_EQ(tree.gateway.Runs("X_GetCommonInterfaceStatistics"), 2);
    EXPECT_EQ(first.value(P + "WANDevice.WANCommonInterfaceConfig.TotalBytesSent"), "1000");
    EXPECT_EQ(second.value(P + "WANDevice.WANCommonInterfaceConfig.TotalBytesSent"), "2000");
    // "2000" means the LAN interface statistics also ran once per read, through the same counter
    // script.
    EXPECT_EQ(second.value(P + "LANDevice.0.LANEthernetLinkConfig.0.TotalBytesReceived"), "2000");
    EXPECT_EQ(second.value(P + "DeviceInfo.ProductName"), "Kestrel 240");

    // Packages whose extracters all succeeded once and cannot expire are built for good.
    for (const QString &sPath : {P + "DeviceInfo", P + "LANDevice.0.LANEthernetLinkConfig.0",
                                 P + "WANDevice.WANConnectionDevice.0.WANDSLLinkConfig"}) {
        auto *pPackage = dynamic_cast<CTuvoDcIGDPackage *>(tree.Find(sPath));
        ASSERT_NE(pPackage, nullptr) << sPath.toStdString();
        EXPECT_EQ(pPackage->GetBuilder().GetExtracterCount(), 0) << sPath.toStdString();
        EXPECT_EQ(pPackage->GetUpdateMode(), UPDATEMODE_BUILD_ONCE) << sPath.toStdString();
    }
    // Tables of expirable actions are read again at every request of a per-use package.
    EXPECT_EQ(second.value(P + "Layer3Forwarding.ForwardingTable.NumberOfEntries"), "3");
    EXPECT_EQ(second.value(P + "Layer3Forwarding.ForwardingTable.2.DestIPAddress"), "192.0.2.2");
    EXPECT_EQ(tree.gateway.Runs("X_GetGenericForwardingTableEntry"), 6);
    EXPECT_EQ(second.value(P + "WANDevice.WANConnectionDevice.0.WANPPPConnection.1.ExternalDNSServer.1.ExternalDNSServer"),
              "198.51.100.51");
}

// A reference becomes the path of the matching service, with its zero-based index among services
// of the same type: WANPPPConn2 of device 0 becomes WANPPPConnection.1. The default transport
// script points at WANPPPTrans1, which becomes WANPPPTransport.0.
TEST(IGDServices, ServiceReferencesBecomePaths)
{
    GatewayTree tree;
    tree.gateway.SetScript("GetDefaultConnectionService", [](int, const TuvoDcSOAPArgumentMap &, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("NewDefaultConnectionService",
                    CTuvoDcSOAPArgument("NewDefaultConnectionService",
                                        ConnectionReference(0, "urn:upnp-org:serviceId:WANPPPConn2")));
        return true;
    });
    const QMap<QString, QString> values = tree.client.GetAll(GatewayTree::ID);
    const QString sDevice = P + "WANDevice.WANConnectionDevice.0.";
    EXPECT_EQ(values.value(P + "Layer3Forwarding.DefaultConnectionService"),
              "WANDevice.WANConnectionDevice.0.WANPPPConnection.1");
    EXPECT_EQ(values.value(sDevice + "WANPPPConnection.0.TransportService"), "WANDevice.WANConnectionDevice.0.WANPPPTransport.0");
    EXPECT_EQ(values.value(sDevice + "WANPPPTransport.0.TransportedPPPConnection"),
              "WANDevice.WANConnectionDevice.0.WANPPPConnection.1");
}

// A reference resolves only if it names an existing device's UDN with the type
// "WANConnectionDevice:1", has exactly two comma-separated parts and names a known service ID.
// Every other reference gives "<unknown/>".
TEST(IGDServices, ReferenceSearchMissesLeaveThePathUnknown)
{
    struct Case { QString sReference; QString sPath; };
    const Case cases[] = {
        {ConnectionReference(1, "urn:upnp-org:serviceId:WANPPPConn2"), "WANDevice.WANConnectionDevice.1.WANPPPConnection.1"},
        {ConnectionReference(0, "urn:upnp-org:serviceId:WANIPConn1"), "WANDevice.WANConnectionDevice.0.WANIPConnection.0"},
        {ConnectionReference(1, "urn:upnp-org:serviceId:WANPPPTrans1"), "WANDevice.WANConnectionDevice.1.WANPPPTransport.0"},
        {ConnectionReference(2, "urn:upnp-org:serviceId:WANPPPConn1"), "<unknown/>"},  // no such device
        {ConnectionReference(0, "urn:upnp-org:serviceId:WANPPPConn9"), "<unknown/>"},  // no such service
        {"uuid:wcd-0:WANConnectionDevice:2,urn:upnp-org:serviceId:WANPPPConn1", "<unknown/>"},  // another type
        {"uuid:wcd-0:WANConnectionDevice:1", "<unknown/>"},                                   // one part
        {ConnectionReference(0, "urn:upnp-org:serviceId:WANPPPConn1") + ",x", "<unknown/>"},   // three parts
        {",,", "<unknown/>"},
    };
    ScriptedGateway gateway;
    CTuvoDcIGDInternetGatewayDevice package(gateway);
    ASSERT_TRUE(package.GetBuilder().ParseDeviceDescription(MakeDescription([] {
        Description o;
        o.iConnectionDevices = 2;
        return o;
    }())));
    CTuvoDcDataElement *pWAN = nullptr;
    ASSERT_TRUE(package.GetChild("WANDevice", pWAN));
    for (const Case &c : cases) {
        // Each case gets a fake command that answers only that case's reference, so the extracter
        // resolves exactly one reference per round.
        tuvodc_test::FakeCommand command(true, [&](int, const TuvoDcParameterMap &) {
            return TuvoDcParameterMap{{"NewDefaultConnectionService", c.sReference}};
        });
        CTuvoDcDataNode node("Layer3Forwarding");
        // The search runs below the WAN node of the parsed description; the value is written to a
        // separate Layer3Forwarding node.
        CTuvoDcIGDPathExtracter extracter(node, *static_cast<CTuvoDcDataNode *>(pWAN), command,
                                          "NewDefaultConnectionService", "DefaultConnectionService");
        extracter.Extract();
        EXPECT_EQ(extracter.GetPath(), c.sPath) << c.sReference.toStdString();
    }
}

// Run 1 fails, so the first read shows no ProductName. The second read asks again and succeeds.
// The third read does not ask at all, which is why the run count stops at 2.
TEST(IGDServices, AFailedOnceActionIsAskedAgainAtTheNextRequest)
{
    GatewayTree tree;
    tree.gateway.SetScript("X_GetDeviceInfo", [](int iRun, const TuvoDcSOAPArgumentMap &, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("NewProductName", CTuvoDcSOAPArgument("NewProductName", "Kestrel 240"));
        return iRun > 1;
    });
    EXPECT_FALSE(tree.client.GetAll(GatewayTree::ID).contains(P + "DeviceInfo.ProductName"));
    EXPECT_EQ(tree.client.GetValue(P + "DeviceInfo.ProductName"), "Kestrel 240");
    tree.client.GetAll(GatewayTree::ID);
    EXPECT_EQ(tree.gateway.Runs("X_GetDeviceInfo"), 2);
}

// Only a granted gateway has its description fetched. An unknown or denied state shows nothing
// beyond the Authentication subtree.
TEST(IGDAuthentication, AccessFollowsTheDeviceState)
{
    struct Case { int iState; QString sAccess; bool bDescriptionRead; };
    const Case cases[] = {{AUTHENTICATION_UNKNOWN, "UnknownAccess", false},
                          {AUTHENTICATION_GRANTED, "TRUE", true},
                          {AUTHENTICATION_DENIED, "FALSE", false}};
    for (const Case &c : cases) {
        GatewayTree tree(true, c.iState);
        const QMap<QString, QString> values = tree.client.GetAll(GatewayTree::ID);
        EXPECT_EQ(values.value(P + "Authentication.Access"), c.sAccess);
        EXPECT_EQ(tree.gateway.FileRequests(), c.bDescriptionRead ? 1 : 0);
        if (!c.bDescriptionRead) {
            for (const QString &sPath : values.keys())
                EXPECT_TRUE(sPath.startsWith(P + "Authentication.")) << sPath.toStdString();
        }
    }
}

// The user name is set once, and each password that is set starts a login with it, so both
// attempts use "admin". A wrong password gives access "FALSE" and hides DeviceInfo.
TEST(IGDAuthentication, LoginThroughTheTree)
{
    GatewayTree tree(true, AUTHENTICATION_UNKNOWN, "s3cret");
    EXPECT_TRUE(tree.client.SetValue(P + "Authentication.UserInfo.UserName", "admin"));
    EXPECT_TRUE(tree.client.SetValue(P + "Authentication.UserInfo.Password", "wrong"));
    EXPECT_EQ(tree.client.GetValue(P + "Authentication.Access"), "FALSE");
    EXPECT_FALSE(tree.client.GetAll(GatewayTree::ID).contains(P + "DeviceInfo.ProductName"));

    EXPECT_TRUE(tree.client.SetValue(P + "Authentication.UserInfo.Password", "s3cret"));
    EXPECT_EQ(tree.gateway.Logins(), (QStringList{"admin", "admin"}));
    // A raw Request with an empty Flatten prefix gives the same map as GetAll for the top element,
    // but keeps the text so it can be searched for the password.
    const QString sAnswer = tree.client.Request("<GetDataElement><DataElementID>CP0123ABCD</DataElementID>"
                                                "<DataNodeDepth>ALL_LEVELS</DataNodeDepth></GetDataElement>");
    const QMap<QString, QString> values = Flatten(sAnswer, "");
    EXPECT_EQ(values.value(P + "Authentication.Access"), "TRUE");
    EXPECT_EQ(values.value(P + "Authentication.UserInfo.UserName"), "admin");
    EXPECT_EQ(values.value(P + "DeviceInfo.ProductName"), "Kestrel 240");
    EXPECT_FALSE(sAnswer.contains("s3cret")) << "the password is never read back";
}

// Setting the community string only stores it. Setting the object name sends the request with both
// values, and the response fields echo what the script returned.
TEST(IGDServices, AClientStartsAMIBRequest)
{
    GatewayTree tree;
    const QString sNode = P + "DeviceInfo.GetMIBRequest.";
    EXPECT_TRUE(tree.client.SetValue(sNode + "CommunityString", "public"));
    EXPECT_EQ(tree.gateway.Runs("X_GetMIBRequest"), 0) << "only the object name starts the request";
    EXPECT_TRUE(tree.client.SetValue(sNode + "RequestObjectName", "1.3.6.1.2.1.1.1.0"));
    EXPECT_EQ(tree.gateway.Runs("X_GetMIBRequest"), 1);
    const TuvoDcSOAPArgumentMap sent = tree.gateway.LastArguments("X_GetMIBRequest");
    EXPECT_EQ(sent.value("NewCommunityString").GetValue(), "public");
    EXPECT_EQ(sent.value("NewRequestObjectName").GetValue(), "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(tree.client.GetValue(sNode + "ResponseObjectName"), "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(tree.client.GetValue(sNode + "ResponseErrorStatus"), "0");
}

// Setting RefreshTimeout starts the refresh. Because the script echoes the timeout as the entry
// count, "5" shows that the value reached the gateway and that the answer was written back.
TEST(IGDServices, APPPoEServiceRefreshIsStartedBySettingItsTimeout)
{
    GatewayTree tree;
    const QString sNode = P + "WANDevice.WANConnectionDevice.0.WANPPPTransport.0.PPPoEServiceRefresh.";
    EXPECT_TRUE(tree.client.SetValue(sNode + "RefreshTimeout", "5"));
    EXPECT_EQ(tree.gateway.LastArguments("X_GetPPPoEServiceRefresh").value("NewRefreshTimeout").GetValue(), "5");
    EXPECT_EQ(tree.client.GetValue(sNode + "ServiceNumberOfEntries"), "5");
}
