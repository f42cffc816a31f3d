// Opening an address: a stand-in xdg-open on a PATH of the test's own shows
// what the handler was given and how its end is read.
#include "platform/shell/shell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class ShellOpenTest : public ::testing::Test
{
protected:
    // The constructor replaces PATH with nothing but the temporary directory, so shellOpenUrl can
    // only find the xdg-open that handler() writes there; a test that writes none, such as
    // NoHandlerIsFailure, leaves it with no handler at all.
    ShellOpenTest() : m_sOldPath(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(m_Dir.path())); }
    ~ShellOpenTest() override
    {
        qputenv("PATH", m_sOldPath);
        QFile pidFile(m_Dir.filePath("pid"));
        if (pidFile.open(QIODevice::ReadOnly))
            ::kill(pidFile.readAll().trimmed().toInt(), SIGKILL);
    }
    // The stand-in: records each argument on a line of its own, then runs body.
    void handler(const QByteArray &body)
    {
        QFile script(m_Dir.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script sets its own PATH so that printf, mv and sleep still resolve. The pid goes to
        // pid.tmp and is then renamed to pid, so a reader never sees a half-written pid file.
        script.write("#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                     QFile::encodeName(m_Dir.filePath("args")) + "\"\necho $$ > \"" +
                     QFile::encodeName(m_Dir.filePath("pid.tmp")) + "\"\nmv \"" +
                     QFile::encodeName(m_Dir.filePath("pid.tmp")) + "\" \"" +
                     QFile::encodeName(m_Dir.filePath("pid")) + "\"\n" + body + "\n");
        script.close();
        // The owner execute bit is needed, or the script on PATH cannot be run as xdg-open.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QByteArray args() const
    {
        QFile file(m_Dir.filePath("args"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_Dir;
    QByteArray m_sOldPath;
};

TEST_F(ShellOpenTest, TheAddressIsOneArgumentNoShellReadsIt)
{
    handler("exit 0");
    const QString sUrl = QStringLiteral("https://example.org/a b;$(touch x)`id`&c=\"1\"");
    EXPECT_TRUE(shellOpenUrl(sUrl));
    EXPECT_EQ(args(), sUrl.toUtf8() + "\n");
    EXPECT_FALSE(QFile::exists(m_Dir.filePath("x")));
}

TEST_F(ShellOpenTest, NonZeroExitIsFailure)
{
    handler("exit 3");
    EXPECT_FALSE(shellOpenUrl("https://example.org/"));
}

TEST_F(ShellOpenTest, NoHandlerIsFailure)
{
    EXPECT_FALSE(shellOpenUrl("https://example.org/"));
}

TEST_F(ShellOpenTest, AHandlerStillRunningIsLeftRunning)
{
    // exec replaces the script's shell with sleep, so the recorded pid is the process still
    // running when shellOpenUrl returns.
    handler("exec sleep 60");
    // With 300 as the second argument, a handler that has not ended yet still counts as success.
    EXPECT_TRUE(shellOpenUrl("https://example.org/", 300));
    QFile pidFile(m_Dir.filePath("pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pidFile.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "the browser is not killed";
    // getsid equal to the pid means the handler leads a session of its own.
    EXPECT_EQ(::getsid(pid), pid) << "it runs in a session of its own";
}

} // namespace
