// The NAT manager's engine against the router's CLI over the FTP control
// connection: list the port forwardings, forward the ports of one
// application to this PC, list again.
#include <QDir>
#include <functional>

#include "app/portwiz/cli/clicommand.h"
#include "app/portwiz/portmap/portmaps.h"
#include "demo/demo.h"

namespace demo {

namespace {

// The whole operation, logins and every command included.
const int kOperationMs = 30000;

// Formats an entry as port/protocol -> host, for example 80/tcp -> 192.168.1.20.
QString entryText(const CPortDefEx &e)
{
    return QStringLiteral("%1/%2 -> %3").arg(e.port()).arg(e.protocol(), e.host());
}

// Runs one operation of the command object and waits for its one signal.
bool run(CCliCommand &cli, const std::function<bool()> &start, CPortDefExList &entries)
{
    // Either signal ends the wait, but only commandReply sets ok, so a lost connection returns
    // false.
    bool done = false, ok = false;
    const QMetaObject::Connection replied =
        QObject::connect(&cli, &CCliCommand::commandReply, &cli,
                         [&](CCliCommand::eCliCommand, const QString &, CPortDefExList &got) {
                             // The reply's list is copied out; for a listing it is the table, and
                             // for create it holds the entries the router refused.
                             entries = got;
                             done = ok = true;
                         });
    const QMetaObject::Connection lost =
        QObject::connect(&cli, &CCliCommand::communicationFailed, &cli, [&](const QString &) { done = true; });
    // When start() returns false no operation began, so nothing is waited for.
    const bool started = start();
    // On timeout the operation is aborted and the call returns false, because ok stays false.
    if (started && !waitUntil([&] { return done; }, kOperationMs))
        cli.abort();
    // The lambdas refer to locals of this call; disconnecting keeps a later run, or a late signal,
    // from writing to them.
    QObject::disconnect(replied);
    QObject::disconnect(lost);
    return started && ok;
}

void showTable(const CPortDefExList &entries)
{
    if (entries.isEmpty())
        detail(QStringLiteral("no port forwardings"));
    for (const CPortDefEx &e : entries)
        detail(entryText(e));
}

} // namespace

bool forwardPorts(const Settings &settings, const Router &router)
{
    const QString host = router.address;
    // findRouter fills pcAddress only when the answering interface had an address; without it
    // there is no host to forward to.
    if (router.pcAddress.isEmpty())
        return fail(QStringLiteral("this PC's address on the router's LAN is not known"));
    const QString mapFile = QDir(settings.programDir).filePath(CPortMaps::defaultFileName());
    CPortMaps maps(mapFile);
    if (maps.getStatus() != CPortMaps::eMapLoaded)
        return fail(QStringLiteral("the port map did not load: %1").arg(maps.errorString()));
    // An empty list means the map has no such application, so nothing is sent to the router.
    const CPortDefExList wanted = maps.portDefsEx(settings.application, router.pcAddress);
    if (wanted.isEmpty())
        return fail(QStringLiteral("the port map knows no application \"%1\"").arg(settings.application));

    CCliCommand cli;
    CPortDefExList entries;
    step(QStringLiteral("NAT manager: reading the router's port forwardings (router CLI \"nat list\" over FTP to %1:%2)")
             .arg(host)
             .arg(cli.client().port()));
    if (!run(cli, [&] { return cli.list(host, settings.user, settings.password); }, entries))
        return fail(QStringLiteral("the router's NAT table could not be read"));
    showTable(entries);

    QStringList ports;
    for (const CPortDefEx &e : wanted)
        ports << QStringLiteral("%1/%2").arg(e.port()).arg(e.protocol());
    step(QStringLiteral("NAT manager: forwarding the ports of \"%1\" (%2, from %3) to this PC, %4")
             .arg(settings.application, ports.join(QStringLiteral(", ")), QFileInfo(mapFile).fileName(),
                  router.pcAddress));
    CPortDefExList failed;
    if (!run(cli, [&] { return cli.create(host, settings.user, settings.password, wanted); }, failed))
        return fail(QStringLiteral("the router could not be told"));
    // Any refusal fails the step: with 2 wanted and 1 refused the message reads "the router
    // refused 1 of 2 forwardings".
    if (!failed.isEmpty()) {
        for (const CPortDefEx &e : failed)
            detail(QStringLiteral("refused: ") + entryText(e));
        return fail(QStringLiteral("the router refused %1 of %2 forwardings").arg(failed.size()).arg(wanted.size()));
    }
    detail(QStringLiteral("the router took all %1").arg(wanted.size()));

    step(QStringLiteral("NAT manager: reading the port forwardings again"));
    if (!run(cli, [&] { return cli.list(host, settings.user, settings.password); }, entries))
        return fail(QStringLiteral("the router's NAT table could not be read"));
    showTable(entries);
    // The new listing must contain each wanted entry by CPortDefEx equality, so acceptance alone
    // is not taken as proof.
    for (const CPortDefEx &e : wanted)
        if (!entries.contains(e))
            return fail(QStringLiteral("%1 is missing from the router's table").arg(entryText(e)));
    return true;
}

} // namespace demo
