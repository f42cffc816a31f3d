#pragma once
// The simulated router's FTP control connection: greeting, USER and PASS,
// and the router CLI carried by SITE, answered with "200- " lines and a last
// "200 " line. Fault switches make it stay silent, close early or answer
// every CLI command with an error.
#include "sim/router/ftp/routercli.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

namespace simrouter {

class FtpCliServer : public QObject
{
    Q_OBJECT
public:
    enum class Fault {
        None,
        Silent,           // accepts the connection, never says a word
        SilentAfterLogin, // logs in, then never answers a SITE command
        StallMidReply,    // sends the first reply line, then nothing
        CloseAtLogin,     // closes the connection when USER arrives
        CloseOnCommand,   // closes the connection when a SITE command arrives
        CloseMidReply,    // sends the first reply line, then closes
        AnswerErrors,     // answers every CLI command with a CLI error
        RefuseLogin,      // answers PASS with 530
        RefuseSite,       // answers SITE with 500, as a plain FTP server does
    };
    Q_ENUM(Fault)

    explicit FtpCliServer(QObject *parent = nullptr);
    ~FtpCliServer() override;

    // Listens on the FTP control port (21 unless given).
    bool listen(const QHostAddress &address, quint16 port = 21);
    quint16 serverPort() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

    // An empty password logs in without PASS ("230 No password required.").
    void setCredentials(const QString &user, const QString &password);
    void setFault(Fault fault) { m_fault = fault; }
    static bool faultFromName(const QString &name, Fault &fault);

    RouterCli &cli() { return m_cli; }
    // Closes every open connection, as a router does when it restarts.
    void dropConnections();

    int connectionCount() const { return m_connections; }
    int loginCount() const { return m_logins; }
    // The CLI commands received over SITE, in order.
    QStringList commands() const { return m_commands; }
    // Every line received, the argument of PASS replaced by "***".
    QStringList received() const { return m_received; }

private:
    struct Session
    {
        QString user;
        bool userGiven = false;
        bool loggedIn = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handleLine(QTcpSocket *socket, const QString &line);
    void handleSite(QTcpSocket *socket, const QString &command);
    void send(QTcpSocket *socket, const QString &line);
    void close(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QTcpSocket *, Session> m_sessions;
    RouterCli m_cli;
    Fault m_fault = Fault::None;
    QString m_user = QStringLiteral("admin");
    QString m_password = QStringLiteral("admin");
    int m_connections = 0;
    int m_logins = 0;
    QStringList m_commands;
    QStringList m_received;
};

} // namespace simrouter
