/*
 * Starts external programs three ways: runProcess waits for a QProcess within a timeout and
 * collects its exit state and output, startDetachedProcess launches one that outlives the call,
 * and ChildProcess::start spawns directly with posix_spawnp, reporting failure as a Win32 code
 * through SetLastError. Arguments go to the program as a list. ChildProcess::exitCode polls
 * without blocking and keeps the status once the child is reaped, since a pid can be waited for
 * only once.
 */
#include "platform/win32/win32.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs,
                         const QByteArray &input)
{
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    // timeoutMs bounds the start and, separately, the wait for exit, so the worst case is twice
    // timeoutMs plus the one-second wait after a kill.
    if (!process.waitForStarted(timeoutMs)) {
        result.standardError = process.errorString().toLocal8Bit();
        return result;
    }
    result.started = true;
    if (!input.isEmpty())
        process.write(input);
    // Closing stdin even with no input lets programs that read to end of file, such as cat,
    // finish.
    process.closeWriteChannel();
    // On timeout the result keeps started true and finished false, and still carries whatever
    // output was read.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        result.standardOutput = process.readAllStandardOutput();
        result.standardError = process.readAllStandardError();
        return result;
    }
    result.finished = true;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

bool startDetachedProcess(const QString &program, const QStringList &arguments, const QString &workingFolder,
                          qint64 *pid)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // The pid is only reported; the started process is not tracked afterward.
    return process.startDetached(pid);
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string> &arguments)
{
    // An empty list or empty program name returns null without setting an error code.
    if (arguments.empty() || arguments[0].empty())
        return nullptr;
    // argv points into the strings of arguments, which outlive the spawn call; the list ends with
    // the null entry the exec family requires.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return nullptr;
    // Nothing but the standard streams reaches the new program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Qt and the programs may ignore or block these; the child starts clean.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    // posix_spawnp searches PATH when argv[0] has no slash, as with sleep in the tests, and passes
    // this process's environment on.
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // posix_spawn returns its error rather than setting errno; every error other than ENOENT
        // is reported as access denied.
        SetLastError(DWORD(error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED));
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::State ChildProcess::exitCode(DWORD *exitCode)
{
    // m_ended makes the result sticky: after the first reap, later calls return the stored code
    // without calling waitpid.
    if (!m_ended) {
        int status = 0;
        pid_t done;
        do {
            // WNOHANG makes waitpid return 0 while the child still runs; EINTR is retried.
            done = ::waitpid(pid_t(m_pid), &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done < 0)
            return State::Unknown;
        if (done == 0)
            return State::Running;
        m_ended = true;
        // A normal exit gives its status; a death by signal gives 128 plus the signal number, so
        // SIGKILL (9) yields 137.
        if (WIFEXITED(status))
            m_exitCode = DWORD(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            m_exitCode = 128u + DWORD(WTERMSIG(status));
    }
    *exitCode = m_exitCode;
    return State::Ended;
}
