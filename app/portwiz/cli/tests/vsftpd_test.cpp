// The CLI client against a real FTP server from Debian (vsftpd), run here as
// a child process on loopback inside the test's own network namespace with a
// configuration of its own: anonymous login only, nothing written anywhere
// outside the test's temporary folder.
#include "app/portwiz/cli/clicommand.h"
#include "app/portwiz/cli/ftpcliclient.h"
#include "app/portwiz/cli/tests/cli_test_support.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using cli_test::Recorder;
using kestrel_test::waitFor;

namespace {

const QString kVsftpd = QStringLiteral("/usr/sbin/vsftpd");
const QString kServer = QStringLiteral("127.0.0.1");

class VsftpdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(kVsftpd).isExecutable())
            GTEST_SKIP() << "vsftpd is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(m_dir.isValid());
        const QString sRoot = m_dir.filePath(QStringLiteral("anon"));
        // sEmpty is handed to vsftpd as secure_chroot_dir and sRoot as anon_root.
        const QString sEmpty = m_dir.filePath(QStringLiteral("empty"));
        ASSERT_TRUE(QDir().mkpath(sRoot) && QDir().mkpath(sEmpty));
        // vsftpd refuses a writable root for anonymous users.
        QFile::setPermissions(sRoot, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                         | QFileDevice::ExeOther);
        QFile::setPermissions(sEmpty, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

        // The protocol log is written here and read back by log().
        m_log = m_dir.filePath(QStringLiteral("vsftpd.log"));
        const QString sConfig = m_dir.filePath(QStringLiteral("vsftpd.conf"));
        QFile config(sConfig);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // One foreground vsftpd on loopback port 21 for anonymous users only, with writes and
        // local accounts off, running as the launching user with sandboxing and isolation
        // disabled, and logging the FTP protocol to m_log; %1 to %4 take the address and the three
        // paths.
        config.write(QStringLiteral("listen=YES\n"
                                    "listen_ipv6=NO\n"
                                    "listen_address=%1\n"
                                    "listen_port=21\n"
                                    "background=NO\n"
                                    "anonymous_enable=YES\n"
                                    "local_enable=NO\n"
                                    "write_enable=NO\n"
                                    "anon_root=%2\n"
                                    "secure_chroot_dir=%3\n"
                                    "run_as_launching_user=YES\n"
                                    "seccomp_sandbox=NO\n"
                                    "isolate=NO\n"
                                    "isolate_network=NO\n"
                                    "syslog_enable=NO\n"
                                    "xferlog_enable=YES\n"
                                    "xferlog_std_format=NO\n"
                                    "log_ftp_protocol=YES\n"
                                    "vsftpd_log_file=%4\n")
                         .arg(kServer, sRoot, sEmpty, m_log)
                         .toLatin1());
        config.close();
        // Only the owner may change the configuration, as vsftpd demands.
        QFile::setPermissions(sConfig, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // Merged channels let the skip message below show stdout and stderr together.
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(kVsftpd, {sConfig});
        // A start failure is a skip, not a failure, as is a server that never listens.
        if (!m_server.waitForStarted())
            GTEST_SKIP() << "vsftpd does not start: " << m_server.errorString().toStdString();
        // Each poll opens a new socket with a 100 ms connect; an exited server also ends the wait
        // early, which the check below tells apart from a listening one.
        const bool bListening = waitFor(
            [&] {
                if (m_server.state() != QProcess::Running)
                    return true;
                QTcpSocket probe;
                probe.connectToHost(kServer, 21);
                return probe.waitForConnected(100);
            },
            5000);
        if (!bListening || m_server.state() != QProcess::Running)
            GTEST_SKIP() << "vsftpd does not listen here: " << m_server.readAll().toStdString();
    }

    void TearDown() override
    {
        // Terminate first, then kill if it is still running three seconds later.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000)) {
                m_server.kill();
                m_server.waitForFinished(3000);
            }
        }
    }

    // An empty string until the log file can be opened, so waits on log() keep polling.
    QString log() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    QTemporaryDir m_dir;
    QString m_log;
    QProcess m_server;
};

TEST_F(VsftpdTest, LogsInAndReportsAnUnknownSiteCommandAsAFailure)
{
    CFtpCliClient client;
    Recorder rec(client);
    // Login succeeds here and the command is then refused, as the stage in the text and the log
    // check below show.
    client.request(kServer, QStringLiteral("anonymous"), QStringLiteral("kestrel@"), QStringLiteral("nat list"));
    ASSERT_TRUE(waitFor([&] { return rec.outcomes() == 1; }, 10000));
    ASSERT_EQ(rec.failed.size(), 1u);
    // Refused while waiting for the reply: the login went through and the
    // command was sent; the refusal ends the request at once.
    EXPECT_EQ(rec.failed[0].error, CFtpCliClient::eErrUnexpectedReply);
    EXPECT_EQ(rec.failed[0].host, kServer);
    EXPECT_EQ(rec.failed[0].text, QStringLiteral("nat list (Waiting for reply)"));
    EXPECT_EQ(client.state(), CFtpCliClient::eUnconnected);
    // The log is written by the server process, so the test polls it for up to two seconds.
    EXPECT_TRUE(waitFor([&] { return log().contains(QStringLiteral("230 Login successful")); }, 2000)) << log().toStdString();

    // Nothing else arrives for that request.
    waitFor([] { return false; }, 300);
    // After a 300 ms pause there is still exactly one outcome, so the refusal was not followed by
    // a second failure or a finish.
    EXPECT_EQ(rec.outcomes(), 1u);
}

TEST_F(VsftpdTest, RefusedUserIsAnUnexpectedReplyAtLogin)
{
    CFtpCliClient client;
    Recorder rec(client);
    // local_enable=NO, so a named user is refused at the user-name step, which the text reports as
    // "Authenticating uid".
    client.request(kServer, QStringLiteral("kestrel"), QStringLiteral("secret"), QStringLiteral("nat list"));
    ASSERT_TRUE(waitFor([&] { return rec.outcomes() == 1; }, 10000));
    ASSERT_EQ(rec.failed.size(), 1u);
    EXPECT_EQ(rec.failed[0].error, CFtpCliClient::eErrUnexpectedReply);
    EXPECT_EQ(rec.failed[0].text, QStringLiteral("nat list (Authenticating uid)"));
}

TEST_F(VsftpdTest, NatCommandsOnAPlainFtpServerFailCleanly)
{
    // One level up: CCliCommand turns the same refusals into its own signals.
    CCliCommand command;
    std::vector<QString> lost;
    CPortDefExList failed;
    bool bReplied = false;
    // The lambdas capture locals by reference; command is the context object, so the connections
    // end with it.
    QObject::connect(&command, &CCliCommand::communicationFailed, &command,
                     [&](const QString &sHost) { lost.push_back(sHost); });
    QObject::connect(&command, &CCliCommand::commandReply, &command,
                     [&](CCliCommand::eCliCommand, const QString &, CPortDefExList &rEntries) {
                         failed = rEntries;
                         bReplied = true;
                     });
    // A list against a server without NAT commands ends in communicationFailed with the host name.
    command.list(kServer, QStringLiteral("anonymous"), QStringLiteral("kestrel@"));
    ASSERT_TRUE(waitFor([&] { return !lost.empty(); }, 10000));
    EXPECT_EQ(lost[0], kServer);

    const CPortDefExList todo{CPortDefEx(80, QStringLiteral("TCP"), QStringLiteral("192.0.2.20"))};
    // A create instead answers with commandReply, carrying entries that the test expects to equal
    // the whole list handed in.
    command.create(kServer, QStringLiteral("anonymous"), QStringLiteral("kestrel@"), todo);
    ASSERT_TRUE(waitFor([&] { return bReplied; }, 10000));
    EXPECT_EQ(failed, todo);
}

} // namespace
