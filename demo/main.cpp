// kestrel-demo: finds the router on the LAN and logs in to it, manages its
// port forwardings, asks the data collector, and expands a provider profile
// into router configuration, saying what happens at each step. Exit status 0
// when every step worked, 1 when one failed, 2 for bad arguments.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "demo/demo.h"

namespace {

// The first line of the file, without its line end; null when unreadable.
QString firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine()).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kestrel PC software: the components at work, step by step"));
    parser.addHelpOption();
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Router user name."), QStringLiteral("name"),
                                  QStringLiteral("admin"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("File whose first line is the router password."),
                                          QStringLiteral("file"));
    const QCommandLineOption application(QStringLiteral("application"),
                                         QStringLiteral("Application whose ports to forward to this PC."),
                                         QStringLiteral("name"), QStringLiteral("DNS server"));
    const QCommandLineOption profile(QStringLiteral("profile"), QStringLiteral("Provider profile to expand."),
                                     QStringLiteral("file"));
    const QCommandLineOption routerSide(QStringLiteral("router-interface"),
                                        QStringLiteral("The simulated router's interface, when it is one of this host."),
                                        QStringLiteral("name"));
    parser.addOptions({user, passwordFile, application, profile, routerSide});
    parser.process(app);

    demo::Settings settings;
    settings.user = parser.value(user);
    settings.application = parser.value(application);
    settings.profile = parser.value(profile);
    settings.programDir = QCoreApplication::applicationDirPath();
    settings.routerInterface = parser.value(routerSide);
    if (!parser.isSet(passwordFile) || settings.profile.isEmpty()) {
        std::fprintf(stderr, "kestrel-demo: --password-file and --profile are needed\n");
        return 2;
    }
    // Never on the command line, where every user of the machine could read it.
    settings.password = firstLine(parser.value(passwordFile));
    if (settings.password.isNull()) {
        std::fprintf(stderr, "kestrel-demo: cannot read the password file\n");
        return 2;
    }

    demo::say(QStringLiteral("Kestrel PC software %1: the components at work against a simulated router")
                  .arg(QStringLiteral(KESTREL_VERSION)));
    demo::Router router;
    const bool ok = demo::findRouter(settings, router) && demo::forwardPorts(settings, router)
                    && demo::askCollector(settings, router) && demo::expandProfile(settings)
                    && demo::wizardFindsRouter(settings);
    demo::say(QString());
    if (!ok) {
        std::fprintf(stderr, "kestrel-demo: the demo stopped at the step that failed (see above)\n");
        return 1;
    }
    demo::say(QStringLiteral("Every step worked."));
    return 0;
}
