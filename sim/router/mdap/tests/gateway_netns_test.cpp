// The simulated router as a gateway, asked by a router device over a real
// wire: the PC on kga 192.0.2.1, the router on kgb 198.51.100.1. Long
// requests travel in several segments, so fields that only the first segment
// carries must reach the action.
#include <QDomDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "lib/business/kestreldev.h"
#include "sim/router/mdap/mdaprouter.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

namespace {

// The multicast group the router joins, and its address on kgb. SetUp passes that address as
// onlyOn, so the router listens only there.
const QHostAddress kGroup(QStringLiteral("224.0.0.103"));
const QHostAddress kRouter(QStringLiteral("198.51.100.1"));

// ok is true only when exactly one actionFinished arrived. text is that signal's answer, the
// failure's message, or empty after a timeout.
struct Outcome {
    bool ok = false;
    QString text;
};

class Gateway : public kestrel_test::TempRootTest
{
protected:
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kga", "kgb"}); }
    // Before each test: a router requiring admin/s3cret on kgb only, and a device with the same
    // name, id and version. The device must log in first, and a failed start or log-in stops the
    // test.
    void SetUp() override
    {
        kestrel_test::TempRootTest::SetUp();
        MdapRouterSim::Identity id;
        id.antId = QStringLiteral("CP0123ABCD");
        id.antName = QStringLiteral("Kestrel 240");
        id.tpVersion = QStringLiteral("4.2.1.7");
        id.user = QStringLiteral("admin");
        id.password = QStringLiteral("s3cret");
        router = std::make_unique<MdapRouterSim>(id);
        ASSERT_TRUE(router->start(3235, kGroup, {kRouter}));
        dev = std::make_unique<CKestrelDev>(id.antName, id.antId, true);
        dev->setInfoValue(QStringLiteral("_TPVERSION"), id.tpVersion);
        ASSERT_TRUE(run([&] { return dev->authenticate(QStringLiteral("admin"), QStringLiteral("s3cret")); }).ok);
    }

    // The spies are attached before start() so that a signal emitted during it is still counted. A
    // false start returns not-ok without waiting, and otherwise it waits up to 15 s for either
    // signal. failed.value(0).value(2) gives an empty string when nothing failed.
    template <typename Start>
    Outcome run(Start start)
    {
        QSignalSpy finished(dev.get(), &CKestrelDev::actionFinished);
        QSignalSpy failed(dev.get(), &CKestrelDev::actionFailed);
        Outcome o;
        if (!start())
            return o;
        kestrel_test::waitFor([&] { return finished.count() + failed.count() > 0; }, 15000);
        o.ok = finished.count() == 1;
        o.text = o.ok ? finished.at(0).at(1).toString() : failed.value(0).value(2).toString();
        return o;
    }

    // Builds the SOAP envelope, with %1 (the action) used for both element tags and %2 giving the
    // service URN "urn:schemas-upnp-org:service:%2:1".
    static QString request(const QString &action, const QString &service, const QString &arguments = QString())
    {
        return QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:%1 "
                              "xmlns:u=\"urn:schemas-upnp-org:service:%2:1\">%3</u:%1></s:Body></s:Envelope>")
            .arg(action, service, arguments);
    }

    // Posts to "<controlUrl>/<action>". The default service "X" suits actions whose answer does
    // not depend on it.
    Outcome soap(const QString &controlUrl, const QString &action, const QString &service = QStringLiteral("X"),
                 const QString &arguments = QString())
    {
        return run([&] { return dev->invokeSoap(controlUrl + QLatin1Char('/') + action, request(action, service, arguments)); });
    }

    // The text of the first element of that name in a SOAP answer.
    static QString value(const QString &answer, const QString &name)
    {
        // Parse errors are ignored, so a missing or unparsable element gives an empty string.
        QDomDocument d;
        d.setContent(answer);
        return d.elementsByTagName(name).item(0).toElement().text();
    }

    std::unique_ptr<MdapRouterSim> router;
    std::unique_ptr<CKestrelDev> dev;
};

} // namespace

// Builds exactly 2500 characters of numbered lines. With its 2-byte checksum that is 2502 bytes,
// or three 1016-byte segments, which must all be stored under the one FILE-NAME of segment 1 and
// then read back unchanged.
TEST_F(Gateway, ALongUploadIsStoredUnderItsNameAndReadBack)
{
    QString text;
    while (text.size() < 2500)
        text += QStringLiteral("line %1 of a configuration\r\n").arg(text.size());
    text.truncate(2500);
    ASSERT_TRUE(run([&] { return dev->uploadFile(QStringLiteral("user.ini"), text); }).ok);
    EXPECT_EQ(router->file(QStringLiteral("user.ini")), text.toLatin1()) << "three segments, one name";
    const Outcome back = run([&] { return dev->downloadFile(QStringLiteral("user.ini")); });
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.text, text);
}

TEST_F(Gateway, ASoapBodyInTwoSegmentsKeepsItsAction)
{
    // The 1200-character name pushes the body past one segment, so SOAPACTION arrives only with
    // segment 1 and must still select the action. The name is expected echoed back.
    const QString longName = QString(1200, QLatin1Char('n'));
    const Outcome o = soap(QStringLiteral("/upnp/control/info"), QStringLiteral("X_GetMIBRequest"),
                           QStringLiteral("DeviceInfo"),
                           QStringLiteral("<NewCommunityString>public</NewCommunityString><NewRequestObjectName>") +
                               longName + QStringLiteral("</NewRequestObjectName>"));
    ASSERT_TRUE(o.ok) << qPrintable(o.text);
    EXPECT_EQ(value(o.text, QStringLiteral("ResponseObjectName")), longName);
    EXPECT_EQ(value(o.text, QStringLiteral("ResponseErrorStatus")), QStringLiteral("0"));
}

TEST_F(Gateway, TheDescriptionListsEveryServiceOnce)
{
    const Outcome o = run([&] { return dev->getHttp(QStringLiteral("TUVO.xml")); });
    ASSERT_TRUE(o.ok);
    QDomDocument d;
    ASSERT_TRUE(d.setContent(o.text));
    QStringList types;
    const QDomNodeList list = d.elementsByTagName(QStringLiteral("serviceType"));
    for (int i = 0; i < list.count(); ++i)
        types << list.item(i).toElement().text().section(QLatin1Char(':'), 3, 3);
    EXPECT_EQ(types, (QStringList{"DeviceInfo", "Layer3Forwarding", "LANHostConfigManagement", "LANEthernetLinkConfig",
                                  "WANCommonInterfaceConfig", "WANDSLLinkConfig", "WANPPPConnection", "WANIPConnection",
                                  "WANPPPTransport"}));
}

// Every (control URL, action) pair the gateway lists must produce "<action>Response".
TEST_F(Gateway, EveryActionIsAnsweredAndUnknownOnesGetFault501)
{
    for (const auto &a : router->gateway().actions()) {
        const Outcome o = soap(a.first, a.second);
        ASSERT_TRUE(o.ok) << qPrintable(a.second);
        EXPECT_TRUE(o.text.contains(a.second + QStringLiteral("Response"))) << qPrintable(a.second);
    }
    struct Case { QString url; QString action; };
    // A known action at the wrong URL, an unknown URL, and an action from another service each
    // come back as a SOAP fault 501 with faultcode s:Client. The MDAP exchange itself still
    // succeeds, so o.ok holds.
    for (const Case &c : {Case{"/upnp/control/info", "GetStatusInfo"}, Case{"/upnp/control/nowhere", "X_GetDeviceInfo"},
                          Case{"/upnp/control/wanppp", "X_GetDeviceInfo"}}) {
        const Outcome o = soap(c.url, c.action);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(value(o.text, QStringLiteral("errorCode")), QStringLiteral("501")) << qPrintable(c.url + c.action);
        EXPECT_EQ(value(o.text, QStringLiteral("faultcode")), QStringLiteral("s:Client"));
    }
}

TEST_F(Gateway, TablesAreReadByIndexAndCountersMove)
{
    const QString dns = QStringLiteral("<NewExternalDNSServerIndex>%1</NewExternalDNSServerIndex>");
    const Outcome first = soap(QStringLiteral("/upnp/control/wanppp"), QStringLiteral("X_GetExternalDNSServer"),
                               QStringLiteral("WANPPPConnection"), dns.arg(1));
    EXPECT_EQ(value(first.text, QStringLiteral("NewExternalDNSServer")), QStringLiteral("198.51.100.54"));
    EXPECT_EQ(value(first.text, QStringLiteral("NewExternalDNSServerNumberOfEntries")), QStringLiteral("2"));
    const Outcome beyond = soap(QStringLiteral("/upnp/control/wanppp"), QStringLiteral("X_GetExternalDNSServer"),
                                QStringLiteral("WANPPPConnection"), dns.arg(2));
    EXPECT_FALSE(beyond.text.contains(QStringLiteral("<NewExternalDNSServer>")));

    const QString url = QStringLiteral("/upnp/control/wancommon");
    const QString a = value(soap(url, QStringLiteral("X_GetCommonInterfaceStatistics")).text, "NewTotalBytesSent");
    const QString b = value(soap(url, QStringLiteral("X_GetCommonInterfaceStatistics")).text, "NewTotalBytesSent");
    // Two polls in a row: the second must report strictly more bytes sent.
    EXPECT_LT(a.toLongLong(), b.toLongLong());
}

TEST_F(Gateway, SwitchesChangeWhatTheGatewayAnswers)
{
    IgdGatewaySim &g = router->gateway();
    const QString l3f = QStringLiteral("/upnp/control/l3f");
    // The default connection starts as the PPP one. setEmptyDefaultConnection makes the same
    // action answer an empty value.
    EXPECT_TRUE(value(soap(l3f, QStringLiteral("GetDefaultConnectionService")).text, "NewDefaultConnectionService")
                    .endsWith(QStringLiteral(":WANConnectionDevice:1,urn:upnp-org:serviceId:WANPPPConn1")));
    g.setEmptyDefaultConnection(true);
    EXPECT_TRUE(soap(l3f, QStringLiteral("GetDefaultConnectionService"))
                    .text.contains(QStringLiteral("<NewDefaultConnectionService></NewDefaultConnectionService>")));

    g.setFaultAction(QStringLiteral("X_GetDeviceInfo"));
    EXPECT_EQ(value(soap(QStringLiteral("/upnp/control/info"), QStringLiteral("X_GetDeviceInfo")).text, "errorCode"), "501");
    g.setFaultAction(QString());

    const QString common = QStringLiteral("/upnp/control/wancommon");
    EXPECT_EQ(value(soap(common, QStringLiteral("X_GetCommonInterfaceStatistics")).text, "NewDDDUpdated"), "0");
    // NewDDDUpdated turns 1 once the description changes. It returns to 0 after TUVO.xml has been
    // fetched, and that description now names WANPPPConnection twice.
    ASSERT_TRUE(router->control(QStringLiteral("description change")));
    EXPECT_EQ(value(soap(common, QStringLiteral("X_GetCommonInterfaceStatistics")).text, "NewDDDUpdated"), "1");
    const Outcome description = run([&] { return dev->getHttp(QStringLiteral("TUVO.xml")); });
    EXPECT_EQ(description.text.count(QStringLiteral("service:WANPPPConnection:1")), 2);
    EXPECT_EQ(value(soap(common, QStringLiteral("X_GetCommonInterfaceStatistics")).text, "NewDDDUpdated"), "0")
        << "the changed description was fetched";

    // The control input's line and connection show in the statistics, which every poll asks.
    ASSERT_TRUE(router->control(QStringLiteral("link Down")));
    ASSERT_TRUE(router->control(QStringLiteral("connection Connecting")));
    EXPECT_EQ(value(soap(common, QStringLiteral("X_GetCommonInterfaceStatistics")).text, "NewPhysicalLinkStatus"), "Down");
    EXPECT_EQ(value(soap(QStringLiteral("/upnp/control/wanppp"), QStringLiteral("X_GetPPPStatistics")).text,
                    "NewConnectionStatus"),
              "Connecting");

    // With a broken description, the page fetched as TUVO.xml must fail to parse as XML.
    g.setBrokenDescription(true);
    QDomDocument d;
    EXPECT_FALSE(d.setContent(run([&] { return dev->getHttp(QStringLiteral("TUVO.xml")); }).text));
}

TEST_F(Gateway, ControlSetsTheStatusFigures)
{
    const QString common = QStringLiteral("/upnp/control/wancommon");
    ASSERT_TRUE(router->control(QStringLiteral("maxrate 640000 8000000")));
    const QString props = soap(common, QStringLiteral("GetCommonLinkProperties")).text;
    EXPECT_EQ(value(props, "NewLayer1UpstreamMaxBitRate"), "640000");
    EXPECT_EQ(value(props, "NewLayer1DownstreamMaxBitRate"), "8000000");

    // Uptime is set to 90061 s and must read back within the next 60 s.
    ASSERT_TRUE(router->control(QStringLiteral("uptime 90061")));
    const qint64 uptime = value(soap(QStringLiteral("/upnp/control/wanppp"), QStringLiteral("GetStatusInfo"),
                                     QStringLiteral("WANPPPConnection")).text,
                                "NewUptime")
                              .toLongLong();
    EXPECT_GE(uptime, 90061);
    EXPECT_LT(uptime, 90061 + 60);

    // A steady rate: no counter falls, and between polls it grows by the rate.
    const qint64 before =
        value(soap(common, QStringLiteral("X_GetCommonInterfaceStatistics")).text, "NewTotalBytesSent").toLongLong();
    // The counter never falls between before and a. With rate 0, two later polls must report the
    // same total.
    ASSERT_TRUE(router->control(QStringLiteral("rate 0")));
    const qint64 a =
        value(soap(common, QStringLiteral("X_GetCommonInterfaceStatistics")).text, "NewTotalBytesSent").toLongLong();
    const qint64 b =
        value(soap(common, QStringLiteral("X_GetCommonInterfaceStatistics")).text, "NewTotalBytesSent").toLongLong();
    EXPECT_GE(a, before);
    EXPECT_EQ(a, b) << "no traffic, no change";

    const QString l3f = QStringLiteral("/upnp/control/l3f");
    ASSERT_TRUE(router->control(QStringLiteral("wan ip")));
    EXPECT_TRUE(value(soap(l3f, QStringLiteral("GetDefaultConnectionService")).text, "NewDefaultConnectionService")
                    .endsWith(QStringLiteral("urn:upnp-org:serviceId:WANIPConn1")));
    ASSERT_TRUE(router->control(QStringLiteral("wan ppp")));
    EXPECT_TRUE(value(soap(l3f, QStringLiteral("GetDefaultConnectionService")).text, "NewDefaultConnectionService")
                    .endsWith(QStringLiteral("urn:upnp-org:serviceId:WANPPPConn1")));

    // Each line is either malformed or has a wrong value or count, and control() must refuse it.
    for (const char *bad : {"rate -5", "rate x", "maxrate 1", "uptime", "wan atm"})
        EXPECT_FALSE(router->control(QString::fromLatin1(bad))) << bad;
}
