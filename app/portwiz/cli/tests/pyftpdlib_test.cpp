// The CLI client against a real FTP server that, as many do, answers a wrong
// password only after a pause: each wrong password must read as a refused
// log-in (never as an unreachable router), and the right one must work.
#include "app/portwiz/cli/ftpcliclient.h"
#include "app/portwiz/cli/tests/cli_test_support.h"
#include "tests/support/temp_root.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using cli_test::Recorder;
using kestrel_test::waitFor;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kServer = QStringLiteral("127.0.0.1");

class PyftpdlibTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QProcess::execute returns the exit code, or a negative value when python3 cannot be
        // started, so both a missing interpreter and a missing module skip the test instead of
        // failing it.
        if (QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")}) != 0)
            GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(m_dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The served password goes in through the environment; it is the value the last request
        // logs in with.
        env.insert(QStringLiteral("PYFTPD_PASSWORD"), QStringLiteral("s3cret"));
        m_server.setProcessEnvironment(env);
        m_server.start(kPython, {kestrel_test::sourceDir() + QStringLiteral("/app/portwiz/cli/tests/peers/pyftpd_site.py"),
                                 kServer, QStringLiteral("21"), QStringLiteral("admin"), m_dir.path()});
        ASSERT_TRUE(m_server.waitForStarted(10000));
        // Waits for the script's first output line or for its exit; if it exited, the check below
        // fails and prints its error output.
        ASSERT_TRUE(waitFor([&] { return m_server.canReadLine() || m_server.state() != QProcess::Running; }, 20000));
        ASSERT_TRUE(m_server.readLine().startsWith("listening")) << m_server.readAllStandardError().constData();
    }
    void TearDown() override
    {
        m_server.kill();
        m_server.waitForFinished(5000);
    }

    QTemporaryDir m_dir;
    QProcess m_server;
};

TEST_F(PyftpdlibTest, EveryWrongPasswordIsARefusedLogInAndTheRightOneWorks)
{
    CFtpCliClient client;
    Recorder rec(client);
    // Three refusals on the same client, each checked alone, then a good login on that same
    // client.
    for (int attempt = 0; attempt < 3; ++attempt) {
        rec.failed.clear();
        client.request(kServer, QStringLiteral("admin"), QStringLiteral("wrong%1").arg(attempt),
                       QStringLiteral("nat list"));
        // The wait allows the client's login timeout plus ten seconds because the server delays
        // its refusal; a timeout error would still fail the next check, which wants an unexpected
        // reply.
        ASSERT_TRUE(waitFor([&] { return rec.outcomes() > 0; }, CFtpCliClient::kLoginTimeout + 10000));
        ASSERT_EQ(rec.failed.size(), 1u) << "attempt " << attempt;
        EXPECT_EQ(rec.failed[0].error, CFtpCliClient::eErrUnexpectedReply) << "attempt " << attempt;
        EXPECT_EQ(rec.failed[0].text, QStringLiteral("nat list (Authenticating pwd)"));
    }
    client.request(kServer, QStringLiteral("admin"), QStringLiteral("s3cret"), QStringLiteral("nat list"));
    ASSERT_TRUE(waitFor([&] { return rec.finished.size() == 1; }, CFtpCliClient::kLoginTimeout + 10000));
    // The server script's reply comes through unchanged, line ending included.
    EXPECT_EQ(rec.finished[0].reply, QStringLiteral("1 6 192.0.2.10:80 template\r\n"));
}

} // namespace
