#pragma once
// Starting programs and restarting the computer.
//
// A command line is split into the program and its arguments by the Windows
// rules (blanks separate, double quotes group, backslashes escape quotes) and
// started directly: no shell ever reads it.
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/shell/shell.h"
#include "platform/win32/win32.h"

namespace setupwiz {

// A started program; owned by the caller. Dropping the handle leaves the
// program running.
class CProcessHandle
{
public:
    explicit CProcessHandle(std::unique_ptr<ChildProcess> process) : m_process(std::move(process)) {}
    ~CProcessHandle() = default;
    CProcessHandle(const CProcessHandle &) = delete;
    CProcessHandle &operator=(const CProcessHandle &) = delete;

    pid_t GetPid() const { return pid_t(m_process->pid()); }
    // STILL_ACTIVE while the program runs, else its exit code (128 + the
    // signal number when a signal ended it). False when it cannot be asked.
    bool GetExitCode(DWORD &code);

private:
    std::unique_ptr<ChildProcess> m_process;
};

// The program and arguments of a command line.
std::vector<std::string> SplitCommandLine(const std::string &commandLine);

// Starts the command line as a new process that inherits no open files.
// None for an empty command line or a program that cannot be started. The
// creation flags and the show command have no meaning here (there are no
// console or window states to choose); waiting for the new program to be
// idle is not possible either, so waitForIdle only waits until it runs.
std::unique_ptr<CProcessHandle> StartProcess(const std::string &commandLine, bool waitForIdle = false,
                                             DWORD creationFlags = 0, int showCommand = 1);

// Asks the system to reboot; true only when the request was accepted.
bool RestartWindows();
// Nothing to enable here: the system's login manager decides who may reboot.
bool EnableShutdownPrivilege();

} // namespace setupwiz
