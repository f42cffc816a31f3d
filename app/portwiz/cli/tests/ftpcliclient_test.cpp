#include "app/portwiz/cli/ftpcliclient.h"
#include "app/portwiz/cli/tests/cli_test_support.h"
#include "sim/router/ftp/ftpcliserver.h"
#include "tests/support/temp_root.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using cli_test::Recorder;
using kestrel_test::waitFor;
using simrouter::FtpCliServer;

namespace {

// Both the simulated router's listen address and the host that every request names, so failure
// records can be compared against it.
const QString kRouter = QStringLiteral("127.0.0.1");

class FtpCliClientTest : public ::testing::Test
{
protected:
    // Runs before each test. A router that cannot bind stops the test here, before any request is
    // sent.
    void SetUp() override
    {
        ASSERT_TRUE(m_router.listen(QHostAddress(kRouter))) << m_router.errorString().toStdString();
        m_router.setCredentials(QStringLiteral("admin"), QStringLiteral("secret"));
        simrouter::NatEntry web;
        web.insideAddr = QStringLiteral("192.0.2.10");
        web.insidePort = 80;
        web.outsidePort = 80;
        m_router.cli().addEntry(web);
    }

    // Sends one command and waits for its one outcome.
    void run(const QString &command, const QString &password = QStringLiteral("secret"))
    {
        // Counting outcomes rather than finished replies lets run return on success or failure
        // alike. Waiting for a count above the earlier value keeps earlier outcomes from
        // satisfying the wait.
        const size_t before = m_rec.outcomes();
        m_client.request(kRouter, QStringLiteral("admin"), password, command);
        // The 30 s bound is far above the client's own timeouts, so fault cases end through the
        // client; the command is printed if the wait gives up.
        ASSERT_TRUE(waitFor([&] { return m_rec.outcomes() > before; }, 30000)) << command.toStdString();
    }

    FtpCliServer m_router;
    CFtpCliClient m_client;
    // Declared after m_client, and members are built in declaration order, so the recorder
    // attaches to an already constructed client.
    Recorder m_rec{m_client};
};

TEST_F(FtpCliClientTest, LogsInOnceAndCollectsReplies)
{
    // Three commands share one login: the router logs a single USER and PASS followed by three
    // SITE lines on one connection. The router's log shows the password masked.
    run(QStringLiteral("nat list"));
    ASSERT_EQ(m_rec.finished.size(), 1u);
    // For "nat list" the closing line is not part of the reply.
    EXPECT_EQ(m_rec.finished[0].reply,
              QStringLiteral("Index Prot Inside Outside Type\r\n1 6 192.0.2.10:80 0.0.0.0:80 template\r\n"));
    EXPECT_EQ(m_rec.finished[0].host, kRouter);
    EXPECT_EQ(m_rec.finished[0].command, QStringLiteral("nat list"));

    run(QStringLiteral("nat defserver"));
    ASSERT_EQ(m_rec.finished.size(), 2u);
    EXPECT_EQ(m_rec.finished[1].reply, QStringLiteral("Default server address undefined"));

    run(QStringLiteral("config save"));
    ASSERT_EQ(m_rec.finished.size(), 3u);
    EXPECT_EQ(m_rec.finished[2].reply, QStringLiteral("Configuration saved"));
    // config save copies the live entries into the router's saved set exactly once.
    EXPECT_EQ(m_router.cli().saveCount(), 1);
    EXPECT_EQ(m_router.cli().savedEntries(), m_router.cli().entries());

    EXPECT_TRUE(m_rec.failed.empty());
    EXPECT_EQ(m_router.connectionCount(), 1);
    EXPECT_EQ(m_router.received(),
              (QStringList{QStringLiteral("USER admin"), QStringLiteral("PASS ***"), QStringLiteral("SITE nat list"),
                           QStringLiteral("SITE nat defserver"), QStringLiteral("SITE config save")}));
    // After a successful command the client stays logged in, ready for the next request.
    EXPECT_EQ(m_client.state(), CFtpCliClient::eReadyForCommand);
}

TEST_F(FtpCliClientTest, ReplyOfOtherCommandsEndsWithTheLastLine)
{
    // With AnswerErrors the reply keeps its final line as well, because only nat list drops its
    // closing line.
    m_router.setFault(FtpCliServer::Fault::AnswerErrors);
    run(QStringLiteral("nat create protocol=TCP inside_port=1 inside_addr=192.0.2.1 outside_addr=0.0.0.0 outside_port=1"));
    ASSERT_EQ(m_rec.finished.size(), 1u);
    EXPECT_EQ(m_rec.finished[0].reply,
              QStringLiteral("Simulated failure\r\nERROR: CLI command failed: simulated fault"));
}

TEST_F(FtpCliClientTest, NoPasswordRequiredSkipsPass)
{
    // With an empty password the router accepts USER alone, so the client never sends PASS and the
    // password given to run goes unused.
    m_router.setCredentials(QStringLiteral("admin"), QString());
    run(QStringLiteral("nat defserver"), QStringLiteral("ignored"));
    ASSERT_EQ(m_rec.finished.size(), 1u);
    EXPECT_EQ(m_router.received(), (QStringList{QStringLiteral("USER admin"), QStringLiteral("SITE nat defserver")}));
}

TEST_F(FtpCliClientTest, ChangedPasswordLogsInAgain)
{
    run(QStringLiteral("nat list"));
    // A request with a different password does not reuse the first session. It opens a new
    // connection, and the refused PASS ends the request at the Authenticating pwd stage.
    run(QStringLiteral("nat list"), QStringLiteral("wrong"));
    EXPECT_EQ(m_router.connectionCount(), 2);
    ASSERT_EQ(m_rec.failed.size(), 1u);
    EXPECT_EQ(m_rec.failed[0].error, CFtpCliClient::eErrUnexpectedReply);
    EXPECT_EQ(m_rec.failed[0].text, QStringLiteral("nat list (Authenticating pwd)"));
    EXPECT_EQ(m_client.state(), CFtpCliClient::eUnconnected);

    // After a failure the next request starts from a fresh login.
    run(QStringLiteral("nat list"));
    EXPECT_EQ(m_rec.finished.size(), 2u);
    // The third request needs a third connection because the failure left the client unconnected.
    EXPECT_EQ(m_router.connectionCount(), 3);
}

TEST_F(FtpCliClientTest, CloseByRouterBetweenCommandsIsSilentAndReconnects)
{
    run(QStringLiteral("nat list"));
    // A close by the router while no request is pending emits no outcome. The client only drops to
    // eUnconnected and reconnects for the next request.
    m_router.dropConnections();
    ASSERT_TRUE(waitFor([&] { return m_client.state() == CFtpCliClient::eUnconnected; }));
    EXPECT_EQ(m_rec.outcomes(), 1u);
    run(QStringLiteral("nat list"));
    EXPECT_EQ(m_rec.finished.size(), 2u);
    EXPECT_EQ(m_router.connectionCount(), 2);
}

// One row of the fault table holds the router fault to inject, the error the client must report,
// and the failure text. As the expected texts show, that text is the command followed by a stage
// name in parentheses.
struct FaultCase
{
    const char *name;
    FtpCliServer::Fault fault;
    CFtpCliClient::cmdError error;
    const char *text;
};

class FtpCliClientFault : public FtpCliClientTest, public ::testing::WithParamInterface<FaultCase>
{
};

// The stage in each text shows where the fault struck. A silent router ends the request as a
// connect timeout while still at Connected. Silence or a close after login ends it while waiting
// for the reply.
const FaultCase kFaults[] = {
    {"silent", FtpCliServer::Fault::Silent, CFtpCliClient::eErrConnectTimeout, "nat list (Connected)"},
    {"silent_after_login", FtpCliServer::Fault::SilentAfterLogin, CFtpCliClient::eErrReplyTimeout,
     "nat list (Waiting for reply)"},
    {"stall_mid_reply", FtpCliServer::Fault::StallMidReply, CFtpCliClient::eErrReplyTimeout,
     "nat list (Waiting for reply)"},
    {"close_at_login", FtpCliServer::Fault::CloseAtLogin, CFtpCliClient::eErrSocket,
     "nat list (Authenticating uid)"},
    {"close_on_command", FtpCliServer::Fault::CloseOnCommand, CFtpCliClient::eErrSocket,
     "nat list (Waiting for reply)"},
    {"close_mid_reply", FtpCliServer::Fault::CloseMidReply, CFtpCliClient::eErrSocket,
     "nat list (Waiting for reply)"},
    {"refuse_login", FtpCliServer::Fault::RefuseLogin, CFtpCliClient::eErrUnexpectedReply,
     "nat list (Authenticating pwd)"},
    {"refuse_site", FtpCliServer::Fault::RefuseSite, CFtpCliClient::eErrUnexpectedReply,
     "nat list (Waiting for reply)"},
};

TEST_P(FtpCliClientFault, EndsTheRequestOnceThenRecovers)
{
    const FaultCase &c = GetParam();
    m_router.setFault(c.fault);
    run(QStringLiteral("nat list"));
    ASSERT_EQ(m_rec.failed.size(), 1u);
    EXPECT_TRUE(m_rec.finished.empty());
    EXPECT_EQ(m_rec.failed[0].error, c.error);
    EXPECT_EQ(m_rec.failed[0].host, kRouter);
    EXPECT_EQ(m_rec.failed[0].text, QString::fromLatin1(c.text));
    EXPECT_EQ(m_client.state(), CFtpCliClient::eUnconnected);

    // Nothing more arrives for that request.
    waitFor([] { return false; }, 300);
    // The full 300 ms wait above gives late timers or socket events time to emit a second outcome
    // for the same request, which this count would catch.
    EXPECT_EQ(m_rec.outcomes(), 1u);

    // Clearing the fault shows that a failed request leaves the client able to log in afresh.
    m_router.setFault(FtpCliServer::Fault::None);
    run(QStringLiteral("nat list"));
    EXPECT_EQ(m_rec.finished.size(), 1u);
}

// Each instance is named after its case's name field, so a failing row is reported by that name.
INSTANTIATE_TEST_SUITE_P(Router, FtpCliClientFault, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FtpCliClientTest, NewRequestWhileWaitingReportsTheEarlierAsBusy)
{
    m_router.setFault(FtpCliServer::Fault::SilentAfterLogin);
    m_client.request(kRouter, QStringLiteral("admin"), QStringLiteral("secret"), QStringLiteral("nat list"));
    // The first request is left waiting on a silent router once its SITE command has arrived. The
    // fault is then cleared so that the next connection is answered normally.
    ASSERT_TRUE(waitFor([&] { return m_router.commands().size() == 1; }));
    m_router.setFault(FtpCliServer::Fault::None);
    run(QStringLiteral("nat defserver"));
    // The second request ends the first with eErrBusy, whose text still names the waiting stage.
    // The second command then finishes on a second connection.
    ASSERT_EQ(m_rec.failed.size(), 1u);
    EXPECT_EQ(m_rec.failed[0].error, CFtpCliClient::eErrBusy);
    EXPECT_EQ(m_rec.failed[0].text, QStringLiteral("nat list (Waiting for reply)"));
    ASSERT_TRUE(waitFor([&] { return m_rec.finished.size() == 1; }));
    EXPECT_EQ(m_rec.finished[0].command, QStringLiteral("nat defserver"));
    EXPECT_EQ(m_router.connectionCount(), 2);
}

TEST_F(FtpCliClientTest, TextsThatWouldBreakTheLineNeverReachTheRouter)
{
    const struct
    {
        // Each row breaks the request in one field: line breaks in the host, user, password or
        // command, a host given as a name instead of a dotted address, or an empty command.
        const char *host, *user, *password, *command;
    } cases[] = {
        {"127.0.0.1\r\n", "admin", "secret", "nat list"},
        {"localhost", "admin", "secret", "nat list"},
        {"127.0.0.1", "admin\r\nSITE nat delete", "secret", "nat list"},
        {"127.0.0.1", "admin", "secret\nSITE config save", "nat list"},
        {"127.0.0.1", "admin", "secret", "nat list\r\nSITE config save"},
        {"127.0.0.1", "admin", "secret", ""},
    };
    for (const auto &c : cases) {
        const size_t before = m_rec.failed.size();
        m_client.request(QString::fromLatin1(c.host), QString::fromLatin1(c.user), QString::fromLatin1(c.password),
                         QString::fromLatin1(c.command));
        ASSERT_TRUE(waitFor([&] { return m_rec.failed.size() > before; }, 2000)) << c.command;
        EXPECT_EQ(m_rec.failed.back().error, CFtpCliClient::eErrInvalidRequest);
    }
    // The router saw no connection at all, so every case was refused before it reached the
    // network.
    EXPECT_EQ(m_router.connectionCount(), 0);
    EXPECT_TRUE(m_rec.finished.empty());
}

TEST_F(FtpCliClientTest, AbortEmitsNothing)
{
    m_router.setFault(FtpCliServer::Fault::SilentAfterLogin);
    m_client.request(kRouter, QStringLiteral("admin"), QStringLiteral("secret"), QStringLiteral("nat list"));
    ASSERT_TRUE(waitFor([&] { return m_router.commands().size() == 1; }));
    m_client.abort();
    // Also a refused request that was queued before the abort stays quiet.
    m_client.request(QStringLiteral("bad host"), QString(), QString(), QStringLiteral("nat list"));
    m_client.abort();
    // Waits past kReplyTimeout, so the abandoned request would have timed out by now if abort had
    // not silenced it.
    waitFor([] { return false; }, CFtpCliClient::kReplyTimeout + 500);
    EXPECT_EQ(m_rec.outcomes(), 0u);
    EXPECT_EQ(m_client.state(), CFtpCliClient::eUnconnected);
}

TEST_F(FtpCliClientTest, RefusedConnectionIsASocketError)
{
    m_client.request(QStringLiteral("127.0.0.2"), QStringLiteral("admin"), QStringLiteral("secret"),
                     QStringLiteral("nat list"));
    ASSERT_TRUE(waitFor([&] { return m_rec.outcomes() == 1; }));
    ASSERT_EQ(m_rec.failed.size(), 1u);
    EXPECT_EQ(m_rec.failed[0].error, CFtpCliClient::eErrSocket);
    EXPECT_EQ(m_rec.failed[0].host, QStringLiteral("127.0.0.2"));
}

TEST_F(FtpCliClientTest, NoConnectionInTimeIsAConnectTimeout)
{
    if (!cli_test::makeBlackHole(QStringLiteral("192.0.2.99"), QStringLiteral("kta")))
        GTEST_SKIP() << "cannot add a neighbour entry on the test link";
    m_client.request(QStringLiteral("192.0.2.99"), QStringLiteral("admin"), QStringLiteral("secret"),
                     QStringLiteral("nat list"));
    ASSERT_TRUE(waitFor([&] { return m_rec.outcomes() == 1; }, 10000));
    ASSERT_EQ(m_rec.failed.size(), 1u);
    EXPECT_EQ(m_rec.failed[0].error, CFtpCliClient::eErrConnectTimeout);
    EXPECT_EQ(m_rec.failed[0].text, QStringLiteral("nat list (Connecting to device)"));
}

TEST(SimRouterFtpProgram, ServesTheCliAsAChildProcess)
{
    QProcess router;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password travels in an environment variable, and the command line carries only that
    // variable's name.
    env.insert(QStringLiteral("SIM_ROUTER_PASSWORD"), QStringLiteral("s3cret"));
    router.setProcessEnvironment(env);
    router.start(kestrel_test::binDir() + QStringLiteral("/sim-router-ftpd"),
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.3"), QStringLiteral("--port"),
                  QStringLiteral("2121"), QStringLiteral("--password-env"), QStringLiteral("SIM_ROUTER_PASSWORD")});
    ASSERT_TRUE(router.waitForStarted());
    // Waits for a first line of standard output or an early exit; the next assertion tells the two
    // apart and prints standard error.
    ASSERT_TRUE(waitFor([&] { return router.canReadLine() || router.state() != QProcess::Running; }))
        << router.readAllStandardError().toStdString();
    ASSERT_EQ(router.state(), QProcess::Running) << router.readAllStandardError().toStdString();

    CFtpCliClient client;
    // The program listens on 2121, so the client is moved off its default port to match.
    client.setPort(2121);
    Recorder rec(client);
    // Setting the default server and then reading it back checks that the second request sees the
    // change made by the first.
    client.request(QStringLiteral("127.0.0.3"), QStringLiteral("admin"), QStringLiteral("s3cret"),
                   QStringLiteral("nat defserver addr=192.0.2.44"));
    ASSERT_TRUE(waitFor([&] { return rec.outcomes() == 1; }));
    client.request(QStringLiteral("127.0.0.3"), QStringLiteral("admin"), QStringLiteral("s3cret"),
                   QStringLiteral("nat defserver"));
    ASSERT_TRUE(waitFor([&] { return rec.outcomes() == 2; }));
    ASSERT_EQ(rec.finished.size(), 2u);
    EXPECT_EQ(rec.finished[1].reply, QStringLiteral("Default server address 192.0.2.44"));
    router.kill();
    router.waitForFinished();
}

} // namespace
