/*
 * Exercises runProcess, startDetachedProcess, ChildProcess and the reboot functions with real
 * programs. The tests check that arguments reach the program untouched, that start failures and
 * timeouts show in the results, and that exit codes and signal deaths come back as ChildProcess
 * reports them.
 */
#include "platform/win32/win32.h"
#include "tests/support/temp_root.h"

#include <QFile>

#include <csignal>

namespace {

TEST(ProcessTest, ArgumentsReachTheProgramAsTheyAre)
{
    // Shell syntax in an argument stays text: no shell is involved.
    const ProcessResult result =
        runProcess("/bin/echo", {"a b; touch /tmp/kestrel-should-not-exist", "$HOME", "`id`"}, 5000);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    // echo joins its arguments with single spaces, so the semicolon, $HOME and backticks come back
    // as literal text.
    EXPECT_EQ(result.standardOutput, "a b; touch /tmp/kestrel-should-not-exist $HOME `id`\n");
    // The file would exist only if a shell had run the touch.
    EXPECT_FALSE(QFile::exists("/tmp/kestrel-should-not-exist"));

    // cat echoes its input and ends only because runProcess closes the write channel.
    EXPECT_EQ(runProcess("/bin/cat", {}, 5000, "to stdin").standardOutput, "to stdin");
    EXPECT_EQ(runProcess("/bin/sh", {"-c", "exit 7"}, 5000).exitCode, 7);
}

TEST(ProcessTest, FailuresAreReported)
{
    const ProcessResult missing = runProcess("/nonexistent/program", {}, 5000);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.standardError.isEmpty());

    // A 200 ms timeout against a 30 s sleep takes the kill path: the process started but did not
    // finish.
    const ProcessResult slow = runProcess("/bin/sleep", {"30"}, 200);
    EXPECT_TRUE(slow.started);
    EXPECT_FALSE(slow.finished);
}

TEST(ProcessTest, DetachedProcessesRunOnTheirOwn)
{
    kestrel_test::TempRoot root;
    const QString marker = root.filePath("started");
    qint64 pid = 0;
    ASSERT_TRUE(startDetachedProcess("/usr/bin/touch", {marker}, root.path(), &pid));
    EXPECT_GT(pid, 0);
    // waitFor polls, because the detached process finishes on its own schedule.
    EXPECT_TRUE(kestrel_test::waitFor([&] { return QFile::exists(marker); }));
    EXPECT_FALSE(startDetachedProcess("/nonexistent/program", {}));
}

TEST(ProcessTest, AChildReportsItsExitCodeWithoutAShell)
{
    kestrel_test::TempRoot root;
    // The argument goes through byte for byte, even when it is not UTF-8.
    const std::string odd = "\xff$(x);`y` \"z\"";
    // "sh" becomes $0, and exit 3 shows that both copies of the odd argument arrived identical and
    // the script ran.
    auto child = ChildProcess::start({"/bin/sh", "-c", "test \"$1\" = \"$2\" && exit 3", "sh", odd, odd});
    ASSERT_TRUE(child);
    DWORD code = 0;
    ChildProcess::State state = ChildProcess::State::Running;
    ASSERT_TRUE(kestrel_test::waitFor([&] {
        state = child->exitCode(&code);
        return state != ChildProcess::State::Running;
    }));
    EXPECT_EQ(state, ChildProcess::State::Ended);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(child->exitCode(&code), ChildProcess::State::Ended); // asked again: the same
    EXPECT_EQ(code, 3u);

    auto sleeper = ChildProcess::start({"sleep", "30"});
    ASSERT_TRUE(sleeper);
    // A freshly spawned sleep is still running on the first poll.
    EXPECT_EQ(sleeper->exitCode(&code), ChildProcess::State::Running);
    ::kill(pid_t(sleeper->pid()), SIGKILL);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return sleeper->exitCode(&code) == ChildProcess::State::Ended; }));
    // SIGKILL is 9, so the expected code is 137.
    EXPECT_EQ(code, 128u + SIGKILL);

    EXPECT_FALSE(ChildProcess::start({}));
    // The missing program is an absolute path, so the spawn fails with ENOENT, which maps to
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(ChildProcess::start({"/nonexistent/program"}));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

struct RebootTest : ::testing::Test
{
    // TearDown restores the default command, so later tests start with systemctl reboot again.
    void TearDown() override { resetRebootCommand(); }
};

TEST_F(RebootTest, AsksLogindThroughAnArgumentList)
{
    const RebootCommand standard;
    EXPECT_EQ(standard.program, "systemctl");
    EXPECT_EQ(standard.arguments, QStringList{"reboot"});

    kestrel_test::TempRoot root;
    const QString marker = root.filePath("rebooted");
    // Pointing the command at touch makes each reboot visible as the marker file.
    setRebootCommand({"/usr/bin/touch", {marker}});
    EXPECT_TRUE(rebootSystem());
    EXPECT_TRUE(QFile::exists(marker));
    QFile::remove(marker);
    // EWX_FORCE alongside EWX_REBOOT is accepted and runs the same command.
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    EXPECT_TRUE(QFile::exists(marker));

    setRebootCommand({"/bin/sh", {"-c", "echo 'Access denied' >&2; exit 1"}});
    QString error;
    EXPECT_FALSE(rebootSystem(&error));
    // The script's standard error, trimmed of its newline, becomes the error text.
    EXPECT_EQ(error, "Access denied");
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    EXPECT_FALSE(ExitWindowsEx(EWX_LOGOFF, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    // Shutdown is refused like logoff, before any command runs.
    EXPECT_FALSE(ExitWindowsEx(EWX_SHUTDOWN, 0));
}

} // namespace
