// kestrel-sim-router-mdap: a simulated router answering every MDAP method on
// the MDAP group until it is stopped, with faults on request.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

#include "sim/router/mdap/mdaprouter.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Kestrel router on the MDAP group"));
    parser.addHelpOption();
    const QCommandLineOption antId(QStringLiteral("ant-id"), QStringLiteral("Router identity."), QStringLiteral("id"),
                                   QStringLiteral("CP0123ABCD"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Display name."), QStringLiteral("name"),
                                  QStringLiteral("Kestrel KR240"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name to accept."), QStringLiteral("user"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("File whose first line is the password to require."),
                                          QStringLiteral("file"));
    const QCommandLineOption info(QStringLiteral("info"), QStringLiteral("An INFO line KEY=value (repeatable)."),
                                  QStringLiteral("line"));
    const QCommandLineOption on(QStringLiteral("on"), QStringLiteral("Answer only on the interface with this address (repeatable)."),
                                QStringLiteral("address"));
    const QCommandLineOption version(QStringLiteral("mdap-version"), QStringLiteral("MDAP version spoken, e.g. 12."),
                                     QStringLiteral("n"), QStringLiteral("12"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing."));
    const QCommandLineOption aborts(QStringLiteral("abort"), QStringLiteral("Answer the next n requests \"Aborted\"."),
                                    QStringLiteral("n"));
    const QCommandLineOption corrupt(QStringLiteral("corrupt"),
                                     QStringLiteral("Damage the content checksum of the next n answers."), QStringLiteral("n"));
    const QCommandLineOption chunk(QStringLiteral("chunk"), QStringLiteral("Content per answer datagram."),
                                   QStringLiteral("chars"));
    const QCommandLineOption file(QStringLiteral("file"), QStringLiteral("A file NAME=path for DOWNLOAD-FILE (repeatable)."),
                                  QStringLiteral("entry"));
    const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("A page NAME=path for GET-HTTP (repeatable)."),
                                  QStringLiteral("entry"));
    const QCommandLineOption noIgdx(QStringLiteral("no-igdx-version"),
                                    QStringLiteral("Leave IGDX-VERSION out of the search answer."));
    // The router's UPnP gateway.
    const QCommandLineOption emptyDefault(QStringLiteral("empty-default-connection"),
                                          QStringLiteral("GetDefaultConnectionService answers an empty service."));
    const QCommandLineOption soapFault(QStringLiteral("soap-fault"),
                                       QStringLiteral("This SOAP action (\"*\": every one) answers a fault."),
                                       QStringLiteral("action"));
    const QCommandLineOption brokenDescription(QStringLiteral("broken-description"),
                                               QStringLiteral("Serve TUVO.xml cut in half."));
    const QCommandLineOption lateSaves(QStringLiteral("late-saves"),
                                       QStringLiteral("Answer the next n \"config save\" commands after 4 s."),
                                       QStringLiteral("n"));
    const QCommandLineOption failedSaves(QStringLiteral("failed-saves"),
                                         QStringLiteral("Answer the next n \"config save\" commands with an error."),
                                         QStringLiteral("n"));
    const QCommandLineOption control(QStringLiteral("control"),
                                     QStringLiteral("Read control lines on standard input (login, link, connection, silence, description, wan, rate, maxrate, uptime)."));
    parser.addOptions({antId, name, user, passwordFile, info, on, version, silent, aborts, corrupt, chunk, file, page,
                       noIgdx, lateSaves, failedSaves, control, emptyDefault, soapFault, brokenDescription});
    parser.process(app);

    MdapRouterSim::Identity id;
    id.antId = parser.value(antId);
    id.antName = parser.value(name);
    id.user = parser.value(user);
    id.mdapVersion = parser.value(version).toInt();
    if (parser.isSet(noIgdx))
        id.igdxVersion.clear();
    if (parser.isSet(passwordFile)) {
        // Never on the command line, where every user could read it.
        QFile f(parser.value(passwordFile));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the password file\n");
            return 2;
        }
        id.password = QString::fromUtf8(f.readLine()).trimmed();
    }
    MdapRouterSim router(id);
    QList<QPair<QString, QString>> lines{{QStringLiteral("ANT-NAME"), id.antName}};
    for (const QString &l : parser.values(info)) {
        const int eq = l.indexOf(QLatin1Char('='));
        if (eq > 0)
            lines.append({l.left(eq), l.mid(eq + 1)});
    }
    router.setInfo(lines);
    router.setSilent(parser.isSet(silent));
    router.setAbortCount(parser.value(aborts).toInt());
    router.setCorruptCount(parser.value(corrupt).toInt());
    router.setChunkSize(parser.value(chunk).toInt());
    router.setLateSaves(parser.value(lateSaves).toInt());
    router.setFailedSaves(parser.value(failedSaves).toInt());
    for (const bool isPage : {false, true}) {
        for (const QString &entry : parser.values(isPage ? page : file)) {
            const int eq = entry.indexOf(QLatin1Char('='));
            QFile f(entry.mid(eq + 1));
            if (eq <= 0 || !f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(entry));
                return 2;
            }
            if (isPage)
                router.setPage(entry.left(eq), f.readAll());
            else
                router.setFile(entry.left(eq), f.readAll());
        }
    }
    router.gateway().setEmptyDefaultConnection(parser.isSet(emptyDefault));
    router.gateway().setFaultAction(parser.value(soapFault));
    router.gateway().setBrokenDescription(parser.isSet(brokenDescription));
    QList<QHostAddress> only;
    for (const QString &a : parser.values(on))
        only << QHostAddress(a);
    if (!router.start(3235, QHostAddress(QStringLiteral("224.0.0.103")), only)) {
        std::fprintf(stderr, "cannot join the MDAP group\n");
        return 1;
    }
    // Control lines change the router while it runs; each is answered.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(parser.isSet(control));
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &router, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending += QByteArray(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            std::printf("%s %s\n", router.control(line) ? "OK" : "UNKNOWN", qPrintable(line));
            std::fflush(stdout);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
