// The wizard's MDAP endpoint against a simulated router, over real multicast
// in a network namespace of its own: search, INFO and log-in, CLI, file up-
// and download, retries under loss, time budgets, and replies that must not
// answer a request.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/net/base64.h"
#include "setupwiz/device/antaction.h"
#include "setupwiz/device/antchecksum.h"
#include "setupwiz/device/mcantclient.h"
#include "setupwiz/device/mcantserver.h"
#include "setupwiz/device/mcsexception.h"
#include "sim/router/wizard/wizardroutersim.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;
using simwizard::CSeenRequest;
using simwizard::CWizardRouterConfig;
using simwizard::CWizardRouterSim;

namespace {

// Every Action() addresses this id. SearchFindsTheRouterAndLearnsItsAddress expects the default
// simulator to answer with it.
const QByteArray s_sAntId = "CP0123ABCD";

class CRecordingClient : public CMcANTClient
{
public:
    // The hook is copied under the lock but called after the lock is released. A hook that runs
    // another action logs again, and would block on m_lock if the lock were still held.
    void OnLog(const QByteArray &sText) override
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_logs.push_back(sText);
            hook = m_onLog;
        }
        if (hook)
            hook();
    }
    // Receives datagrams that do not answer a request of this endpoint, such as replies addressed
    // to another host, along with their sender.
    void OnOtherDatagram(const QByteArray &sText, const QByteArray &sSender) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_others.push_back(sText);
        m_otherSenders.push_back(sSender);
    }
    void OnDeviceAlive(const QByteArray &sSender, const QByteArray &sAntId, const QByteArray &sAntName,
                       const QByteArray &sTpVersion, unsigned char uVersion) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_alive.push_back({sSender, sAntId, sAntName, sTpVersion, uVersion});
    }

    struct Alive { QByteArray sSender, sAntId, sAntName, sTpVersion; unsigned char uVersion; };

    std::vector<Alive> GetAlive() { std::lock_guard<std::mutex> lock(m_lock); return m_alive; }
    // Matches a substring of any single log line, not text that spans two lines.
    bool Logged(const QByteArray &sPart)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const QByteArray &s : m_logs) {
            if (s.contains(sPart))
                return true;
        }
        return false;
    }
    bool OtherContains(const QByteArray &sPart)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const QByteArray &s : m_others) {
            if (s.contains(sPart))
                return true;
        }
        return false;
    }
    QByteArray AllLogs()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        QByteArray s;
        for (const QByteArray &line : m_logs)
            s += line + '\n';
        return s;
    }
    // Set to nullptr to stop calling a hook; OnLog skips an empty function.
    void SetOnLog(std::function<void()> hook) { std::lock_guard<std::mutex> lock(m_lock); m_onLog = std::move(hook); }

private:
    std::mutex m_lock;
    std::vector<QByteArray> m_logs;
    std::vector<QByteArray> m_others;
    std::vector<QByteArray> m_otherSenders;
    std::vector<Alive> m_alive;
    std::function<void()> m_onLog;
};

// Runs an action and gives the MDAP code it failed with, 0 on success.
int Fails(CMcANTServer &server, CAntAction &action, QByteArray *pBody = nullptr, std::string *pDetail = nullptr)
{
    // Returns 0 when Transact succeeds, otherwise the CMcsException code. On request it also
    // returns the body or the exception's text.
    try {
        const QByteArray sBody = server.Transact(action);
        if (pBody)
            *pBody = sBody;
        return 0;
    } catch (const CMcsException &e) {
        if (pDetail)
            *pDetail = e.GetText();
        return e.GetCode();
    }
}

QByteArray Pattern(int iLength, int iSeed = 0)
{
    QByteArray s;
    // Each character is 'A' + (i*7 + seed) mod 26. With seed 0 the text starts A, H, O, V, C, so a
    // different seed gives a different text of the same length.
    for (int i = 0; i < iLength; ++i)
        s += char('A' + (i * 7 + iSeed) % 26);
    return s;
}

// A third party on the segment: sends whatever it is told, from its own address.
class CForger
{
public:
    explicit CForger(const char *pAddress)
    {
        // Port 0 lets the system choose the port, and multicast leaves through lo, where the
        // endpoints listen.
        m_socket.bind(QHostAddress(QString::fromLatin1(pAddress)), 0);
        m_socket.setMulticastInterface(QNetworkInterface::interfaceFromName("lo"));
    }
    void Send(QByteArray sText, const char *pGroup = "224.0.0.103", quint16 uPort = 3235)
    {
        // The text gets its checksum here, so callers pass replies without one.
        AppendChecksum(sText);
        m_socket.writeDatagram(sText, QHostAddress(QString::fromLatin1(pGroup)), uPort);
    }

private:
    QUdpSocket m_socket;
};

class Transport : public ::testing::Test
{
protected:
    void SetUp() override { StartRouter(CWizardRouterConfig()); }

    // The old simulator is destroyed before the new one is made, so two simulators never run at
    // once.
    void StartRouter(const CWizardRouterConfig &config)
    {
        m_router.reset();
        m_router = std::make_unique<CWizardRouterSim>(config);
        ASSERT_TRUE(m_router->Start());
        m_router->SetInfo("_BUILD", "4.2.7.1");
        m_router->SetInfo("IP_MAIN", "127.0.0.2");
    }

    // Each call makes one more endpoint. m_servers owns it, and the returned reference stays valid
    // until the vector is cleared.
    CMcANTServer &Endpoint(unsigned char uVersion = 11, const char *pInterface = "127.0.0.1")
    {
        auto pServer = std::make_unique<CMcANTServer>(uVersion);
        pServer->SetAttemptTiming(100, 10);
        pServer->SetClient(&m_client);
        pServer->SetInterface(pInterface);
        m_servers.push_back(std::move(pServer));
        return *m_servers.back();
    }

    // Finds the router, so the endpoint knows where it answers from.
    void Discover(CMcANTServer &server)
    {
        // Waits up to 3 s for any alive report. Until then the endpoint has not learned the
        // router's address, and actions cannot reach it.
        server.SendSearch();
        ASSERT_TRUE(kestrel_test::waitFor([&] { return !m_client.GetAlive().empty(); }, 3000));
    }

    CAntAction Action(int iType, const QByteArray &sFirst = QByteArray(), const QByteArray &sSecond = QByteArray())
    {
        return CAntAction(iType, s_sAntId, sFirst, sSecond);
    }

    CRecordingClient m_client;
    std::unique_ptr<CWizardRouterSim> m_router;
    std::vector<std::unique_ptr<CMcANTServer>> m_servers;

    // Endpoints are destroyed before the simulator they talk to.
    void TearDown() override
    {
        m_servers.clear();
        m_router.reset();
    }
};

} // namespace

TEST_F(Transport, SearchFindsTheRouterAndLearnsItsAddress)
{
    CMcANTServer &server = Endpoint();
    ASSERT_FALSE(server.GetLocalEndpoint().isEmpty());
    EXPECT_TRUE(server.GetLocalEndpoint().startsWith("127.0.0.1:"));
    Discover(server);
    const auto alive = m_client.GetAlive();
    EXPECT_TRUE(alive[0].sSender.startsWith("127.0.0.2:"));
    EXPECT_EQ(alive[0].sAntId, s_sAntId);
    EXPECT_EQ(alive[0].sAntName, "Kestrel 240");
    EXPECT_EQ(alive[0].sTpVersion, "4.2.7.1");
    // The simulator reports version 12, although this endpoint speaks 11.
    EXPECT_EQ(alive[0].uVersion, 12);
    EXPECT_EQ(server.GetDeviceAddress(s_sAntId), "127.0.0.2");
    // The request as it went on the wire.
    const QList<CSeenRequest> seen = m_router->GetRequests();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen[0].sRaw, "ANT-SEARCH MDAP/1.1\r\n46");
}

TEST_F(Transport, Mdap10EndpointSearchesOnItsOwnGroup)
{
    CMcANTServer &server = Endpoint(10);
    Discover(server);
    // The version 10 endpoint writes "MDAP/1.0" in its search request, and the raw request ends in
    // different trailing digits.
    EXPECT_EQ(m_router->GetRequests().value(0).sRaw, "ANT-SEARCH MDAP/1.0\r\n47");
}

TEST_F(Transport, InfoJoinsItsSegments)
{
    // Long enough for three segments at MDAP/1.1.
    const QByteArray sLong = Pattern(2500);
    m_router->SetInfo("_UDN", sLong);
    CMcANTServer &server = Endpoint();
    Discover(server);
    CAntAction info = Action(CAntAction::Info);
    QByteArray sBody;
    ASSERT_EQ(Fails(server, info, &sBody), 0) << m_client.AllLogs().toStdString();
    // The segments are joined in order into a body of CR LF-ended lines, in the order the keys
    // were set.
    EXPECT_EQ(sBody, "IP_MAIN:127.0.0.2\r\n_BUILD:4.2.7.1\r\n_UDN:" + sLong + "\r\n");
    // One INFO request is sent for each of the three segments.
    EXPECT_EQ(m_router->CountRequests("INFO"), 3);
    EXPECT_EQ(info.GetVersion(), 11); // raised to the endpoint's version
}

TEST_F(Transport, LogInNeedsTheRightCredentials)
{
    CWizardRouterConfig config;
    config.sUserId = "admin";
    config.sPassword = "s3cret";
    StartRouter(config);
    CMcANTServer &server = Endpoint();
    Discover(server);

    struct Case { QByteArray sUser, sPassword; int iCode; };
    // An empty, wrong or other user's credential pair each gives 104; only the pair the router was
    // configured with succeeds.
    const Case aCases[] = {
        {"", "", 104},
        {"admin", "wrong", 104},
        {"root", "s3cret", 104},
        {"admin", "s3cret", 0},
    };
    for (const Case &c : aCases) {
        CAntAction info = Action(CAntAction::Info);
        info.SetCredentials(c.sUser, c.sPassword);
        EXPECT_EQ(Fails(server, info), c.iCode) << c.sUser.toStdString() << "/" << c.sPassword.toStdString();
    }
    // None of the attempts may write the password into any log line.
    EXPECT_FALSE(m_client.Logged("s3cret")) << "a password reached the log";
}

TEST_F(Transport, CliRunsCommandsAndJoinsLongOutput)
{
    const QByteArray sOutput = Pattern(3000, 3);
    m_router->SetCliOutput("nat list", sOutput);
    CMcANTServer &server = Endpoint();
    Discover(server);

    CAntAction save = Action(CAntAction::ExecCli, "env set var=CONF_PROVIDER value=Example");
    // Starting with "x" shows that a CLI command without output really yields an empty body, not
    // an untouched one.
    QByteArray sBody = "x";
    ASSERT_EQ(Fails(server, save, &sBody), 0);
    EXPECT_TRUE(sBody.isEmpty());
    EXPECT_EQ(m_router->GetEnv("CONF_PROVIDER"), "Example");

    CAntAction list = Action(CAntAction::ExecCli, "nat list");
    ASSERT_EQ(Fails(server, list, &sBody), 0);
    EXPECT_EQ(sBody, sOutput);
    // The 3000-byte output arrives over several replies, yet the command runs on the router only
    // once.
    EXPECT_EQ(m_router->GetCliRuns("nat list"), 1);
}

TEST_F(Transport, WrongSequenceRestartsWithTheResendFormAndRunsTheCommandOnce)
{
    m_router->SetCliOutput("language list", Pattern(1500));
    std::atomic<int> iForced{0};
    m_router->SetReplySeq([&](const CSeenRequest &request) -> QByteArray {
        // Only the first request with SEQ-NR 2 gets the reply sequence "-5"; later replies are
        // normal.
        if (request.headers.value("SEQ-NR") == "2" && iForced++ == 0)
            return "-5";
        return QByteArray();
    });
    CMcANTServer &server = Endpoint();
    Discover(server);
    m_router->ClearRequests();

    CAntAction cli = Action(CAntAction::ExecCli, "language list");
    QByteArray sBody;
    ASSERT_EQ(Fails(server, cli, &sBody), 0) << m_client.AllLogs().toStdString();
    EXPECT_EQ(sBody, Pattern(1500));
    EXPECT_EQ(m_router->GetCliRuns("language list"), 1);
    EXPECT_TRUE(m_client.Logged("Action failed on wrong sequence nr, restart command"));

    QList<QByteArray> trail;
    for (const CSeenRequest &r : m_router->GetRequests())
        trail << r.sMethod + ' ' + r.headers.value("SEQ-NR") + (r.headers.contains("CLI-CMD") ? " cmd" : "");
    // The forced error restarts the exchange with a RESEND-REPLY-EXEC-CLI request that carries the
    // command, and the simulator does not run the command again.
    EXPECT_EQ(trail, (QList<QByteArray>{"EXEC-CLI 1 cmd", "EXEC-CLI 2", "RESEND-REPLY-EXEC-CLI 1 cmd", "EXEC-CLI 2"}));
}

TEST_F(Transport, RouterErrorsBecomeMdapFailures)
{
    struct Case { int iType; QByteArray sFirst; QByteArray sSeq; int iCode; };
    // Each reply sequence the router sends maps to an MDAP code: -8 gives 111, -13 gives 106, -7
    // gives 121 and -10 gives 117.
    const Case aCases[] = {
        {CAntAction::ExecCli, "config save", "-8", 111},
        {CAntAction::Info, "", "-13", 106},
        {CAntAction::DownloadFile, "user.ini", "-7", 121},
        {CAntAction::UploadFile, "user.ini", "-10", 117},
    };
    CMcANTServer &server = Endpoint();
    Discover(server);
    for (const Case &c : aCases) {
        const QByteArray sSeq = c.sSeq;
        // Every reply carries the given sequence until it is reset below.
        m_router->SetReplySeq([sSeq](const CSeenRequest &) { return sSeq; });
        CAntAction action = Action(c.iType, c.sFirst, "content");
        EXPECT_EQ(Fails(server, action), c.iCode) << c.sSeq.toStdString();
    }
    // Unknown files are the router's own answer.
    m_router->SetReplySeq(nullptr);
    CAntAction missing = Action(CAntAction::DownloadFile, "nothere.ini");
    // A file the simulator does not have gives 121, the same code as a forced -7.
    EXPECT_EQ(Fails(server, missing), 121);
}

TEST_F(Transport, UploadAndDownloadText)
{
    struct Case { unsigned char uVersion; int iLength; int iChunk; };
    // Each case is version, text length and size of the first UPLOAD-FILE body. For example, 5000
    // characters at version 11 start with a 1016-byte chunk, and an empty file still sends one
    // chunk of 2 bytes.
    const Case aCases[] = {{11, 5000, 1016}, {10, 1000, 344}, {11, 0, 2}};
    for (const Case &c : aCases) {
        // A fresh endpoint for each case, so each version is tested on its own endpoint.
        m_servers.clear();
        m_router->ClearRequests();
        CMcANTServer &server = Endpoint(c.uVersion);
        Discover(server);
        const QByteArray sText = Pattern(c.iLength, c.uVersion);
        CAntAction upload = Action(CAntAction::UploadFile, "user.ini", sText);
        ASSERT_EQ(Fails(server, upload), 0) << m_client.AllLogs().toStdString();
        EXPECT_EQ(m_router->GetFile("user.ini"), sText);
        const QList<CSeenRequest> seen = m_router->GetRequests();
        for (const CSeenRequest &r : seen) {
            // Only the first UPLOAD-FILE is checked; the last chunk of a long text is shorter.
            if (r.sMethod == "UPLOAD-FILE") {
                EXPECT_EQ(r.sBody.size(), c.iChunk);
                break;
            }
        }

        CAntAction download = Action(CAntAction::DownloadFile, "user.ini");
        QByteArray sBody;
        ASSERT_EQ(Fails(server, download, &sBody), 0);
        EXPECT_EQ(sBody, sText);
    }
}

TEST_F(Transport, Base64TransfersCarryBytes)
{
    QByteArray sBytes;
    for (int i = 0; i < 3000; ++i)
        sBytes += char((i * 37) & 0xFF);
    QByteArray sEncoded(int(Base64EncodedSize(size_t(sBytes.size()))), '\0');
    ASSERT_TRUE(Base64Encode(reinterpret_cast<const unsigned char *>(sBytes.constData()), size_t(sBytes.size()),
                             sEncoded.data(), size_t(sEncoded.size())));
    // Re-wrapping at the first NUL trims the buffer to the encoded text, dropping any unused bytes
    // at its end.
    sEncoded = QByteArray(sEncoded.constData());

    CMcANTServer &server = Endpoint();
    Discover(server);
    CAntAction upload = Action(CAntAction::UploadFile, "image.bin", sEncoded);
    // SetVersion(12) raises the action above the endpoint's version 11, and the assertion below
    // shows it stays at 12.
    upload.SetBase64(true);
    upload.SetVersion(12);
    ASSERT_EQ(Fails(server, upload), 0) << m_client.AllLogs().toStdString();
    EXPECT_EQ(upload.GetVersion(), 12); // a higher version stays
    EXPECT_EQ(m_router->GetFile("image.bin"), sBytes);
    // Every chunk but the last (which ends in the two checksum digits) is
    // made of whole Base64 groups.
    for (const CSeenRequest &r : m_router->GetRequests()) {
        // A SEQ-NR without "DONE" marks a chunk that is not the last one.
        if (r.sMethod == "UPLOAD-FILE" && !r.headers.value("SEQ-NR").contains("DONE")) {
            EXPECT_EQ(r.sBody.size() % 4, 0) << "a chunk cut a Base64 group";
        }
    }

    CAntAction download = Action(CAntAction::DownloadFile, "image.bin");
    download.SetBase64(true);
    download.SetVersion(12);
    QByteArray sBody;
    ASSERT_EQ(Fails(server, download, &sBody), 0);
    // The buffer is one byte larger than the encoded text. uSize goes in as the buffer size and
    // comes back as the decoded length.
    std::vector<unsigned char> decoded(size_t(sBody.size()) + 1);
    size_t uSize = decoded.size();
    ASSERT_TRUE(Base64Decode(sBody.constData(), decoded.data(), &uSize));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(decoded.data()), int(uSize)), sBytes);
}

TEST_F(Transport, ResendsCarryTransfersThroughLoss)
{
    // Every third request and every fourth reply is lost.
    std::atomic<int> iRequests{0}, iReplies{0};
    // Searches are exempt so discovery still works. The counters run across the upload, the
    // download and the CLI command, so the losses hit all three.
    m_router->SetDropRequest([&](const CSeenRequest &r) { return r.sMethod != "ANT-SEARCH" && ++iRequests % 3 == 0; });
    m_router->SetDropReply([&](const CSeenRequest &r) { return r.sMethod != "ANT-SEARCH" && ++iReplies % 4 == 0; });
    CMcANTServer &server = Endpoint();
    Discover(server);

    const QByteArray sText = Pattern(6000, 5);
    CAntAction upload = Action(CAntAction::UploadFile, "big.ini", sText);
    ASSERT_EQ(Fails(server, upload), 0) << m_client.AllLogs().toStdString();
    EXPECT_EQ(m_router->GetFile("big.ini"), sText);

    CAntAction download = Action(CAntAction::DownloadFile, "big.ini");
    QByteArray sBody;
    ASSERT_EQ(Fails(server, download, &sBody), 0) << m_client.AllLogs().toStdString();
    EXPECT_EQ(sBody, sText);

    m_router->SetCliOutput("nat list", Pattern(2500));
    CAntAction cli = Action(CAntAction::ExecCli, "nat list");
    ASSERT_EQ(Fails(server, cli, &sBody), 0) << m_client.AllLogs().toStdString();
    EXPECT_EQ(sBody, Pattern(2500));
    // At least one loss must have been noticed and logged as a missing reply.
    EXPECT_TRUE(m_client.Logged("got no reply from ANT"));
}

TEST_F(Transport, SilenceSpendsOneBudgetThenFails)
{
    struct Case { int iType; const char *pMethod; int iRequests; };
    // The number of requests each method sends before giving up differs. With this timing: INFO 5,
    // DOWNLOAD-FILE 5, EXEC-CLI 11, UPLOAD-FILE 31, all ending in 101.
    const Case aCases[] = {
        {CAntAction::Info, "INFO", 5},
        {CAntAction::DownloadFile, "DOWNLOAD-FILE", 5},
        {CAntAction::ExecCli, "EXEC-CLI", 11},
        {CAntAction::UploadFile, "UPLOAD-FILE", 31},
    };
    CMcANTServer &server = Endpoint();
    server.SetAttemptTiming(15, 1);
    Discover(server);
    m_router->SetDropRequest([](const CSeenRequest &r) { return r.sMethod != "ANT-SEARCH"; });
    for (const Case &c : aCases) {
        m_router->ClearRequests();
        CAntAction action = Action(c.iType, "f", "text");
        EXPECT_EQ(Fails(server, action), 101) << c.pMethod;
        // Let stray datagrams arrive before counting.
        kestrel_test::waitFor([] { return false; }, 100);
        EXPECT_EQ(m_router->CountRequests(c.pMethod), c.iRequests) << c.pMethod;
    }
}

TEST_F(Transport, ProgressRenewsTheBudget)
{
    // Each of the three segments gets its reply only on the fourth try; INFO
    // allows five tries since the last progress, so the whole body arrives
    // after twelve requests, far more than one budget.
    m_router->SetInfo("_UDN", Pattern(3000));
    std::atomic<int> iTries{0};
    // INFO tries 1 to 3 are dropped and the 4th gets through. So each segment costs 4 requests,
    // and 3 segments cost 12.
    m_router->SetDropRequest([&](const CSeenRequest &r) { return r.sMethod == "INFO" && ++iTries % 4 != 0; });
    CMcANTServer &server = Endpoint();
    server.SetAttemptTiming(20, 1);
    Discover(server);
    CAntAction info = Action(CAntAction::Info);
    ASSERT_EQ(Fails(server, info), 0) << m_client.AllLogs().toStdString();
    EXPECT_EQ(m_router->CountRequests("INFO"), 12);
}

TEST_F(Transport, BadBodyChecksumIsRetriedAndReportedWithoutAFile)
{
    // Working in an empty temporary directory lets the check below see any file the failed
    // download leaves behind.
    QTemporaryDir dir;
    const QString sOld = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    CMcANTServer &server = Endpoint();
    Discover(server);

    // One corrupted body is retried in full, and the action still succeeds with the whole INFO
    // body.
    m_router->SetCorruptBodies(1);
    CAntAction info = Action(CAntAction::Info);
    QByteArray sBody;
    EXPECT_EQ(Fails(server, info, &sBody), 0);
    EXPECT_EQ(sBody, "IP_MAIN:127.0.0.2\r\n_BUILD:4.2.7.1\r\n");
    EXPECT_TRUE(m_client.Logged("Checksum error on body content, full retry"));

    // With 100 corrupted bodies the retries run out, and the action fails with 101 and the
    // checksum text.
    m_router->SetCorruptBodies(100);
    CAntAction again = Action(CAntAction::DownloadFile, "user.ini");
    m_router->SetFile("user.ini", "password=x\r\n");
    std::string sDetail;
    EXPECT_EQ(Fails(server, again, nullptr, &sDetail), 101);
    EXPECT_EQ(sDetail, "Checksum error on body content");
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QDir::setCurrent(sOld);
}

TEST_F(Transport, ForgedRepliesDoNotAnswerRequests)
{
    CMcANTServer &server = Endpoint();
    Discover(server);
    // The real router never answers INFO, so the forged replies are the only ones.
    m_router->SetDropRequest([](const CSeenRequest &r) { return r.sMethod == "INFO"; });

    // Another host on the segment answers every INFO it sees.
    CForger forger("127.0.0.3");
    QUdpSocket listener;
    // Shares port 3235 with the endpoint, and joins the group on lo to see each INFO request as it
    // is sent.
    ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, 3235, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    ASSERT_TRUE(listener.joinMulticastGroup(QHostAddress("224.0.0.103"), QNetworkInterface::interfaceFromName("lo")));
    QObject::connect(&listener, &QUdpSocket::readyRead, [&] {
        while (listener.hasPendingDatagrams()) {
            const QByteArray sData = listener.receiveDatagram().data();
            if (sData.startsWith("INFO "))
                forger.Send("REPLY-INFO MDAP/1.1\r\nANT-ID:" + s_sAntId + "\r\nTO-HOST:" + server.GetLocalEndpoint()
                            + "\r\nSEQ-NR:1 DONE\r\n\r\n" + "IP_MAIN:203.0.113.66\r\n" + ChecksumOf("IP_MAIN:203.0.113.66\r\n"));
        }
    });

    CAntAction info = Action(CAntAction::Info);
    // The action runs on another thread while waitFor polls here, bounded at 10 s.
    auto result = std::async(std::launch::async, [&] { return Fails(server, info); });
    ASSERT_TRUE(kestrel_test::waitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    EXPECT_EQ(result.get(), 101);
    // The forged replies are dropped because they come from an address other than the one the
    // search learned.
    EXPECT_TRUE(m_client.Logged("from unexpected address 127.0.0.3 dropped"));

    // Told that the router moved there, the endpoint takes its replies.
    server.SetDeviceAddress(s_sAntId, "127.0.0.3");
    CAntAction moved = Action(CAntAction::Info);
    auto second = std::async(std::launch::async, [&] {
        QByteArray sBody;
        const int iCode = Fails(server, moved, &sBody);
        // Returns the body on success and the code as text on failure, so one future type covers
        // both outcomes.
        return iCode == 0 ? sBody : QByteArray::number(iCode);
    });
    ASSERT_TRUE(kestrel_test::waitFor([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    EXPECT_EQ(second.get(), "IP_MAIN:203.0.113.66\r\n");
}

TEST_F(Transport, RepliesForOthersDoNotAnswerRequests)
{
    CMcANTServer &server = Endpoint();
    Discover(server);
    m_router->SetDropRequest([](const CSeenRequest &r) { return r.sMethod == "INFO"; });
    // The router itself (its known address) answers, but for another PC or
    // as another router.
    CForger router("127.0.0.2");
    std::atomic<bool> bDone{false};
    std::thread sender([&] {
        QUdpSocket socket;
        socket.bind(QHostAddress("127.0.0.2"), 0);
        socket.setMulticastInterface(QNetworkInterface::interfaceFromName("lo"));
        while (!bDone) {
            // The first reply has the right ANT-ID but another host's TO-HOST; the second has this
            // endpoint's TO-HOST but another ANT-ID. Neither may complete the request.
            for (const QByteArray &sHead : {"ANT-ID:" + s_sAntId + "\r\nTO-HOST:127.0.0.1:1",
                                             "ANT-ID:CP9999\r\nTO-HOST:" + server.GetLocalEndpoint()}) {
                // The body carries its own checksum, and the whole datagram gets a second one.
                QByteArray s = "REPLY-INFO MDAP/1.1\r\n" + sHead + "\r\nSEQ-NR:1 DONE\r\n\r\n" + "x" + ChecksumOf("x");
                AppendChecksum(s);
                socket.writeDatagram(s, QHostAddress("224.0.0.103"), 3235);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    CAntAction info = Action(CAntAction::Info);
    const int iCode = Fails(server, info);
    bDone = true;
    sender.join();
    EXPECT_EQ(iCode, 101);
    // A reply meant for another host is passed on to the client as an other datagram.
    EXPECT_TRUE(m_client.OtherContains("TO-HOST:127.0.0.1:1\r\n")); // another PC's reply goes to the client
}

TEST_F(Transport, AReplyWithABadChecksumIsReportedAndAnswersNothing)
{
    CMcANTServer &server = Endpoint();
    server.SetAttemptTiming(30, 1);
    Discover(server);
    m_router->SetDropRequest([](const CSeenRequest &r) { return r.sMethod == "INFO"; });
    std::atomic<bool> bDone{false};
    std::thread sender([&] {
        QUdpSocket socket;
        socket.bind(QHostAddress("127.0.0.2"), 0);
        socket.setMulticastInterface(QNetworkInterface::interfaceFromName("lo"));
        const QByteArray sBody = "IP_MAIN:1\r\n" + ChecksumOf("IP_MAIN:1\r\n");
        while (!bDone) {
            QByteArray s = "REPLY-INFO MDAP/1.1\r\nANT-ID:" + s_sAntId + "\r\nTO-HOST:" + server.GetLocalEndpoint()
                + "\r\nSEQ-NR:1 DONE\r\n\r\n" + sBody;
            // The checksum is taken over the text plus 'x', so it never matches what was sent.
            s += ChecksumOf(s + 'x'); // damaged on the way
            socket.writeDatagram(s, QHostAddress("224.0.0.103"), 3235);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    CAntAction info = Action(CAntAction::Info);
    const int iCode = Fails(server, info);
    bDone = true;
    sender.join();
    EXPECT_EQ(iCode, 101);
    EXPECT_TRUE(m_client.Logged("Checksum error in datagram from 127.0.0.2:"));
}

TEST_F(Transport, OversizeRequestsAreRefused)
{
    CMcANTServer &server = Endpoint();
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, 3235, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    ASSERT_TRUE(listener.joinMulticastGroup(QHostAddress("224.0.0.103"), QNetworkInterface::interfaceFromName("lo")));
    try {
        // A datagram of 1471 characters is refused with code 100, and nothing goes out.
        server.send(QByteArray(1471, 'x'));
        ADD_FAILURE() << "1471 characters went out";
    } catch (const CMcsException &e) {
        EXPECT_EQ(e.GetCode(), 100);
    }
    // 1470 characters is the largest size accepted, and it arrives unchanged.
    server.send(QByteArray(1470, 'y'));
    ASSERT_TRUE(kestrel_test::waitFor([&] { return listener.hasPendingDatagrams(); }, 3000));
    EXPECT_EQ(listener.receiveDatagram().data(), QByteArray(1470, 'y'));

    // An upload whose header makes the request too long fails the action.
    Discover(server);
    // The 500-character file name makes each request too long, so the upload fails with 100.
    CAntAction upload = Action(CAntAction::UploadFile, QByteArray(500, 'n'), Pattern(3000));
    EXPECT_EQ(Fails(server, upload), 100);
}

TEST_F(Transport, LineEndsInHeaderValuesNeverReachTheWire)
{
    CMcANTServer &server = Endpoint();
    Discover(server);
    m_router->ClearRequests();
    // A CR LF in the command could inject a second CLI-CMD header. The action is refused with 110.
    CAntAction cli = Action(CAntAction::ExecCli, "config save\r\nCLI-CMD:system reset no/yes=yes");
    EXPECT_EQ(Fails(server, cli), 110);
    kestrel_test::waitFor([] { return false; }, 100);
    // Nothing reaches the router: neither a request nor the smuggled command.
    EXPECT_EQ(m_router->CountRequests("EXEC-CLI"), 0);
    EXPECT_EQ(m_router->GetCliRuns("system reset no/yes=yes"), 0);
}

TEST_F(Transport, ASecondActionFromInsideARunningOneFails)
{
    CMcANTServer &server = Endpoint();
    server.SetAttemptTiming(20, 1);
    Discover(server);
    m_router->SetDropRequest([](const CSeenRequest &r) { return r.sMethod == "INFO"; });
    std::atomic<int> iNested{-1};
    m_client.SetOnLog([&] {
        // The flag is set before the nested action starts, so the nested action's own log lines do
        // not start a third action.
        if (iNested != -1)
            return;
        iNested = 0;
        CAntAction nested = Action(CAntAction::ExecCli, "config save");
        iNested = Fails(server, nested);
    });
    CAntAction info = Action(CAntAction::Info);
    EXPECT_EQ(Fails(server, info), 101);
    m_client.SetOnLog(nullptr);
    // The nested action fails with 103 while the INFO action holds the endpoint. The outer INFO
    // still fails with 101 because its requests are dropped.
    EXPECT_EQ(iNested, 103);
    // The endpoint is free again afterwards.
    m_router->SetDropRequest(nullptr);
    CAntAction after = Action(CAntAction::Info);
    // The endpoint accepts actions again once the outer one has ended.
    EXPECT_EQ(Fails(server, after), 0);
}

TEST_F(Transport, StopEndsAWaitingReceiveAtOnce)
{
    CMcANTServer &server = Endpoint();
    ASSERT_TRUE(server.IsRunning());
    // Nothing arrives: the receive thread is waiting. Stop must not need a
    // datagram to end it (the bound is a hang guard, not a speed figure).
    auto stopped = std::async(std::launch::async, [&] { server.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(server.GetLocalEndpoint().isEmpty());
    EXPECT_TRUE(m_client.Logged("Receive thread stopped."));
    EXPECT_TRUE(m_client.Logged("Send thread stopped."));
    // Stopped, it sends nothing and the action runs out of budget.
    server.SetAttemptTiming(5, 1);
    m_router->ClearRequests();
    CAntAction info = Action(CAntAction::Info);
    EXPECT_EQ(Fails(server, info), 101);
    EXPECT_EQ(m_router->CountRequests("INFO"), 0);
    // And it starts again on its interface.
    server.SetInterface("127.0.0.1");
    server.SetAttemptTiming(100, 10);
    CAntAction again = Action(CAntAction::Info);
    EXPECT_EQ(Fails(server, again), 0);
}

TEST_F(Transport, EndpointHearsOnlyItsOwnInterface)
{
    CMcANTServer &onLo = Endpoint(11, "127.0.0.1");
    CRecordingClient vethClient;
    CMcANTServer onVeth(11);
    onVeth.SetClient(&vethClient);
    onVeth.SetInterface("192.0.2.1");
    ASSERT_TRUE(onVeth.GetLocalEndpoint().startsWith("192.0.2.1:")) << vethClient.AllLogs().toStdString();
    EXPECT_TRUE(vethClient.Logged("Receive thread listening on interface 192.0.2.1"));

    // Search replies addressed to the veth endpoint, but arriving on lo.
    CForger forger("127.0.0.2");
    // Both replies arrive on lo. The first names the veth endpoint in TO-HOST, so it must not
    // reach that endpoint.
    forger.Send("REPLY-ANT-SEARCH MDAP/1.1\r\nANT-ID:CPWRONG\r\nTO-HOST:" + onVeth.GetLocalEndpoint() + "\r\n");
    forger.Send("REPLY-ANT-SEARCH MDAP/1.1\r\nANT-ID:CPRIGHT\r\nTO-HOST:" + onLo.GetLocalEndpoint() + "\r\n");
    ASSERT_TRUE(kestrel_test::waitFor([&] { return !m_client.GetAlive().empty(); }, 3000));
    // Waits another 200 ms so that a late report for CPWRONG would show up in the checks below.
    kestrel_test::waitFor([] { return false; }, 200);
    EXPECT_EQ(m_client.GetAlive()[0].sAntId, "CPRIGHT");
    EXPECT_TRUE(vethClient.GetAlive().empty());
    onVeth.SetClient(nullptr);
}

TEST(TransportWithRouterProgram, LogInAndCommandsAgainstTheSimulatorProcess)
{
    // The password file and user.ini are written before the program starts, because their paths
    // are passed as arguments.
    kestrel_test::TempRoot root;
    QFile secret(root.filePath("password"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("pr0gram\n");
    secret.close();
    QFile config(root.filePath("user.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[ env.ini ]\r\nCONF_PROVIDER=Example\r\n");
    config.close();

    QProcess router;
    router.setProgram(kestrel_test::binDir() + "/kestrel-sim-router-wizard");
    router.setArguments({"--address", "127.0.0.5", "--ant-id", "CP0999", "--user", "admin", "--password-file",
                         secret.fileName(), "--info", "_PROD_NAME=Kestrel 380", "--file",
                         "user.ini=" + config.fileName()});
    router.start();
    ASSERT_TRUE(router.waitForStarted(5000)) << router.errorString().toStdString();
    // Waits for a line of output or for the program to exit, so a program that fails at start ends
    // the wait early.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return router.canReadLine() || router.state() != QProcess::Running; }, 5000));
    // The first line must be "ready\n". On failure the program's stderr is shown.
    ASSERT_EQ(router.readLine(), "ready\n") << router.readAllStandardError().toStdString();

    CRecordingClient client;
    CMcANTServer server(11);
    server.SetAttemptTiming(100, 10);
    server.SetClient(&client);
    server.SetInterface("127.0.0.1");
    server.SendSearch();
    ASSERT_TRUE(kestrel_test::waitFor([&] { return !client.GetAlive().empty(); }, 3000));
    EXPECT_EQ(client.GetAlive()[0].sAntId, "CP0999");
    EXPECT_TRUE(client.GetAlive()[0].sSender.startsWith("127.0.0.5:"));

    CAntAction refused(CAntAction::Info, "CP0999");
    refused.SetCredentials("admin", "guess");
    // A wrong password gives 104 from the separate program too.
    EXPECT_EQ(Fails(server, refused), 104);

    CAntAction info(CAntAction::Info, "CP0999");
    info.SetCredentials("admin", "pr0gram");
    QByteArray sBody;
    ASSERT_EQ(Fails(server, info, &sBody), 0);
    // The body holds only the one key given with --info.
    EXPECT_EQ(sBody, "_PROD_NAME:Kestrel 380\r\n");

    CAntAction download(CAntAction::DownloadFile, "CP0999", "user.ini");
    download.SetCredentials("admin", "pr0gram");
    ASSERT_EQ(Fails(server, download, &sBody), 0);
    EXPECT_EQ(sBody, "[ env.ini ]\r\nCONF_PROVIDER=Example\r\n");

    CAntAction save(CAntAction::ExecCli, "CP0999", "config save");
    save.SetCredentials("admin", "pr0gram");
    ASSERT_EQ(Fails(server, save, &sBody), 0);
    EXPECT_TRUE(sBody.isEmpty());

    // The client is detached before the program is terminated.
    server.SetClient(nullptr);
    router.terminate();
    router.waitForFinished(5000);
}
