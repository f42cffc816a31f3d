// sim-router-ftpd: the simulated router's FTP control connection on its own,
// for tests that want a separate process and for trying the NAT manager by hand.
#include "sim/router/ftp/ftpcliserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated router CLI over the FTP control connection"));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                                    QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Control port."), QStringLiteral("port"),
                                  QStringLiteral("21"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("user"),
                                  QStringLiteral("admin"));
    const QCommandLineOption password(QStringLiteral("password-env"),
                                      QStringLiteral("Environment variable holding the password (empty: none)."),
                                      QStringLiteral("name"));
    const QCommandLineOption fault(QStringLiteral("fault"), QStringLiteral("Fault switch (None, Silent, ...)."),
                                   QStringLiteral("fault"), QStringLiteral("None"));
    parser.addOptions({listen, port, user, password, fault});
    parser.process(app);

    QTextStream err(stderr);
    simrouter::FtpCliServer server;
    simrouter::FtpCliServer::Fault f;
    if (!simrouter::FtpCliServer::faultFromName(parser.value(fault), f)) {
        err << "unknown fault " << parser.value(fault) << "\n";
        return 2;
    }
    server.setFault(f);
    // The password comes from the environment, never from the command line,
    // where every user of the machine could read it.
    const QString secret = parser.isSet(password) ? qEnvironmentVariable(parser.value(password).toLocal8Bit().constData())
                                                  : QStringLiteral("admin");
    server.setCredentials(parser.value(user), secret);
    bool ok = false;
    const uint portValue = parser.value(port).toUInt(&ok);
    const QHostAddress address(parser.value(listen));
    if (!ok || portValue > 65535 || address.isNull()) {
        err << "bad address or port\n";
        return 2;
    }
    if (!server.listen(address, static_cast<quint16>(portValue))) {
        err << "cannot listen: " << server.errorString() << "\n";
        return 1;
    }
    QTextStream(stdout) << "listening " << address.toString() << ":" << server.serverPort() << Qt::endl;
    return app.exec();
}
