// kestrel-sim-router-wizard: a simulated router that answers the setup
// wizard's MDAP requests until it is terminated. Prints "ready" once it
// listens.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "sim/router/wizard/wizardroutersim.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Simulated router answering the setup wizard's MDAP requests");
    parser.addHelpOption();
    const QCommandLineOption address("address", "Address to answer from (its interface joins the groups).", "a.b.c.d", "127.0.0.2");
    const QCommandLineOption antId("ant-id", "ANT-ID (serial number).", "id", "CP0123ABCD");
    const QCommandLineOption name("name", "ANT-NAME.", "text", "Kestrel 240");
    const QCommandLineOption tpVersion("tp-version", "Software version.", "x.y.z", "4.2.7.1");
    const QCommandLineOption mdap("mdap", "MDAP version spoken, as 1.1 or 1.2.", "x.y", "1.2");
    // Left empty, Authorized skips the USER-ID check.
    const QCommandLineOption user("user", "Log-in user (empty: any).", "name");
    // Without a password file the password stays empty, and every request then passes the
    // credential check.
    const QCommandLineOption passwordFile("password-file", "File holding the log-in password (none: no log-in).", "path");
    const QCommandLineOption info("info", "An INFO property.", "KEY=VALUE");
    const QCommandLineOption file("file", "A file the router holds, read from a path.", "NAME=PATH");
    const QCommandLineOption rebootSilence("reboot-silence", "How long a reboot or reset keeps it silent.", "ms", "2000");
    parser.addOptions({address, antId, name, tpVersion, mdap, user, passwordFile, info, file, rebootSilence});
    parser.process(app);

    simwizard::CWizardRouterConfig config;
    config.sAddress = parser.value(address).toLatin1();
    config.sAntId = parser.value(antId).toLatin1();
    config.sAntName = parser.value(name).toLatin1();
    config.sTpVersion = parser.value(tpVersion).toLatin1();
    const QStringList version = parser.value(mdap).split('.');
    // "1.2" becomes 12 and "1.1" becomes 11; a missing part counts as 0, so "1" becomes 10.
    config.uMdapVersion = static_cast<unsigned char>(version.value(0).toInt() * 10 + version.value(1).toInt());
    config.sUserId = parser.value(user).toLatin1();
    if (parser.isSet(passwordFile)) {
        QFile secret(parser.value(passwordFile));
        if (!secret.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the password file\n");
            return 2;
        }
        // Trimmed so that a trailing newline in the file is not part of the password.
        config.sPassword = secret.readAll().trimmed();
    }

    simwizard::CWizardRouterSim router(config);
    router.SetRebootSilence(parser.value(rebootSilence).toInt());
    for (const QString &entry : parser.values(info)) {
        // Splits at the first '=', so a value may itself contain '='.
        const int iAt = entry.indexOf('=');
        router.SetInfo(entry.left(iAt).toLatin1(), entry.mid(iAt + 1).toLatin1());
    }
    for (const QString &entry : parser.values(file)) {
        const int iAt = entry.indexOf('=');
        QFile content(entry.mid(iAt + 1));
        // Rejects a missing '=' as well as an empty name before '='.
        if (iAt <= 0 || !content.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(entry));
            return 2;
        }
        router.SetFile(entry.left(iAt).toLatin1(), content.readAll());
    }
    if (!router.Start()) {
        std::fprintf(stderr, "cannot listen on %s\n", config.sAddress.constData());
        return 1;
    }
    // Flushed at once because stdout to a pipe is buffered; a parent waiting for output would
    // otherwise see nothing.
    std::printf("ready\n");
    std::fflush(stdout);
    // The router keeps answering on its own thread until the event loop ends.
    return app.exec();
}
