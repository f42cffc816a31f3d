// The simulated router on a real wire: the PC side (the library's UDP servers
// and MDAP datagrams) on kra 192.0.2.1, the router on krb 198.51.100.1, the
// two ends of one veth pair in one namespace.
#include "sim/router/mdap/mdaprouter.h"

#include <QProcess>
#include <gtest/gtest.h>

#include "lib/net/comnet/udpserver.h"
#include "lib/net/mdap/mdapreply.h"
#include "lib/net/mdap/mdaprequest.h"
#include "lib/netcfg/ipmonitor.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

namespace {

// Multicast group the PC sends MDAP requests to; both sides use it with port 3235.
const QHostAddress kGroup(QStringLiteral("224.0.0.103"));
const QHostAddress kPc(QStringLiteral("192.0.2.1"));
const QHostAddress kRouter(QStringLiteral("198.51.100.1"));

// The PC side: a transmit server on any port and a receive server on the
// group's port, as the MDAP client keeps them.
class Pc : public kestrel_test::TempRootTest
{
protected:
    // Runs once for the whole suite, before any test opens a socket, and covers both ends of the
    // veth pair.
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kra", "krb"}); }

    void SetUp() override
    {
        // The router answers from this same host, so the receive server must accept the host's own
        // datagrams or no reply would ever arrive.
        rx.setReceiveOwn(true);
        rx.open(false);
        tx.open(false);
        // The interface carrying kPc. exchange() sends on it, and the filter below keeps only
        // replies that arrive on it.
        pcInterface = *CIpMonitor::hostInfo().findInterfaceByAddress(kPc);
        QObject::connect(&rx, qOverload<const CIpInterface &, const CIpAddress &, quint16, const QByteArray &>(
                                  &CUdpServer::readyRead),
                         [this](const CIpInterface &i, const CIpAddress &, quint16, const QByteArray &d) {
                             const CMdapReply r(d);
                             // A reply is ours when it names this socket on the interface it came in on.
                             if (r.isValid() && i.index() == pcInterface.index()
                                 && r.toHostAddress() == kPc.toString() && r.toHostPort() == tx.port(pcInterface))
                                 replies.push_back(r);
                         });
    }

    // Sends one request for segment n to the group's port 3235 and returns every matching reply
    // collected. It waits up to 3000 ms for the first reply, then 100 ms more, so a second answer
    // would also be counted.
    std::vector<CMdapReply> exchange(CMdapRequest &request, int n = 1)
    {
        replies.clear();
        const QByteArray dgram = request.datagram(false, n);
        EXPECT_GT(tx.writeDatagram(dgram.constData(), dgram.size(), 3235, pcInterface), 0);
        kestrel_test::waitFor([&] { return !replies.empty(); }, 3000);
        // The predicate never holds, so this only lets events run for 100 ms; duplicate or late
        // replies land in replies before the caller checks the count.
        kestrel_test::waitFor([] { return false; }, 100);
        return replies;
    }

    // tx binds port 0, so the system picks the port. A reply counts only if its TO-HOST names that
    // port.
    CMulticastServer rx{3235, kGroup, nullptr, "mdap-rx"};
    CMulticastServer tx{0, kGroup, nullptr, "mdap-tx"};
    CIpInterface pcInterface;
    std::vector<CMdapReply> replies;
};

// The password defaults to empty. Tests pass one when they need the router to check credentials.
MdapRouterSim::Identity identity(const QString &password = QString())
{
    MdapRouterSim::Identity id;
    id.antId = QStringLiteral("CP0123ABCD");
    id.antName = QStringLiteral("Office router");
    id.user = QStringLiteral("admin");
    id.password = password;
    return id;
}

} // namespace

TEST_F(Pc, AntSearchIsAnsweredOnTheInterfaceItWasAsked)
{
    MdapRouterSim router(identity());
    // Only kRouter is given, so the router listens on krb alone and never sees what the PC's own
    // interface loops back.
    ASSERT_TRUE(router.start(3235, kGroup, {kRouter}));
    CMdapRequest search(CMdapHeader::MethodAntSearch, 11);
    const auto got = exchange(search);
    ASSERT_EQ(got.size(), 1u) << "one router, one answer";
    const CMdapReply &r = got.front();
    EXPECT_EQ(r.method(), CMdapHeader::MethodAntSearch);
    EXPECT_EQ(r.version(), 11);
    EXPECT_EQ(r.antId(), QStringLiteral("CP0123ABCD"));
    EXPECT_EQ(r.field(QStringLiteral("ANT-NAME")), QStringLiteral("Office router"));
    EXPECT_EQ(r.field(QStringLiteral("MDAP-VERSION")), QStringLiteral("1.2"));
    EXPECT_EQ(r.sequenceNumber(), 0);
    // The host's looped copy of the request stays on kra, so the router counts exactly the one
    // request that crossed the veth pair.
    EXPECT_EQ(router.requestsSeen(), 1) << "the host's own looped copy is not on the router's wire";
}

TEST_F(Pc, InfoNeedsTheRightCredentialsAndCarriesTheInformationLines)
{
    MdapRouterSim router(identity(QStringLiteral("s3cret")));
    router.setInfo({{QStringLiteral("ANT-NAME"), QStringLiteral("Office router")},
                    {QStringLiteral("IP_MAIN"), QStringLiteral("198.51.100.1")},
                    {QStringLiteral("IPMASK_MAIN"), QStringLiteral("255.255.255.0")}});
    ASSERT_TRUE(router.start(3235, kGroup, {kRouter}));

    CMdapRequest wrong(CMdapHeader::MethodInfo, 12);
    wrong.setToAnt(QStringLiteral("CP0123ABCD"));
    wrong.setCredentials(QStringLiteral("admin"), QStringLiteral("guess"));
    auto got = exchange(wrong);
    ASSERT_EQ(got.size(), 1u);
    // Wrong credentials still get a reply, carrying UnAuthorized, rather than silence.
    EXPECT_EQ(got.front().deviceError(), CMdapHeader::UnAuthorized);

    CMdapRequest right(CMdapHeader::MethodInfo, 12);
    right.setToAnt(QStringLiteral("CP0123ABCD"));
    right.setCredentials(QStringLiteral("admin"), QStringLiteral("s3cret"));
    got = exchange(right);
    ASSERT_EQ(got.size(), 1u);
    const CMdapReply &r = got.front();
    EXPECT_EQ(r.deviceError(), CMdapHeader::NoError);
    EXPECT_TRUE(r.isLastSegment());
    const QByteArray content = r.content();
    ASSERT_GE(content.size(), 2);
    // The content ends with two checksum characters computed over everything before them.
    EXPECT_EQ(content.right(2), CMdapHeader::checksumText(content.left(content.size() - 2)));
    EXPECT_TRUE(content.contains("IP_MAIN:198.51.100.1\r\n"));

    CMdapRequest other(CMdapHeader::MethodInfo, 12);
    other.setToAnt(QStringLiteral("CP9999ZZZZ"));
    // No reply comes for another ANT-ID, so exchange waits its full 3100 ms and returns empty.
    EXPECT_TRUE(exchange(other).empty()) << "a request for another router is not answered";
}

TEST_F(Pc, LongInfoComesInSegmentsUntilDone)
{
    MdapRouterSim router(identity());
    QList<QPair<QString, QString>> lines;
    // Each line is "KEYi:" plus 30 'v' and CRLF. That is 37 bytes for i below 10 and 38 above,
    // about 2270 bytes in all, which gives segments of 1016, 1016 and the rest.
    for (int i = 0; i < 60; ++i)
        lines.append({QStringLiteral("KEY%1").arg(i), QString(30, QLatin1Char('v'))});
    router.setInfo(lines);
    ASSERT_TRUE(router.start(3235, kGroup, {kRouter}));
    CMdapRequest info(CMdapHeader::MethodInfo, 11);
    info.setToAnt(QStringLiteral("CP0123ABCD"));
    QByteArray joined;
    int n = 1;
    // Asks for segments 1, 2, … in turn. Each reply must carry the number asked for; the ASSERT_LT
    // stops the loop if a last segment never comes.
    for (;; ++n) {
        const auto got = exchange(info, n);
        ASSERT_EQ(got.size(), 1u) << "segment " << n;
        EXPECT_EQ(got.front().sequenceNumber(), n);
        joined += got.front().content();
        if (got.front().isLastSegment())
            break;
        ASSERT_LT(n, 10);
    }
    EXPECT_EQ(n, 3) << "60 lines of about 39 characters in chunks of 1016";
    EXPECT_TRUE(joined.startsWith("KEY0:"));
    // The checksum covers the joined content as a whole, not each segment.
    EXPECT_EQ(joined.right(2), CMdapHeader::checksumText(joined.left(joined.size() - 2)));
}

TEST_F(Pc, TheProgramAnswersAsAChildProcess)
{
    QProcess sim;
    sim.setProgram(kestrel_test::binDir() + QStringLiteral("/kestrel-sim-router-mdap"));
    sim.setArguments({QStringLiteral("--ant-id"), QStringLiteral("CP7777AAAA"), QStringLiteral("--on"),
                      kRouter.toString()});
    sim.start();
    // Waits until the child writes to stdout, so the search is not sent before it listens. On
    // timeout, the child's stderr is printed.
    ASSERT_TRUE(sim.waitForReadyRead(5000)) << qPrintable(sim.readAllStandardError());
    CMdapRequest search(CMdapHeader::MethodAntSearch, 11);
    const auto got = exchange(search);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().antId(), QStringLiteral("CP7777AAAA"));
    // The child is terminated and waited for so it does not outlive the test.
    sim.terminate();
    sim.waitForFinished(3000);
}

TEST_F(Pc, TheControlInputChangesLoginLineConnectionAndSilence)
{
    MdapRouterSim router(identity(QStringLiteral("s3cret")));
    ASSERT_TRUE(router.start(3235, kGroup, {kRouter}));
    CMdapRequest info(CMdapHeader::MethodInfo, 12);
    info.setToAnt(QStringLiteral("CP0123ABCD"));
    auto got = exchange(info);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().deviceError(), CMdapHeader::UnAuthorized);
    // With login off, the same request without credentials now gets NoError.
    ASSERT_TRUE(router.control(QStringLiteral("login off")));
    got = exchange(info);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().deviceError(), CMdapHeader::NoError);

    // Builds an EXEC-SOAP request whose SOAPAction is the service's UPnP URN, then "#" and the
    // action. Returns the first reply's content, or an empty string if nothing answered.
    const auto soap = [&](const QString &action, const QString &service = QStringLiteral("WANCommonInterfaceConfig")) {
        CMdapRequest request(CMdapHeader::MethodExecSoap, 12);
        request.setToAnt(QStringLiteral("CP0123ABCD"));
        request.setSoapAction(QStringLiteral("urn:schemas-upnp-org:service:") + service + QStringLiteral(":1#") + action,
                              QStringLiteral("<s:Envelope/>"));
        const auto replies = exchange(request);
        return replies.empty() ? QString() : replies.front().content();
    };
    EXPECT_TRUE(soap("GetCommonLinkProperties").contains("<NewPhysicalLinkStatus>Up</NewPhysicalLinkStatus>"));
    ASSERT_TRUE(router.control(QStringLiteral("link Down")));
    EXPECT_TRUE(soap("GetCommonLinkProperties").contains("<NewPhysicalLinkStatus>Down</NewPhysicalLinkStatus>"));
    ASSERT_TRUE(router.control(QStringLiteral("connection Connecting")));
    EXPECT_TRUE(soap("GetStatusInfo", "WANPPPConnection").contains("<NewConnectionStatus>Connecting</NewConnectionStatus>"));

    // Unknown values, unknown commands and the empty string are all refused with false.
    for (const char *bad : {"link Sideways", "login maybe", "reboot now", ""})
        EXPECT_FALSE(router.control(QString::fromLatin1(bad))) << bad;
    // While silence is on, requests get no reply at all; turning it off brings answers back.
    ASSERT_TRUE(router.control(QStringLiteral("silence on")));
    EXPECT_TRUE(exchange(info).empty());
    ASSERT_TRUE(router.control(QStringLiteral("silence off")));
    EXPECT_EQ(exchange(info).size(), 1u);
}
