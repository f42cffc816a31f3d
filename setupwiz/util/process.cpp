/*
 * Splits command lines into argument lists, starts them as ChildProcess objects wrapped in
 * CProcessHandle, and reads their exit state back in Windows terms. SplitCommandLine takes the
 * program name by simpler rules than the arguments that follow it. Restarting first goes through
 * EnableShutdownPrivilege, which always succeeds here, and then calls ExitWindowsEx.
 */
#include "setupwiz/util/process.h"

namespace setupwiz {

bool CProcessHandle::GetExitCode(DWORD &code)
{
    // Running maps to STILL_ACTIVE. Unknown reports failure and leaves code as exitCode set it.
    switch (m_process->exitCode(&code)) {
    case ChildProcess::State::Running:
        code = STILL_ACTIVE;
        return true;
    case ChildProcess::State::Ended:
        return true;
    case ChildProcess::State::Unknown:
        break;
    }
    return false;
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
    // An empty or all-blank line gives no arguments at all, not even a program.
    if (i >= n)
        return arguments;
    std::string program;
    if (commandLine[i] == '"') {
        const auto closing = commandLine.find('"', i + 1);
        // A missing closing quote makes the rest of the line the program name.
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
            // Backslashes count only before a quote. 2n+1 of them give n backslashes and a literal
            // quote, while 2n give n and let the quote toggle quoting. Elsewhere they are copied
            // as they are, so a\\\"b gives a\"b.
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
                // Inside quotes, a doubled quote stays inside the argument; a single quote ends
                // the quoted part, and the argument continues until a blank outside quotes.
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
    // waitForIdle, creationFlags and showCommand are not used.
    std::unique_ptr<ChildProcess> process = ChildProcess::start(SplitCommandLine(commandLine));
    if (!process)
        return nullptr;
    return std::make_unique<CProcessHandle>(std::move(process));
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
