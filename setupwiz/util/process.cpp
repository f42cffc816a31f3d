#include "setupwiz/util/process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/win32/win32.h"

extern char **environ;

namespace setupwiz {

bool CProcessHandle::GetExitCode(DWORD &code)
{
    if (!m_ended) {
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(m_pid, &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done < 0)
            return false;
        if (done == 0) {
            code = STILL_ACTIVE;
            return true;
        }
        m_ended = true;
        if (WIFEXITED(status))
            m_exitCode = static_cast<DWORD>(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            m_exitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
    }
    code = m_exitCode;
    return true;
}

std::vector<std::string> SplitCommandLine(const std::string &commandLine)
{
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    auto skipBlanks = [&] {
        while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t'))
            ++i;
    };

    // The program name: quoted up to the next quote, else up to a blank;
    // backslashes are part of it.
    skipBlanks();
    if (i >= n)
        return arguments;
    std::string program;
    if (commandLine[i] == '"') {
        const auto closing = commandLine.find('"', i + 1);
        program = commandLine.substr(i + 1, closing == std::string::npos ? std::string::npos : closing - i - 1);
        i = closing == std::string::npos ? n : closing + 1;
    } else {
        while (i < n && commandLine[i] != ' ' && commandLine[i] != '\t')
            program += commandLine[i++];
    }
    arguments.push_back(program);

    for (;;) {
        skipBlanks();
        if (i >= n)
            break;
        std::string argument;
        bool quoted = false;
        while (i < n) {
            const char c = commandLine[i];
            if (!quoted && (c == ' ' || c == '\t'))
                break;
            if (c == '\\') {
                std::size_t backslashes = 0;
                while (i < n && commandLine[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && commandLine[i] == '"') {
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(backslashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                    argument += '"'; // "" inside quotes is one quote
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += c;
            ++i;
        }
        arguments.push_back(argument);
    }
    return arguments;
}

std::unique_ptr<CProcessHandle> StartProcess(const std::string &commandLine, bool /*waitForIdle*/,
                                             DWORD /*creationFlags*/, int /*showCommand*/)
{
    const std::vector<std::string> arguments = SplitCommandLine(commandLine);
    if (arguments.empty() || arguments[0].empty())
        return nullptr;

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
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        SetLastError(static_cast<DWORD>(error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED));
        return nullptr;
    }
    return std::make_unique<CProcessHandle>(pid);
}

bool EnableShutdownPrivilege()
{
    return true;
}

bool RestartWindows()
{
    if (!EnableShutdownPrivilege())
        return false;
    return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
}

} // namespace setupwiz
