// The MDAP client against a scripted router on real multicast sockets: a
// namespace with a veth pair, the PC on kca 192.0.2.1, the router on kcb
// 192.0.2.2. Each test scripts the router's answers to the requests it sees.
#include "lib/net/mdap/mdapclient.h"

#include <QMetaEnum>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QUdpSocket>
#include <functional>
#include <gtest/gtest.h>

#include "lib/net/base64.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

namespace {

// The multicast group the router joins on kcb and sends every reply to, on port 3235; replies
// reach the client only through this group.
const QHostAddress kGroup(QStringLiteral("224.0.0.103"));
// The router's own address on kcb, used in read() to drop the router's own multicasts when it
// hears them again.
const QHostAddress kRouter(QStringLiteral("192.0.2.2"));
// The ANT-ID that request() puts into each request and reply() into each reply; the test for
// foreign replies swaps it out to check that the client filters on it.
const QString kAnt = QStringLiteral("CP0123ABCD");

// Appends the two-character checksum text: the upload test counts 2500 bytes plus their checksum
// as 2502. It is applied twice to a reply with content, once by content() to the content and once
// by read() to the whole datagram.
QByteArray withChecksum(const QByteArray &text)
{
    return text + CMdapHeader::checksumText(text);
}

// One request as the router parsed it. datagram keeps the raw bytes, including any RESEND-REPLY-
// prefix. method is taken after that prefix is removed. fields maps header names, in the case they
// were sent, to trimmed values. toHost is the sender's address:port, which reply() echoes so the
// client knows the reply is its own.
struct Seen {
    QByteArray datagram;
    QByteArray method;
    QMap<QByteArray, QByteArray> fields;
    QByteArray toHost;
    // Takes the SEQ-NR value up to its first space, so "3 DONE" gives 3; a missing field gives an
    // empty value and thus 0.
    int seq() const { return fields.value("SEQ-NR").split(' ').first().toInt(); }
};

// A router that hears the group on kcb only and answers as the test says.
class ScriptedRouter
{
public:
    // Returns the replies to send, each without its datagram checksum; the
    // reply's head ("REPLY-<method> MDAP/1.1", ANT-ID, TO-HOST) is added by reply().
    std::function<QList<QByteArray>(const Seen &)> script;
    // Every request heard on kcb, in arrival order and resends included; the tests count it to
    // prove how many datagrams the client sent.
    QList<Seen> seen;

    ScriptedRouter()
    {
        // Binds with shared and reusable flags so another socket can hold port 3235 in the same
        // namespace. It joins the group on kcb only, so it hears only what crossed the veth pair,
        // and its own replies leave by kcb.
        m_if = QNetworkInterface::interfaceFromName(QStringLiteral("kcb"));
        EXPECT_TRUE(m_socket.bind(QHostAddress::AnyIPv4, 3235, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        EXPECT_TRUE(m_socket.joinMulticastGroup(kGroup, m_if));
        m_socket.setMulticastInterface(m_if);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { read(); });
    }
    // A reply to the request: head, the given header lines, then content.
    static QByteArray reply(const Seen &s, const QByteArray &lines, const QByteArray &content = QByteArray())
    {
        QByteArray d = "REPLY-" + s.method + " MDAP/1.1\r\nANT-ID:" + kAnt.toLatin1() + "\r\nTO-HOST:" + s.toHost + "\r\n"
                       + lines;
        if (!content.isEmpty())
            d += "\r\n" + content;
        return d;
    }
    // Content with its content checksum.
    static QByteArray content(const QByteArray &text) { return withChecksum(text); }

private:
    void read()
    {
        // Drains every pending datagram so that requests arriving in a burst are each recorded and
        // answered in order.
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_socket.receiveDatagram();
            if (d.interfaceIndex() != uint(m_if.index()) || d.senderAddress() == kRouter)
                continue; // not on this router's wire, or its own
            QByteArray text = d.data();
            // Replies on the group, the router's own or anyone's, are not requests to answer.
            if (text.startsWith("REPLY-"))
                continue;
            Seen s;
            s.datagram = text;
            // Strips the 13 characters of "RESEND-REPLY-" so the method reads as the original,
            // while s.datagram keeps the prefix for the content-checksum test.
            if (text.startsWith("RESEND-REPLY-"))
                text = text.mid(13);
            // The header ends at the blank line. With no blank line, the whole datagram except its
            // two-character checksum is header. With content, the checksums lie after the blank
            // line and never reach the fields.
            const int end = text.indexOf("\r\n\r\n");
            // Splitting on '\n' leaves a '\r' on each line. trimmed() removes it from values, and
            // the method is cut at its first space, so "INFO MDAP/1.1\r" gives "INFO".
            const QList<QByteArray> lines = (end < 0 ? text.left(text.size() - 2) : text.left(end)).split('\n');
            s.method = lines.first().split(' ').first();
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                // Lines with no colon, or with a colon first, are skipped.
                if (colon > 0)
                    s.fields.insert(lines.at(i).left(colon), lines.at(i).mid(colon + 1).trimmed());
            }
            s.toHost = d.senderAddress().toString().toLatin1() + ':' + QByteArray::number(d.senderPort());
            seen << s;
            // With no script the router only records requests; one test relies on this to make the
            // client time out.
            if (!script)
                continue;
            // Each scripted reply gets its datagram checksum and goes to the group in list order,
            // so a stale segment listed first also arrives first.
            for (const QByteArray &r : script(s))
                m_socket.writeDatagram(withChecksum(r), kGroup, 3235);
        }
    }

    QUdpSocket m_socket;
    QNetworkInterface m_if;
};

// Version 11 unless told otherwise; every request is addressed to kAnt.
CMdapRequest request(int method, int version = 11)
{
    CMdapRequest r(method, version);
    r.setToAnt(kAnt);
    return r;
}

// The spies connect at construction, so an Outcome must exist before sendRequest. Signals emitted
// inside that call, such as a send failure warning, are then counted. Tests make a fresh Outcome
// in its own scope for each request so that every count starts at zero.
struct Outcome {
    explicit Outcome(CMdapClient &c)
        : finished(&c, &CMdapClient::requestFinished)
        , failed(&c, &CMdapClient::requestFailed)
        , aborted(&c, &CMdapClient::requestAborted)
        , warnings(&c, &CMdapClient::warning)
        , found(&c, &CMdapClient::deviceFound)
    {
    }
    // Ends on the first requestFinished or requestFailed. Warnings or an abort alone keep it
    // waiting until ms passes.
    bool wait(int ms = 8000)
    {
        return kestrel_test::waitFor([&] { return finished.count() + failed.count() > 0; }, ms);
    }
    // The third argument of the first requestFinished, which is the content text; it is empty when
    // nothing finished.
    QString text() const { return finished.isEmpty() ? QString() : finished.at(0).at(2).toString(); }
    QSignalSpy finished, failed, aborted, warnings, found;
};

class MdapClientNetns : public kestrel_test::TempRootTest
{
protected:
    // Runs once, before the suite's first test, for both ends of the veth pair.
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kca", "kcb"}); }
};

} // namespace

TEST_F(MdapClientNetns, InfoIsAnsweredAndSearchAnswersAreDevicesFound)
{
    ScriptedRouter router;
    // Searches get a reply with no content; every other request gets SEQ-NR 1 DONE with
    // checksummed content.
    router.script = [](const Seen &s) -> QList<QByteArray> {
        if (s.method == "ANT-SEARCH")
            return {ScriptedRouter::reply(s, "ANT-NAME:Kestrel\r\nMDAP-VERSION:1.2\r\n")};
        return {ScriptedRouter::reply(s, "SEQ-NR:1 DONE\r\n", ScriptedRouter::content("IP_MAIN:192.0.2.2\r\n"))};
    };
    CMdapClient client(11);
    Outcome out(client);
    ASSERT_TRUE(client.sendRequest(CMdapRequest(CMdapHeader::MethodAntSearch, 11)));
    EXPECT_FALSE(client.isBusy()) << "a search holds the client no longer than its send";
    ASSERT_TRUE(kestrel_test::waitFor([&] { return out.found.count() == 1; }));
    EXPECT_EQ(out.found.at(0).at(0).value<CMdapReply>().field(QStringLiteral("ANT-NAME")), QStringLiteral("Kestrel"));
    EXPECT_EQ(out.found.at(0).at(1).value<CIpInterface>().address(0).toString(), QStringLiteral("192.0.2.1"));

    ASSERT_TRUE(client.sendRequest(request(CMdapHeader::MethodInfo)));
    // While the INFO is outstanding, both another INFO and even a search are refused.
    EXPECT_FALSE(client.sendRequest(request(CMdapHeader::MethodInfo))) << "one request at a time";
    ASSERT_TRUE(client.sendRequest(CMdapRequest(CMdapHeader::MethodAntSearch, 11)) == false);
    ASSERT_TRUE(out.wait());
    // The client strips the two-character content checksum before reporting the text.
    EXPECT_EQ(out.text(), QStringLiteral("IP_MAIN:192.0.2.2\r\n")) << "content without its checksum";
    EXPECT_EQ(out.failed.count(), 0);
    EXPECT_EQ(out.warnings.count(), 0);
}

TEST_F(MdapClientNetns, SegmentedReplyIsFetchedSegmentBySegmentAndStaleSegmentsAreDropped)
{
    // The content is 2503 bytes plus a two-byte checksum, 2505 in all. Segment n is bytes
    // (n-1)*1000 up to n*1000, so segment 3 holds the last 505 bytes. It is the last because
    // 3*1000 >= 2505, while 2*1000 is not.
    const QByteArray whole = ScriptedRouter::content(QByteArray(2500, 'x') + "end");
    ScriptedRouter router;
    router.script = [&](const Seen &s) -> QList<QByteArray> {
        const int n = s.seq();
        const QByteArray part = whole.mid((n - 1) * 1000, 1000);
        const bool last = n * 1000 >= whole.size();
        QList<QByteArray> out;
        // Segment 1 arrives again before segment 2. Accepting it would repeat 1000 bytes in the
        // text or add a request.
        if (n == 2) // an old segment again first: must be dropped
            out << ScriptedRouter::reply(s, "SEQ-NR:1\r\n", whole.left(1000));
        out << ScriptedRouter::reply(s, "SEQ-NR:" + QByteArray::number(n) + (last ? " DONE" : "") + "\r\n", part);
        return out;
    };
    CMdapClient client(11);
    Outcome out(client);
    CMdapRequest r = request(CMdapHeader::MethodExecCli);
    r.setCliCommand(QStringLiteral("config list"));
    ASSERT_TRUE(client.sendRequest(r));
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.text(), QString::fromLatin1(QByteArray(2500, 'x') + "end"));
    // One request per segment; the stale segment triggers no extra one.
    ASSERT_EQ(router.seen.size(), 3);
    EXPECT_EQ(router.seen.at(1).fields.value("SEQ-NR"), QByteArray("2"));
    EXPECT_FALSE(router.seen.at(1).fields.contains("CLI-CMD")) << "later segments leave the command out";
    EXPECT_EQ(router.seen.at(2).seq(), 3);
}

TEST_F(MdapClientNetns, LostRequestsAreSentAgainAndSilenceEndsInReplyTimeout)
{
    ScriptedRouter router;
    int toDrop = 2;
    router.script = [&](const Seen &s) -> QList<QByteArray> {
        // Post-decrement: the first two requests go unanswered (2 then 1 > 0), and the third is
        // answered.
        if (toDrop-- > 0)
            return {};
        return {ScriptedRouter::reply(s, "SEQ-NR:1 DONE\r\n", ScriptedRouter::content("ok"))};
    };
    CMdapClient client(11);
    {
        Outcome out(client);
        ASSERT_TRUE(client.sendRequest(request(CMdapHeader::MethodInfo)));
        ASSERT_TRUE(out.wait());
        EXPECT_EQ(out.text(), QStringLiteral("ok"));
        ASSERT_EQ(out.warnings.count(), 2);
        // The warning's second argument counts resends; "2" is the second.
        EXPECT_EQ(out.warnings.at(1).at(0).value<CMdapClient::Warning>(), CMdapClient::ReplyTimeout);
        EXPECT_EQ(out.warnings.at(1).at(1).toString(), QStringLiteral("2"));
        EXPECT_EQ(router.seen.size(), 3);
        EXPECT_EQ(router.seen.at(2).datagram, router.seen.at(0).datagram) << "the same datagram again";
    }
    // The router now stays silent. The ten resends and the final time-out must all fit into the
    // 8000 ms wait.
    router.script = nullptr;
    Outcome out(client);
    ASSERT_TRUE(client.sendRequest(request(CMdapHeader::MethodInfo)));
    ASSERT_TRUE(out.wait(8000));
    EXPECT_EQ(out.warnings.count(), 10) << "INFO: ten resends, then the time-out";
    ASSERT_EQ(out.failed.count(), 1);
    EXPECT_EQ(out.failed.at(0).at(0).value<CMdapClient::Error>(), CMdapClient::RetriesExhausted);
    EXPECT_EQ(out.failed.at(0).at(1).toString(), QStringLiteral("ReplyTimeout"));
    EXPECT_EQ(out.aborted.count(), 0) << "a time-out ends silently";
}

TEST(CMdapClientState, IsTypedWithItsOldNumbers)
{
    // Checks at compile time that state() returns the enum and not a plain int. The key lookups
    // need the enum registered with the meta-object system.
    static_assert(std::is_same_v<decltype(std::declval<CMdapClient>().state()), CMdapClient::State>);
    const QMetaEnum e = QMetaEnum::fromType<CMdapClient::State>();
    const std::pair<int, const char *> cases[] = {{0, "Closed"}, {1, "Open"}, {2, "Running"}};
    for (const auto &c : cases)
        EXPECT_STREQ(e.valueToKey(c.first), c.second) << c.first;
    EXPECT_EQ(CMdapClient::warningName(CMdapClient::SendFailed), QStringLiteral("SendFailed"));
    // An integer that warningName has no name for yields "Unknown".
    EXPECT_EQ(CMdapClient::warningName(7), QStringLiteral("Unknown"));
}

TEST_F(MdapClientNetns, ASendThatFailsIsAWarningAtOnceAndTheRequestGoesOn)
{
    ScriptedRouter router;
    router.script = [](const Seen &s) -> QList<QByteArray> {
        // Searches stay unanswered, so no deviceFound signal interferes.
        if (s.method == "ANT-SEARCH")
            return {};
        return {ScriptedRouter::reply(s, "SEQ-NR:1 DONE\r\n", ScriptedRouter::content("ok"))};
    };
    CMdapClient client(11);
    Outcome out(client);
    {
        // Both ends of the pair are down only within this block; the wire is back once pc and wire
        // are destroyed.
        kestrel_test::LinkDown pc(QStringLiteral("kca")), wire(QStringLiteral("kcb"));
        ASSERT_TRUE(client.sendRequest(request(CMdapHeader::MethodAntSearch)));
        ASSERT_EQ(out.warnings.count(), 1) << "inside the call that sent it";
        EXPECT_EQ(out.warnings.at(0).at(0).value<CMdapClient::Warning>(), CMdapClient::SendFailed);
        // A search whose send failed leaves the client Open, as a search does not hold it.
        EXPECT_EQ(client.state(), CMdapClient::Open);

        ASSERT_TRUE(client.sendRequest(request(CMdapHeader::MethodInfo)));
        ASSERT_EQ(out.warnings.count(), 2);
        EXPECT_EQ(out.warnings.at(1).at(0).value<CMdapClient::Warning>(), CMdapClient::SendFailed);
        EXPECT_EQ(client.state(), CMdapClient::Running) << "the request goes on";
    }
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.failed.count(), 0);
    EXPECT_EQ(out.text(), QStringLiteral("ok")) << "a resend reached the router once the wire was back";
    EXPECT_EQ(client.state(), CMdapClient::Open);
}

TEST_F(MdapClientNetns, AbortedRequestsRestartThreeTimesAtMost)
{
    // A restart happens after each of the first three Aborted answers. With 3 aborts the fourth
    // datagram succeeds; with 4 it is aborted too and the request fails. Either way the router
    // sees four datagrams and the client emits three warnings. A new router is made each round, so
    // its socket is bound afresh.
    for (int aborts : {3, 4}) {
        ScriptedRouter router;
        int left = aborts;
        router.script = [&](const Seen &s) -> QList<QByteArray> {
            if (left-- > 0)
                return {ScriptedRouter::reply(s, "SEQ-NR:-2\r\n")};
            return {ScriptedRouter::reply(s, "SEQ-NR:1 DONE\r\n", ScriptedRouter::content("done"))};
        };
        CMdapClient client(11);
        Outcome out(client);
        CMdapRequest r = request(CMdapHeader::MethodExecCli);
        r.setCliCommand(QStringLiteral("config save"));
        ASSERT_TRUE(client.sendRequest(r));
        ASSERT_TRUE(out.wait());
        EXPECT_EQ(out.warnings.count(), 3) << aborts;
        EXPECT_EQ(out.warnings.at(0).at(0).value<CMdapClient::Warning>(), CMdapClient::DeviceAbortedRequest);
        if (aborts == 3) {
            EXPECT_EQ(out.text(), QStringLiteral("done"));
        } else {
            ASSERT_EQ(out.failed.count(), 1);
            EXPECT_EQ(out.failed.at(0).at(1).toString(), QStringLiteral("DeviceAbortedRequest"));
        }
        EXPECT_EQ(router.seen.size(), 4) << "each answer stops the reply timer: no resend in between";
    }
}

TEST_F(MdapClientNetns, AnAnswerAfterAbortedLeavesNoRestartForTheNextRequest)
{
    // The router says Aborted and then answers the same request after all;
    // it keeps silent to the first datagram of the next request.
    ScriptedRouter router;
    router.script = [&](const Seen &s) -> QList<QByteArray> {
        // The request just received is already counted, so case 1 is the first datagram of the
        // first request and case 2 the first of the second request.
        switch (router.seen.size()) {
        case 1:
            // Aborted, then the answer at once. The client must finish with "first" and drop any
            // restart the Aborted had scheduled.
            return {ScriptedRouter::reply(s, "SEQ-NR:-2\r\n"),
                    ScriptedRouter::reply(s, "SEQ-NR:1 DONE\r\n", ScriptedRouter::content("first"))};
        case 2: return {};
        default: return {ScriptedRouter::reply(s, "SEQ-NR:1 DONE\r\n", ScriptedRouter::content("second"))};
        }
    };
    CMdapClient client(11);
    CMdapRequest r = request(CMdapHeader::MethodExecCli);
    r.setCliCommand(QStringLiteral("config save"));
    {
        Outcome first(client);
        ASSERT_TRUE(client.sendRequest(r));
        ASSERT_TRUE(first.wait());
        EXPECT_EQ(first.text(), QStringLiteral("first"));
    }
    Outcome second(client);
    ASSERT_TRUE(client.sendRequest(r));
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.text(), QStringLiteral("second"));
    ASSERT_EQ(second.warnings.count(), 1);
    EXPECT_EQ(second.warnings.at(0).at(0).value<CMdapClient::Warning>(), CMdapClient::ReplyTimeout)
        << "the first request's Aborted must not restart the second";
    // Exactly one time-out and one resend. A leftover restart would have added a
    // DeviceAbortedRequest warning or an extra send.
    EXPECT_EQ(second.warnings.at(0).at(1).toString(), QStringLiteral("1"));
}

TEST_F(MdapClientNetns, WrongContentChecksumRestartsACommandAsResendOfItsReply)
{
    ScriptedRouter router;
    router.script = [&](const Seen &s) -> QList<QByteArray> {
        if (router.seen.size() == 1)
            return {ScriptedRouter::reply(s, "SEQ-NR:1 DONE\r\n", "saved00")};
        return {ScriptedRouter::reply(s, "SEQ-NR:1 DONE\r\n", ScriptedRouter::content("saved"))};
    };
    CMdapClient client(11);
    Outcome out(client);
    CMdapRequest r = request(CMdapHeader::MethodExecCli);
    r.setCliCommand(QStringLiteral("config save"));
    ASSERT_TRUE(client.sendRequest(r));
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.text(), QStringLiteral("saved"));
    ASSERT_EQ(out.warnings.count(), 1);
    EXPECT_EQ(out.warnings.at(0).at(0).value<CMdapClient::Warning>(), CMdapClient::WrongContentChecksum);
    ASSERT_EQ(router.seen.size(), 2);
    EXPECT_FALSE(router.seen.at(0).datagram.startsWith("RESEND-REPLY-"));
    EXPECT_TRUE(router.seen.at(1).datagram.startsWith("RESEND-REPLY-EXEC-CLI"));
}

TEST_F(MdapClientNetns, DeviceErrorsEndTheRequestWithoutAResend)
{
    struct Case {
        QByteArray seqNr;
        CMdapClient::Error error;
        QString text;
    } cases[] = {
        {"-1", CMdapClient::AuthenticationFailed, QString()},
        {"-3", CMdapClient::InvalidArgument, QStringLiteral("bogus cmd")},
        {"-4", CMdapClient::DeviceInternal, QStringLiteral("DeviceError")},
        {"-7", CMdapClient::FileOpenFailed, QString()},
        {"-10", CMdapClient::DeviceInternal, QStringLiteral("FileAccessError")},
        {"-12", CMdapClient::EncodeDecodeFailed, QStringLiteral("bogus cmd")},
        {"-13", CMdapClient::DeviceInternal, QStringLiteral("FeatureNotSupported")},
        {"-40", CMdapClient::UnknownDeviceError, QStringLiteral("UknownError")},
    };
    ScriptedRouter router;
    QByteArray answer;
    router.script = [&](const Seen &s) -> QList<QByteArray> { return {ScriptedRouter::reply(s, "SEQ-NR:" + answer + "\r\n")}; };
    CMdapClient client(11);
    for (const Case &c : cases) {
        answer = c.seqNr;
        // The same client serves every case; only the router's record is reset.
        router.seen.clear();
        Outcome out(client);
        CMdapRequest r = request(CMdapHeader::MethodExecCli);
        r.setCliCommand(QStringLiteral("bogus cmd"));
        ASSERT_TRUE(client.sendRequest(r));
        ASSERT_TRUE(out.wait()) << c.seqNr.constData();
        ASSERT_EQ(out.failed.count(), 1) << c.seqNr.constData();
        EXPECT_EQ(out.failed.at(0).at(0).value<CMdapClient::Error>(), c.error) << c.seqNr.constData();
        EXPECT_EQ(out.failed.at(0).at(1).toString(), c.text) << c.seqNr.constData();
        EXPECT_EQ(out.aborted.count(), 1) << "a device error ends by abort";
        // The always-false predicate just runs the event loop for 700 ms, so a late resend would
        // still be recorded.
        kestrel_test::waitFor([] { return false; }, 700);
        EXPECT_EQ(router.seen.size(), 1) << c.seqNr.constData() << ": the command ran once";
    }
}

TEST_F(MdapClientNetns, RepliesForOthersAndDamagedRepliesAreIgnored)
{
    ScriptedRouter router;
    router.script = [&](const Seen &s) -> QList<QByteArray> {
        Seen other = s;
        // Same host but another port, so TO-HOST does not match the client.
        other.toHost = "192.0.2.1:1";
        Seen foreignAnt = s;
        QByteArray forOtherAnt = ScriptedRouter::reply(foreignAnt, "SEQ-NR:1 DONE\r\n", ScriptedRouter::content("no"));
        forOtherAnt.replace("ANT-ID:" + kAnt.toLatin1(), "ANT-ID:SOMEONE");
        // Four replies are sent: one for another port, one for another ANT-ID, one whose header is
        // garbage but whose datagram checksum read() makes right, and then the real reply. Only
        // "mine" may finish the request.
        return {ScriptedRouter::reply(other, "SEQ-NR:1 DONE\r\n", ScriptedRouter::content("other host")),
                forOtherAnt,
                "REPLY-INFO MDAP/1.1\r\ngarbage",
                ScriptedRouter::reply(s, "SEQ-NR:1 DONE\r\n", ScriptedRouter::content("mine"))};
    };
    CMdapClient client(11);
    Outcome out(client);
    ASSERT_TRUE(client.sendRequest(request(CMdapHeader::MethodInfo)));
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.text(), QStringLiteral("mine"));
}

TEST_F(MdapClientNetns, Base64ContentIsDecodedAndBadBase64Fails)
{
    // The length is given because the text starts with a zero byte; without it the array would be
    // empty.
    const QByteArray file("\x00\x01\xfe\xff" "binary", 10);
    ScriptedRouter router;
    QByteArray body = file.toBase64();
    // body is captured by reference, so replacing it below changes what the second request
    // receives.
    router.script = [&](const Seen &s) -> QList<QByteArray> {
        return {ScriptedRouter::reply(s, "ENC-BASE64:1\r\nSEQ-NR:1 DONE\r\n", ScriptedRouter::content(body))};
    };
    CMdapClient client(12);
    {
        Outcome out(client);
        CMdapRequest r = request(CMdapHeader::MethodDownloadFile, 11);
        r.setFileName(QStringLiteral("user.ini"));
        r.setBase64(true);
        ASSERT_TRUE(client.sendRequest(r));
        ASSERT_TRUE(out.wait());
        ASSERT_EQ(out.finished.count(), 1);
        EXPECT_TRUE(out.finished.at(0).at(2).toString().isEmpty());
        // With Base64 the text argument stays empty, and the decoded bytes come as the fourth
        // argument.
        EXPECT_EQ(out.finished.at(0).at(3).toByteArray(), file);
    }
    body = "?not base64?";
    Outcome out(client);
    CMdapRequest r = request(CMdapHeader::MethodDownloadFile, 11);
    r.setFileName(QStringLiteral("user.ini"));
    r.setBase64(true);
    ASSERT_TRUE(client.sendRequest(r));
    ASSERT_TRUE(out.wait());
    ASSERT_EQ(out.failed.count(), 1);
    EXPECT_EQ(out.failed.at(0).at(0).value<CMdapClient::Error>(), CMdapClient::EncodeDecodeFailed);
}

TEST_F(MdapClientNetns, UploadContentTravelsInChunksWithProgress)
{
    ScriptedRouter router;
    QByteArray received;
    router.script = [&](const Seen &s) -> QList<QByteArray> {
        const int split = s.datagram.indexOf("\r\n\r\n");
        // Takes the bytes after the blank line, minus the 4 separator bytes and the 2-byte
        // datagram checksum.
        received += s.datagram.mid(split + 4, s.datagram.size() - split - 6);
        const bool last = s.fields.value("SEQ-NR").contains("DONE");
        // Each chunk is acknowledged with its own SEQ-NR, adding DONE when the client marked it
        // last.
        return {ScriptedRouter::reply(s, "SEQ-NR:" + QByteArray::number(s.seq()) + (last ? " DONE" : "") + "\r\n")};
    };
    CMdapClient client(11);
    Outcome out(client);
    QSignalSpy progress(&client, &CMdapClient::requestProgress);
    CMdapRequest r = request(CMdapHeader::MethodUploadFile);
    const QString text(2500, QLatin1Char('u'));
    r.setUploadFile(QStringLiteral("user.ini"), text);
    ASSERT_TRUE(client.sendRequest(r));
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.finished.count(), 1);
    EXPECT_EQ(router.seen.size(), 3);
    // The uploaded text travels with its content checksum appended.
    EXPECT_EQ(received, withChecksum(text.toLatin1()));
    ASSERT_GE(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(0).toInt(), 1016);
    // The total of 2502 is the 2500 characters plus their two-character checksum.
    EXPECT_EQ(progress.at(0).at(1).toInt(), 2502);
}
