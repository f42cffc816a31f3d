#pragma once
// What the simulated router remembers between commands: its addresses, its
// DHCP server, its password, the configuration it loaded, and whether it is
// restarting (silent) right now. CLI commands change it; INFO answers it.
#include <QByteArray>
#include <QMap>
#include <chrono>

namespace simwizard {

struct CWizardRouterState
{
    using Map = QMap<QByteArray, QByteArray>;

    // Taken when the router starts: what "system reset" goes back to.
    Map factoryInfo;
    QByteArray factoryPassword;
    QByteArray password;
    int rebootSilenceMs = 2000;
    std::chrono::steady_clock::time_point silentUntil{};

    bool IsSilent() const { return std::chrono::steady_clock::now() < silentUntil; }

    // Applies a command that changes the router; false for other commands.
    // A refused command leaves its message in output.
    bool Apply(const QByteArray &command, Map &info, Map &files, Map &env, QByteArray &output);
};

} // namespace simwizard
