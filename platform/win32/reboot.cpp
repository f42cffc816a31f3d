// Reboot through logind: systemctl asks systemd-logind over D-Bus, which
// applies the desktop's policy (a local active user may reboot).
#include "platform/win32/win32.h"

#include <mutex>

namespace {
std::mutex g_mutex;
// setRebootCommand replaces this command and resetRebootCommand restores a default-constructed
// one; g_mutex guards every access.
RebootCommand g_command;
constexpr int kRebootTimeoutMs = 30000;
} // namespace

void setRebootCommand(const RebootCommand &command)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_command = command;
}

void resetRebootCommand()
{
    setRebootCommand(RebootCommand());
}

bool rebootSystem(QString *error)
{
    RebootCommand command;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A copy is taken under the lock, so the command runs for up to 30 seconds without holding
        // it.
        command = g_command;
    }
    const ProcessResult result = runProcess(command.program, command.arguments, kRebootTimeoutMs);
    if (result.started && result.finished && !result.crashed && result.exitCode == 0)
        return true;
    if (error) {
        *error = QString::fromLocal8Bit(result.standardError).trimmed();
        if (error->isEmpty())
            *error = QStringLiteral("%1 failed").arg(command.program);
    }
    return false;
}

BOOL ExitWindowsEx(UINT flags, DWORD /*reason*/)
{
    // EWX_FORCE is ignored and any other bit beside EWX_REBOOT is refused, so EWX_REBOOT |
    // EWX_FORCE reboots while EWX_LOGOFF or EWX_SHUTDOWN fails.
    if ((flags & ~EWX_FORCE) != EWX_REBOOT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Any reboot failure, timeouts included, is reported as ERROR_ACCESS_DENIED.
    if (!rebootSystem()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
