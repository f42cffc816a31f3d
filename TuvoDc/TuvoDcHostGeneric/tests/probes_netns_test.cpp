// The network probes against real peers in a namespace: the PC on hpa
// 192.0.2.1, peers on hpb 192.0.2.2. The echo through the IP layer, HTTP
// against `php -S`, DNS against dnsmasq and a scripted responder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "TuvoDc/TuvoDcHostWintel/tuvodcdnsmessage.h"
#include "TuvoDc/TuvoDcHostWintel/tuvodchostprobes.h"
#include "tests/support/mutate.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

namespace {
using Inputs = QList<QPair<QString, QString>>;

// Sets the inputs (DestIPAddress last, as a client does) and waits for the run.
TuvoDcParameterMap Probe(CTuvoDcCommand &rCommand, const Inputs &rInputs)
{
    // Set only by this call's connection, and read by the wait below; it lives on this call's
    // stack frame.
    bool bDone = false;
    // Connecting before the inputs are set and StartExecution is called means a run that finishes
    // inside StartExecution still sets bDone.
    const auto connection = QObject::connect(&rCommand, &CTuvoDcCommand::ExecuteFinished, [&bDone] { bDone = true; });
    for (const auto &rInput : rInputs)
        rCommand.SetParameter(rInput.first, rInput.second, DIRECTION_INPUT);
    rCommand.StartExecution();
    // The wait gives up after 30 s, but the function still goes on to read the results, so a
    // timeout shows up as a failed expectation and not as a hang.
    EXPECT_TRUE(kestrel_test::waitFor([&bDone] { return bDone; }, 30000));
    // This disconnect is required: the lambda refers to this call's bDone, so without it a later
    // run of the same command would write to a variable that no longer exists.
    QObject::disconnect(connection);
    // The run is expected to succeed even for rows whose answer is FALSE or empty; a failed probe
    // shows only in the result values.
    EXPECT_TRUE(rCommand.GetExecutionResult());
    return rCommand.GetResults();
}

class ProbesNetns : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"hpa", "hpb"}); }
};

class ChildPeer
{
public:
    ChildPeer(const QString &rsProgram, const QStringList &rArgs)
    {
        // Merging the channels lets the dnsmasq test print both stdout and stderr through a single
        // readAll when the server never answers.
        m_Process.setProcessChannelMode(QProcess::MergedChannels);
        m_Process.start(rsProgram, rArgs);
        EXPECT_TRUE(m_Process.waitForStarted(10000)) << rsProgram.toStdString();
    }
    ~ChildPeer()
    {
        // Asks the child to stop, allows it 10 s, then kills it and waits another 5 s, so a peer
        // does not outlive its test.
        m_Process.terminate();
        if (!m_Process.waitForFinished(10000))
            m_Process.kill();
        m_Process.waitForFinished(5000);
    }
    // Waits until a TCP port answers.
    static bool Listening(quint16 iPort)
    {
        // Each attempt uses a fresh socket with a 200 ms connect, and attempts repeat for up to 20
        // s; the port is always probed on the peer 192.0.2.2.
        return kestrel_test::waitFor([iPort] {
            QTcpSocket s;
            s.connectToHost(QHostAddress("192.0.2.2"), iPort);
            return s.waitForConnected(200);
        }, 20000);
    }
    QProcess m_Process;
};
} // namespace

TEST_F(ProbesNetns, EchoIsTrueOnlyForAnAnswerFromTheAddressAsked)
{
    CTuvoDcCommandICMPEcho echo;
    // Only the reachable peer gives TRUE. Each of these gives FALSE: an unused address with a 300
    // ms timeout, a non-numeric or empty timeout, an empty destination, a destination that is not
    // an address, and a three-part destination.
    const struct {
        const char *pszTimeout;
        const char *pszDest;
        const char *pszReply;
    } cases[] = {{"3000", "192.0.2.2", "TRUE"}, {"300", "192.0.2.99", "FALSE"}, {"abc", "192.0.2.2", "FALSE"},
                 {"", "192.0.2.2", "FALSE"},    {"300", "", "FALSE"},           {"300", "not an address", "FALSE"},
                 {"300", "192.0.2", "FALSE"}};
    // All rows share one command object, so each row must overwrite both inputs that an earlier
    // row left set.
    for (const auto &c : cases)
        EXPECT_EQ(Probe(echo, {{"EchoTimeout", c.pszTimeout}, {"DestIPAddress", c.pszDest}}).value("EchoReply"),
                  c.pszReply)
            << c.pszTimeout << " " << c.pszDest;
}

TEST_F(ProbesNetns, HttpHeadGivesTheStatusOfARealServer)
{
    QTemporaryDir root;
    // The document root holds only index.html, so "/" is expected to give 200 and "/missing.html"
    // 404.
    QFile index(root.filePath("index.html"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("<html>ok</html>");
    index.close();
    ChildPeer php("php", {"-S", "192.0.2.2:8080", "-t", root.path()});
    // The PHP server may not accept connections right after it starts, so the probe runs only once
    // port 8080 answers.
    ASSERT_TRUE(ChildPeer::Listening(8080));
    CTuvoDcCommandHTTPRequest http;
    const auto run = [&http](const char *pszPort, const char *pszUri, const char *pszHost) {
        return Probe(http, {{"DestPort", pszPort}, {"RequestURI", pszUri}, {"RequestTimeout", "3000"},
                            {"RequestHost", pszHost}, {"DestIPAddress", "192.0.2.2"}})
            .value("HTTPReplyStatus");
    };
    EXPECT_EQ(run("8080", "/", "www.example.test"), "200");
    EXPECT_EQ(run("8080", "/missing.html", "www.example.test"), "404");
    // An unanswered probe gives an empty status and not an error code; the same holds for an empty
    // RequestHost and a non-numeric DestPort below.
    EXPECT_EQ(run("8081", "/", "www.example.test"), ""); // closed port
    EXPECT_EQ(run("8080", "/", ""), "");
    EXPECT_EQ(run("port", "/", "www.example.test"), "");
}

TEST_F(ProbesNetns, HttpTextsThatWouldAddHeaderLinesSendNothing)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress("192.0.2.2"), 8082));
    int iConnections = 0;
    QByteArray received;
    // Every accepted connection is counted, and the bytes from all of them are appended to the
    // same buffer.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *pSocket = server.nextPendingConnection()) {
            ++iConnections;
            QObject::connect(pSocket, &QTcpSocket::readyRead, [pSocket, &received] {
                received += pSocket->readAll();
                // The probe ends its lines with a bare "\n", as the expected text below shows, so
                // a request is complete once it ends in "\n\n".
                if (received.endsWith("\n\n"))
                    pSocket->write("HTTP/1.1 204 No Content\r\n\r\n");
            });
        }
    });
    CTuvoDcCommandHTTPRequest http;
    const auto run = [&http](const QString &rsUri, const QString &rsHost) {
        return Probe(http, {{"DestPort", "8082"}, {"RequestURI", rsUri}, {"RequestTimeout", "3000"},
                            {"RequestHost", rsHost}, {"DestIPAddress", "192.0.2.2"}})
            .value("HTTPReplyStatus");
    };
    // A CR/LF in the URI or an LF in the host could add a header line; such a request must be
    // refused before it connects.
    EXPECT_EQ(run("/a\r\nX-Injected: 1", "h"), "");
    EXPECT_EQ(run("/", "h\nX-Injected: 1"), "");
    // Zero connections shows that the two refused requests never reached TCP, not merely that
    // their replies went unread.
    EXPECT_EQ(iConnections, 0);
    EXPECT_EQ(run("/page?q=1", "host.example.test"), "204");
    // The exact request: HEAD, HTTP/1.0, a fixed User-Agent line, then the Host line and the blank
    // line.
    EXPECT_EQ(received, "HEAD /page?q=1 HTTP/1.0\nUser-Agent: Mozilla/4.0\nHost: host.example.test\n\n");
}

TEST(HttpReply, StatusIsTheSecondFieldAsANumber)
{
    // The first field is not checked: leading blanks and a tab separator are accepted, and "junk
    // 12x" gives "12". So the status is taken from the leading digits of the second field, and no
    // digits give "".
    const struct {
        const char *pszReply;
        const char *pszStatus;
    } cases[] = {{"HTTP/1.0 200 OK\r\n", "200"}, {"HTTP/1.1 301 Moved", "301"}, {"  HTTP/1.1\t404", "404"},
                 {"HTTP/1.1 abc", ""},           {"HTTP/1.1", ""},             {"", ""},
                 {"junk 12x", "12"}};
    for (const auto &c : cases)
        EXPECT_EQ(CTuvoDcCommandHTTPRequest::StatusFromReply(c.pszReply), c.pszStatus) << c.pszReply;
}

TEST_F(ProbesNetns, DnsAgainstDnsmasq)
{
    QTemporaryDir dir;
    // dnsmasq listens only on the peer at port 5353. It reads no config, resolv or hosts files,
    // answers names under .test from its own data alone, and maps one name to 192.0.2.77.
    ChildPeer dnsmasq("dnsmasq", {"--no-daemon", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                                  "--bind-interfaces", "--listen-address=192.0.2.2", "--port=5353", "--user=root",
                                  "--group=root", "--pid-file=" + dir.filePath("pid"), "--local=/test/",
                                  "--address=/router.example.test/192.0.2.77"});
    CTuvoDcCommandDNSQuery dns;
    // The default DestPort is 53 before any input is set; the runs below override it with 5353.
    EXPECT_EQ(dns.GetParameter("DestPort", DIRECTION_INPUT), "53");
    const auto run = [&dns](const char *pszDomain) {
        return Probe(dns, {{"DestPort", "5353"}, {"Domain", pszDomain}, {"QueryTimeout", "2000"},
                           {"DestIPAddress", "192.0.2.2"}});
    };
    TuvoDcParameterMap answer;
    // dnsmasq may start answering only after a delay, so the first query is retried until it
    // succeeds, for up to 20 s; on failure its output is printed.
    ASSERT_TRUE(kestrel_test::waitFor([&] {
        answer = run("router.example.test");
        return answer.value("DNSAnswerCode") == "0";
    }, 20000)) << dnsmasq.m_Process.readAll().toStdString();
    EXPECT_EQ(answer.value("AnswerIPAddress"), "192.0.2.77");
    answer = run("missing.example.test");
    // Code 3 is the standard DNS name-error code; with it, no address is reported.
    EXPECT_EQ(answer.value("DNSAnswerCode"), "3");
    EXPECT_EQ(answer.value("AnswerIPAddress"), "");
    answer = run("");
    // An empty domain gives neither a code nor an address.
    EXPECT_EQ(answer.value("DNSAnswerCode"), "");
    EXPECT_EQ(answer.value("AnswerIPAddress"), "");
}

namespace {
// Answers each query on 192.0.2.2:5300 with a scripted datagram (or none),
// from the given socket.
class ScriptedResponder
{
public:
    ScriptedResponder()
    {
        // m_Listen receives the queries at the asked address. m_Other is bound to the PC's own
        // address, so a reply sent from it comes from a source the probe did not query.
        EXPECT_TRUE(m_Listen.bind(QHostAddress("192.0.2.2"), 5300));
        EXPECT_TRUE(m_Other.bind(QHostAddress("192.0.2.1"), 5300));
        QObject::connect(&m_Listen, &QUdpSocket::readyRead, [this] {
            while (m_Listen.hasPendingDatagrams()) {
                const QNetworkDatagram query = m_Listen.receiveDatagram();
                // Every query is recorded, even when m_Answer is empty and no reply is sent.
                m_Queries << query.data();
                if (!m_Answer)
                    continue;
                // The reply goes back to the sender's address and port, so only its source address
                // differs between the two sockets.
                const QByteArray reply = m_Answer(query.data());
                (m_bFromOther ? m_Other : m_Listen).writeDatagram(reply, query.senderAddress(), quint16(query.senderPort()));
            }
        });
    }
    // It is given the raw query and returns the raw reply; when empty, the query goes unanswered.
    std::function<QByteArray(const QByteArray &)> m_Answer;
    bool m_bFromOther = false;
    QList<QByteArray> m_Queries;

private:
    QUdpSocket m_Listen, m_Other;
};

// Builds a 12-byte DNS header from six 16-bit big-endian fields, with the last two counts fixed at
// zero; for example, iId 10 becomes the bytes 00 0a.
QByteArray Header(quint16 iId, quint16 iFlags, quint16 iQuestions, quint16 iAnswers)
{
    QByteArray h;
    for (quint16 v : {iId, iFlags, iQuestions, iAnswers, quint16(0), quint16(0)}) {
        h.append(char(v >> 8));
        h.append(char(v & 0xFF));
    }
    return h;
}

// A reply to the query: its header and question echoed, then the records.
QByteArray Reply(const QByteArray &rQuery, quint16 iAnswers, const QByteArray &rRecords, quint16 iId = 10)
{
    // mid(12) drops the query's own header and keeps its question, so the reply carries the same
    // question. The default ID of 10 matches the probe's query; the "wrong id" row uses 11 and
    // gets no result.
    return Header(iId, 0x8180, 1, iAnswers) + rQuery.mid(12) + rRecords;
}

const QByteArray kCname = QByteArray::fromHex("c00c000500010000012c0006") + QByteArray("\x03www\xc0\x10", 6);
const QByteArray kARecord = QByteArray::fromHex("c00c000100010000012c0004c0000263"); // 192.0.2.99
} // namespace

TEST_F(ProbesNetns, DnsAnswersAreCheckedAndReadWithinTheirBytes)
{
    ScriptedResponder responder;
    CTuvoDcCommandDNSQuery dns;
    const auto run = [&dns](const QString &rsDomain) {
        return Probe(dns, {{"DestPort", "5300"}, {"Domain", rsDomain}, {"QueryTimeout", "1500"},
                           {"DestIPAddress", "192.0.2.2"}});
    };
    struct Case {
        const char *pszName;
        std::function<QByteArray(const QByteArray &)> answer;
        bool bFromOther;
        const char *pszCode;
        const char *pszAddress;
    };
    // With a CNAME only, the code is 0 and the address is 0.0.0.0. A reply from the wrong source,
    // with the wrong ID, with a truncated record or with a 7-byte header gives nothing. An answer
    // count of 9 with only one record still reads that record.
    const Case cases[] = {
        {"cname then address", [](const QByteArray &q) { return Reply(q, 2, kCname + kARecord); }, false, "0", "192.0.2.99"},
        {"cname only", [](const QByteArray &q) { return Reply(q, 1, kCname); }, false, "0", "0.0.0.0"},
        {"wrong id", [](const QByteArray &q) { return Reply(q, 1, kARecord, 11); }, false, "", ""},
        {"wrong source", [](const QByteArray &q) { return Reply(q, 1, kARecord); }, true, "", ""},
        {"truncated record", [](const QByteArray &q) { return Reply(q, 1, kARecord.left(14)); }, false, "", ""},
        {"count beyond the bytes", [](const QByteArray &q) { return Reply(q, 9, kARecord); }, false, "0", "192.0.2.99"},
        {"header only", [](const QByteArray &) { return Header(10, 0x8180, 1, 1).left(7); }, false, "", ""},
        {"name error", [](const QByteArray &q) { return Header(10, 0x8183, 1, 0) + q.mid(12); }, false, "3", ""},
        {"pointer loop", [](const QByteArray &q) {
             return Reply(q, 1, QByteArray::fromHex("c00c") + kARecord.mid(2)); }, false, "0", "192.0.2.99"},
        {"label loop without end", [](const QByteArray &q) { return Reply(q, 1, QByteArray(40, '\x3f')); }, false, "", ""},
        {"no answer", nullptr, false, "", ""},
    };
    // The responder's script is switched between rows; each row runs a fresh query against the
    // same command object.
    for (const Case &c : cases) {
        responder.m_Answer = c.answer;
        responder.m_bFromOther = c.bFromOther;
        // The "no answer" row ends only when the 1500 ms QueryTimeout runs out, and it leaves both
        // results empty.
        const TuvoDcParameterMap result = run("www.example.test");
        EXPECT_EQ(result.value("DNSAnswerCode"), c.pszCode) << c.pszName;
        EXPECT_EQ(result.value("AnswerIPAddress"), c.pszAddress) << c.pszName;
    }
    // The query's exact bytes.
    ASSERT_FALSE(responder.m_Queries.isEmpty());
    EXPECT_EQ(responder.m_Queries.last().toHex(),
              QByteArray("000a0100000100000000000003777777076578616d706c65047465737400" "00010001"));
    EXPECT_EQ(responder.m_Queries.last().size(), QString("www.example.test").size() + 18);

    // A label over 63 bytes or a name over 482 characters sends nothing.
    const int iQueries = int(responder.m_Queries.size());
    // The first name has a 64-byte label. The second is nine 61-character parts, 549 characters in
    // all, which is over the 482-character limit.
    for (const QString &rsDomain : {QString(64, 'a') + ".test", (QString(60, 'b') + '.').repeated(9)}) {
        const TuvoDcParameterMap result = run(rsDomain);
        EXPECT_EQ(result.value("DNSAnswerCode"), "");
        EXPECT_EQ(result.value("AnswerIPAddress"), "");
    }
    // An unchanged count shows that neither name put a datagram on the wire.
    EXPECT_EQ(responder.m_Queries.size(), iQueries);
}

TEST(DnsMessage, TypesAndQueryLimits)
{
    EXPECT_EQ(TuvoDcDns::TypeFromText("A"), 1);
    // The recognized spellings are given in mixed case here; "AAAA" in capitals is not among them
    // and yields 255, not 28.
    EXPECT_EQ(TuvoDcDns::TypeFromText("Aaaa"), 28);
    EXPECT_EQ(TuvoDcDns::TypeFromText("Mx"), 15);
    EXPECT_EQ(TuvoDcDns::TypeFromText("Srv"), 33);
    EXPECT_EQ(TuvoDcDns::TypeFromText("Cnam"), 5);
    EXPECT_EQ(TuvoDcDns::TypeFromText("Ptr"), 12);
    EXPECT_EQ(TuvoDcDns::TypeFromText("Txt"), 16);
    EXPECT_EQ(TuvoDcDns::TypeFromText("AAAA"), 255);
    // A single 63-byte label is the longest allowed, giving 12 + 65 + 4 = 81 bytes; a 64-byte
    // label makes MakeQuery return an empty array.
    EXPECT_EQ(TuvoDcDns::MakeQuery(QString(63, 'a'), 1).size(), 63 + 18);
    EXPECT_TRUE(TuvoDcDns::MakeQuery(QString(64, 'a'), 1).isEmpty());
    // Eight 60-character parts plus "de" make 482 characters, which is accepted; one more
    // character makes the query empty.
    EXPECT_EQ(TuvoDcDns::MakeQuery((QString(59, 'c') + '.').repeated(8) + "de", 1).size(), 482 + 18);
    EXPECT_TRUE(TuvoDcDns::MakeQuery((QString(59, 'c') + '.').repeated(8) + "def", 1).isEmpty());
    // A trailing dot is ignored, so both spellings encode the same name.
    EXPECT_EQ(TuvoDcDns::MakeQuery("example.test.", 1), TuvoDcDns::MakeQuery("example.test", 1));
}

// Whatever bytes come back, the reader stays inside them and answers a
// well-formed result or none.
TEST(DnsMessage, MutatedAnswersAreReadSafely)
{
    const QByteArray query = TuvoDcDns::MakeQuery("www.example.test", 1);
    const QByteArray good = Reply(query, 2, kCname + kARecord);
    // The unmutated reply must parse to the A record's address, so that the loop below starts from
    // a known-good input.
    ASSERT_EQ(TuvoDcDns::ParseAnswer(good).sAddress, "192.0.2.99");
    // Length bytes, pointers and the A type are the tokens that steer the reader.
    kestrel_test::Mutator mutate(1035, kestrel_test::Mutator::tokens("\xc0\x0c", "\x3f", "\0", "\x00\x01", "\xff"));
    for (int i = 0; i < 20000; ++i) {
        const QByteArray bytes = mutate(good);
        const TuvoDcDns::Answer a = TuvoDcDns::ParseAnswer(bytes);
        // Whatever the mutation, an invalid parse must carry no address.
        if (!a.bValid) {
            EXPECT_TRUE(a.sAddress.isEmpty());
            continue;
        }
        // A valid parse keeps the response code in 0..15, the range of the 4-bit DNS code field.
        EXPECT_GE(a.iResponseCode, 0);
        EXPECT_LE(a.iResponseCode, 15);
        if (a.iResponseCode != 0)
            EXPECT_TRUE(a.sAddress.isEmpty());
        else
            EXPECT_EQ(a.sAddress.count('.'), 3);
    }
}
