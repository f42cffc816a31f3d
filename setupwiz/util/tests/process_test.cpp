/*
 * Exercises command-line splitting, process start and exit codes, handle lifetime and descriptor
 * inheritance, and a reboot call whose program the tests swap out. Process tests run real programs
 * from the system and poll for their exit through CProcessHandle.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QThread>

#include "platform/win32/win32.h"
#include "setupwiz/util/file_system.h"
#include "setupwiz/util/process.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;

namespace {

// Polls GetExitCode up to 1000 times, 10 ms apart (about ten seconds). It returns 0xFFFFFFFF when
// the query fails, and STILL_ACTIVE if the program is still running when the loop ends.
DWORD WaitForExit(CProcessHandle &process)
{
    DWORD code = STILL_ACTIVE;
    for (int i = 0; i < 1000 && code == STILL_ACTIVE; ++i) {
        if (!process.GetExitCode(code))
            return 0xFFFFFFFF;
        if (code == STILL_ACTIVE)
            QThread::msleep(10);
    }
    return code;
}

TEST(SplitCommandLine, WindowsRules)
{
    struct Case
    {
        const char *line;
        std::vector<std::string> arguments;
    };
    // Quoted parts keep their spaces and lose the quotes. Backslashes are literal unless they come
    // before a quote: there, pairs halve and an odd one escapes the quote ("e\\\"f" gives e\"f). A
    // doubled quote inside quotes is one literal quote. Shell characters stay plain text, and an
    // empty line gives no arguments.
    const Case cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  \"C:\\Program Files\\x.exe\"  \"two words\" x", {"C:\\Program Files\\x.exe", "two words", "x"}},
        {"prog a\\\\b \"c\\\"d\" e\\\\\\\"f", {"prog", "a\\\\b", "c\"d", "e\\\"f"}},
        {"prog \"a\"\"b\" \"\"", {"prog", "a\"b", ""}},
        {"prog ab\"c d\"ef", {"prog", "abc def"}},
        {"c:\\dir\\prog.exe \\\\server\\share", {"c:\\dir\\prog.exe", "\\\\server\\share"}},
        {"prog a;b|c $(x) `y`", {"prog", "a;b|c", "$(x)", "`y`"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
}

class ProcessTest : public kestrel_test::TempRootTest
{
};

TEST_F(ProcessTest, ExitCodeOfAStartedProgram)
{
    auto process = StartProcess("/bin/sh -c \"exit 3\"");
    ASSERT_TRUE(process);
    EXPECT_EQ(WaitForExit(*process), 3u);
    DWORD again = 0;
    EXPECT_TRUE(process->GetExitCode(again));
    EXPECT_EQ(again, 3u);

    auto killed = StartProcess("sleep 30");
    ASSERT_TRUE(killed);
    DWORD code = 0;
    ASSERT_TRUE(killed->GetExitCode(code));
    EXPECT_EQ(code, STILL_ACTIVE);
    ::kill(killed->GetPid(), SIGTERM);
    // A program ended by a signal is expected to report 128 plus the signal number.
    EXPECT_EQ(WaitForExit(*killed), 128u + SIGTERM);
}

TEST_F(ProcessTest, NoShellReadsTheCommandLine)
{
    const std::string marker = m_root.filePath("marker").toStdString();
    // Without a shell, the semicolon and the && reach echo as plain arguments, so neither touch
    // runs and the marker must not appear.
    auto process = StartProcess("echo hello; touch " + marker + " && touch " + marker);
    ASSERT_TRUE(process);
    EXPECT_EQ(WaitForExit(*process), 0u);
    EXPECT_FALSE(CFileSystem::Exists(marker));
}

TEST_F(ProcessTest, ProgramsThatCannotStart)
{
    EXPECT_FALSE(StartProcess(""));
    EXPECT_FALSE(StartProcess("   "));
    EXPECT_FALSE(StartProcess("/nonexistent/kestrel-program arg"));
}

TEST_F(ProcessTest, NoOpenFileIsInherited)
{
    const int fd = ::open(m_root.filePath("open.txt").toStdString().c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 3);
    ::fcntl(fd, F_SETFD, 0); // even without close-on-exec
    // The shell's test -e exits 1 when that descriptor number is not open in the child. So the
    // expected 1 shows the descriptor was closed even though close-on-exec was cleared.
    auto process = StartProcess("/bin/sh -c \"test -e /proc/self/fd/" + std::to_string(fd) + "\"");
    ASSERT_TRUE(process);
    EXPECT_EQ(WaitForExit(*process), 1u);
    ::close(fd);
}

TEST_F(ProcessTest, DroppingTheHandleLeavesTheProgramRunning)
{
    pid_t pid = 0;
    {
        auto process = StartProcess("sleep 30");
        ASSERT_TRUE(process);
        pid = process->GetPid();
    }
    // Signal 0 only checks that the process exists. The test then kills and reaps it itself,
    // because the dropped handle left it running.
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

class RestartTest : public ::testing::Test
{
protected:
    ~RestartTest() override { resetRebootCommand(); }
};

TEST_F(RestartTest, ReportsWhetherTheRebootWasAccepted)
{
    // RestartWindows is expected to follow the reboot program's exit status: true exits 0 and
    // false exits 1.
    RebootCommand accepted;
    accepted.program = QStringLiteral("true");
    accepted.arguments.clear();
    setRebootCommand(accepted);
    EXPECT_TRUE(RestartWindows());

    RebootCommand refused;
    refused.program = QStringLiteral("false");
    refused.arguments.clear();
    setRebootCommand(refused);
    EXPECT_FALSE(RestartWindows());
}

} // namespace
