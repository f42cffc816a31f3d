// The plug "KR240" against a simulated router on a real wire (the PC on kka
// 192.0.2.1, the router on kkb 192.0.2.2): the router is found over
// multicast, logged in through the tree, and its branch read through the
// core's request handler, as the diagnostic tool reads it.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TuvoDc/TuvoDcIGDSupport/tests/igd_test_support.h"
#include "TuvoDc/TuvoDcKR240Support/tuvodckr240plug.h"
#include "sim/router/mdap/mdaprouter.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

using igd_test::TreeClient;

namespace {

const QHostAddress kGroup(QStringLiteral("224.0.0.103"));
const QHostAddress kRouter(QStringLiteral("192.0.2.2"));
const QString kID = QStringLiteral("CP0123ABCD");
const QString P = QStringLiteral("KR240.CP0123ABCD.");

class KR240Router : public kestrel_test::TempRootTest
{
protected:
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kka", "kkb"}); }
    // The router's identity fixes the ID, the software release and the credentials that LogIn must
    // match.
    void SetUp() override
    {
        kestrel_test::TempRootTest::SetUp();
        MdapRouterSim::Identity id;
        id.antId = kID;
        id.antName = QStringLiteral("Kestrel 240");
        id.tpVersion = QStringLiteral("4.2.1.7");
        id.user = QStringLiteral("admin");
        id.password = QStringLiteral("s3cret");
        router = std::make_unique<MdapRouterSim>(id);
        ASSERT_TRUE(router->start(3235, kGroup, {kRouter}));
        plug = std::make_unique<CTuvoDcKR240Plug>();
        root.AddChild(*plug);
        client = std::make_unique<TreeClient>(root);
        plug->RequestDevice(kID);
        // Each test starts with the router found but not logged in.
        ASSERT_TRUE(kestrel_test::waitFor([&] { return plug->ChildPresent(kID); }, 15000)) << "the router is found";
    }
    void TearDown() override
    {
        client.reset();
        root.RemoveAllChildren();
        plug.reset();
        router.reset();
    }
    void LogIn(const QString &rsPassword = QStringLiteral("s3cret"))
    {
        EXPECT_TRUE(client->SetValue(P + "Authentication.UserInfo.UserName", "admin"));
        EXPECT_TRUE(client->SetValue(P + "Authentication.UserInfo.Password", rsPassword));
    }
    // Reaches the device through the builder's finder, which SetUp has already waited on for this
    // ID.
    CTuvoDcKR240Device &Device() { return *plug->GetBuilder().GetFinder().GetDevice(kID); }

    CTuvoDcDataNode root{QStringLiteral("Dc")};
    std::unique_ptr<MdapRouterSim> router;
    std::unique_ptr<CTuvoDcKR240Plug> plug;
    std::unique_ptr<TreeClient> client;
};

// Records the answers of device actions in one log.
class Recorder : public QObject, public CTuvoDcIGDDeviceClient, public CTuvoDcIGDSOAPClient
{
public:
    Recorder(QStringList &rLog, const QString &rsName) : m_rLog(rLog), m_sName(rsName) {}
    // For device actions, the log line ends in 1 when the text is non-empty and 0 when it is
    // empty.
    void ActionFinished(const bool bOk, const QString &rsText) override
    {
        m_rLog << m_sName + (bOk ? " ok " : " failed ") + QString::number(rsText.size() > 0);
    }
    void SOAPActionFinished(const CTuvoDcSOAPMessage &rResponse, bool bOk) override
    {
        // For SOAP actions, the log line ends in the response action's name and its argument names
        // joined by commas.
        m_rLog << m_sName + (bOk ? " ok " : " failed ") + rResponse.GetBody().GetAction().GetName() + " " +
                      QStringList(rResponse.GetBody().GetAction().GetArguments().keys()).join(',');
    }

private:
    QStringList &m_rLog;
    QString m_sName;
};

CTuvoDcSOAPMessage Request(const QString &rsService, const QString &rsAction)
{
    // Service type URNs follow the form "urn:schemas-upnp-org:service:<name>:1".
    return CTuvoDcSOAPMessage("urn:schemas-upnp-org:service:" + rsService + ":1", rsAction);
}

} // namespace

TEST_F(KR240Router, ALoginOpensTheBranchWithTheRoutersValues)
{
    // Before a login, the branch holds Authentication only, with Access unknown.
    QMap<QString, QString> values = client->GetAll("KR240." + kID);
    EXPECT_EQ(values.value(P + "Authentication.Access"), "UnknownAccess");
    for (const QString &sPath : values.keys())
        EXPECT_TRUE(sPath.startsWith(P + "Authentication.")) << "only Authentication: " << sPath.toStdString();

    // A wrong password sets Access to FALSE and builds no other package.
    LogIn("guess");
    EXPECT_EQ(client->GetValue(P + "Authentication.Access"), "FALSE");
    EXPECT_FALSE(client->GetAll("KR240." + kID).contains(P + "DeviceInfo.ProductName"));

    LogIn();
    values = client->GetAll("KR240." + kID);
    const QString c = P + "WANDevice.WANConnectionDevice.0.";
    const QMap<QString, QString> expected{
        {P + "Authentication.Access", "TRUE"},
        {P + "DeviceInfo.ProductName", "Kestrel 240"},
        {P + "DeviceInfo.SerialNumber", kID},
        {P + "DeviceInfo.SoftwareRelease", "4.2.1.7"},
        {P + "Layer3Forwarding.DefaultConnectionService", "WANDevice.WANConnectionDevice.0.WANPPPConnection.0"},
        {P + "Layer3Forwarding.ForwardingTable.NumberOfEntries", "2"},
        {P + "Layer3Forwarding.ForwardingTable.0.GatewayIPAddress", "203.0.113.1"},
        {P + "WANDevice.WANCommonInterfaceConfig.WANAccessType", "DSL"},
        {P + "WANDevice.WANCommonInterfaceConfig.DDDUpdated", "0"},
        {c + "deviceId", "uuid:" + kID + "-wcd1"},
        {c + "WANDSLLinkConfig.LinkStatus", "Up"},
        {c + "WANDSLLinkConfig.DownstreamMaxBitRate", "8128"},
        {c + "WANPPPConnection.0.ConnectionStatus", "Connected"},
        {c + "WANPPPConnection.0.ExternalIPAddress", "203.0.113.7"},
        {c + "WANPPPConnection.0.TransportService", "WANDevice.WANConnectionDevice.0.WANPPPTransport.0"},
        {c + "WANPPPConnection.0.ExternalDNSServer.1.ExternalDNSServer", "198.51.100.54"},
        {c + "WANPPPTransport.0.TransportedPPPConnection", "WANDevice.WANConnectionDevice.0.WANPPPConnection.0"},
        {c + "WANIPConnection.0.ConnectionType", "Unconfigured"},
        {P + "LANDevice.0.LANHostConfigManagement.LANDeviceIPAddress.0.LANDeviceIPAddress", "192.0.2.254"},
        {P + "LANDevice.0.LANEthernetLinkConfig.NumberOfEntries", "1"},
    };
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        EXPECT_EQ(values.value(it.key()), it.value()) << it.key().toStdString();

    // TotalBytesSent runs again at the first use after each request, so the second read must be
    // larger.
    const QString sCounter = P + "WANDevice.WANCommonInterfaceConfig.TotalBytesSent";
    const QMap<QString, QString> again = client->GetAll("KR240." + kID);
    EXPECT_LT(values.value(sCounter).toLongLong(), again.value(sCounter).toLongLong()) << "statistics move between polls";
}

TEST_F(KR240Router, AnEmptyDefaultConnectionTakesTheDescriptionsReference)
{
    // The gateway answers with an empty default connection. The value comes from the description's
    // reference, mapped to its path in the tree.
    router->gateway().setEmptyDefaultConnection(true);
    LogIn();
    EXPECT_EQ(client->GetValue(P + "Layer3Forwarding.DefaultConnectionService"),
              "WANDevice.WANConnectionDevice.0.WANPPPConnection.0");
}

TEST_F(KR240Router, AFaultOrAChangedDescriptionAffectsOnlyItsPart)
{
    // A fault on X_GetDeviceInfo leaves DeviceInfo out, while WANCommonInterfaceConfig still reads
    // normally.
    router->gateway().setFaultAction("X_GetDeviceInfo");
    LogIn();
    QMap<QString, QString> values = client->GetAll("KR240." + kID);
    EXPECT_FALSE(values.contains(P + "DeviceInfo.ProductName"));
    EXPECT_EQ(values.value(P + "WANDevice.WANCommonInterfaceConfig.WANAccessType"), "DSL");

    router->gateway().setFaultAction(QString());
    // The changed description sets DDDUpdated to 1. After Refresh, the second PPP connection
    // appears, and DeviceInfo is asked again now that the fault is gone.
    router->gateway().changeDescription();
    EXPECT_EQ(client->GetValue(P + "WANDevice.WANCommonInterfaceConfig.DDDUpdated"), "1");
    CTuvoDcDataElement *pPackage = nullptr;
    ASSERT_TRUE(plug->GetChild(kID, pPackage));
    pPackage->Refresh();  // as the repository trigger does
    values = client->GetAll("KR240." + kID);
    EXPECT_EQ(values.value(P + "WANDevice.WANConnectionDevice.0.WANPPPConnection.NumberOfEntries"), "2");
    EXPECT_EQ(values.value(P + "WANDevice.WANConnectionDevice.0.WANPPPConnection.1.Name"), "Internet 2");
    EXPECT_EQ(values.value(P + "DeviceInfo.ProductName"), "Kestrel 240") << "asked again after its fault";
}

TEST_F(KR240Router, ActionsRunFirstInFirstOutAndARefusedCallFailsAtOnce)
{
    LogIn();
    QStringList log;
    Recorder file(log, "file"), info(log, "info"), properties(log, "properties"), refused(log, "refused");
    Device().GetFile(file, "TUVO.xml");
    Device().InvokeAction(info, "/upnp/control/info/X_GetDeviceInfo", Request("DeviceInfo", "X_GetDeviceInfo"));
    Device().InvokeAction(properties, "/upnp/control/wancommon/X_GetCommonInterfaceProperties",
                          Request("WANCommonInterfaceConfig", "X_GetCommonInterfaceProperties"));
    // All three calls sit in the queue right after they are made, so none was answered while being
    // called.
    EXPECT_EQ(Device().GetImpl().GetQueueLength(), 3);
    // Answers arrive in call order: file, then info, then properties.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return log.size() == 3; }, 20000));
    EXPECT_EQ(log.value(0), "file ok 1");
    EXPECT_TRUE(log.value(1).startsWith("info ok X_GetDeviceInfoResponse NewASICVersion")) << log.value(1).toStdString();
    EXPECT_EQ(log.value(2), "properties ok X_GetCommonInterfacePropertiesResponse NewLayer1DownstreamMaxBitRate,"
                            "NewLayer1UpstreamMaxBitRate,NewWANAccessType")
        << "each answer is read into an empty message";

    // The router is busy with an action of its own: the call is refused and fails alone.
    CKestrelDev &rRouter = Device().GetImpl().GetRouter();
    // The router's own getInfo keeps it busy. A call made meanwhile must fail within 5 s, before
    // that getInfo finishes.
    QSignalSpy routerDone(&rRouter, &CKestrelDev::actionFinished);
    ASSERT_TRUE(rRouter.getInfo());
    Device().InvokeAction(refused, "/upnp/control/info/X_GetDeviceInfo", Request("DeviceInfo", "X_GetDeviceInfo"));
    ASSERT_TRUE(kestrel_test::waitFor([&] { return log.size() == 4; }, 5000));
    EXPECT_TRUE(log.value(3).startsWith("refused failed")) << log.value(3).toStdString();
    ASSERT_TRUE(kestrel_test::waitFor([&] { return routerDone.count() == 1; }, 10000));
    EXPECT_EQ(Device().GetImpl().GetQueueLength(), 0);
    // After the refusal, the queue is empty and the device stays ready. The next call succeeds.
    EXPECT_TRUE(Device().GetImpl().IsReady()) << "a refused call is no reason to search for the router";
    Device().InvokeAction(info, "/upnp/control/info/X_GetDeviceInfo", Request("DeviceInfo", "X_GetDeviceInfo"));
    ASSERT_TRUE(kestrel_test::waitFor([&] { return log.size() == 5; }, 10000));
    EXPECT_TRUE(log.value(4).startsWith("info ok"));
}

TEST_F(KR240Router, ASilentRouterIsRediscoveredAndAnswersAgain)
{
    LogIn();
    const QString sCounter = P + "WANDevice.WANCommonInterfaceConfig.TotalBytesSent";
    const qint64 iBefore = client->GetValue(sCounter).toLongLong();
    ASSERT_GT(iBefore, 0);
    // While the router is silent, one full read marks the device not ready.
    router->setSilent(true);
    client->GetAll("KR240." + kID);  // the first action runs into the reply time-out, the rest fail at once
    EXPECT_FALSE(Device().GetImpl().IsReady());
    router->setSilent(false);
    // Once it speaks again, it is found within 15 s. The authentication state is unknown again,
    // and a later read shows the counter grown and DeviceInfo present.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return Device().GetImpl().IsReady(); }, 15000));
    EXPECT_EQ(Device().GetAuthenticationState(), AUTHENTICATION_UNKNOWN) << "a login is answered anew";
    const QMap<QString, QString> values = client->GetAll("KR240." + kID);
    EXPECT_GT(values.value(sCounter).toLongLong(), iBefore);
    EXPECT_EQ(values.value(P + "DeviceInfo.ProductName"), "Kestrel 240");
}

TEST_F(KR240Router, AClientThatGoesBeforeItsAnswerIsNotAnswered)
{
    LogIn();
    QStringList log;
    auto pGone = std::make_unique<Recorder>(log, "gone");
    Recorder stays(log, "stays");
    // "gone" queues an action and a file request. "stays" queues one action after them.
    Device().InvokeAction(*pGone, "/upnp/control/info/X_GetDeviceInfo", Request("DeviceInfo", "X_GetDeviceInfo"));
    Device().GetFile(*pGone, "TUVO.xml");
    Device().InvokeAction(stays, "/upnp/control/info/X_GetDeviceInfo", Request("DeviceInfo", "X_GetDeviceInfo"));
    pGone.reset();  // as a package that a refresh deletes while its action waits
    // After the queue drains, only "stays" is in the log. Neither of the deleted client's two
    // entries was answered.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return Device().GetImpl().GetQueueLength() == 0; }, 20000));
    EXPECT_EQ(log.size(), 1);
    EXPECT_TRUE(log.value(0).startsWith("stays ok"));
}
