#include "sim/router/ftp/ftpcliserver.h"

#include <QMetaEnum>
#include <QTcpSocket>

namespace simrouter {

namespace {
// A partial line longer than this, with no newline yet, closes the session in onReadyRead.
const qint64 kMaxLine = 4096;
}

FtpCliServer::FtpCliServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FtpCliServer::onNewConnection);
}

FtpCliServer::~FtpCliServer()
{
    // The sockets have no parent, so they are deleted here. Disconnecting first stops abort's
    // disconnected signal from reaching close on an object being destroyed.
    for (QTcpSocket *socket : m_sessions.keys()) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool FtpCliServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void FtpCliServer::setCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

// Matches case-insensitively against the Fault enumerator names. When nothing matches, fault is
// left unchanged and the result is false.
bool FtpCliServer::faultFromName(const QString &name, Fault &fault)
{
    const QMetaEnum meta = QMetaEnum::fromType<Fault>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        if (name.compare(QLatin1String(meta.key(i)), Qt::CaseInsensitive) == 0) {
            fault = static_cast<Fault>(meta.value(i));
            return true;
        }
    }
    return false;
}

void FtpCliServer::onNewConnection()
{
    // One newConnection signal can stand for several connections, so all pending ones are taken.
    // Under the Silent fault no greeting is sent.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        // Detached from the server, the socket lives until close or the destructor frees it.
        socket->setParent(nullptr);
        m_sessions.insert(socket, Session());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { close(socket); });
        if (m_fault != Fault::Silent)
            send(socket, QStringLiteral("220 Kestrel router FTP server ready."));
    }
}

void FtpCliServer::dropConnections()
{
    for (QTcpSocket *socket : m_sessions.keys())
        close(socket);
}

void FtpCliServer::close(QTcpSocket *socket)
{
    // Sockets already removed are ignored, so a repeated close does nothing. deleteLater is used
    // because close can run inside the socket's own signal handler.
    if (!m_sessions.remove(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void FtpCliServer::send(QTcpSocket *socket, const QString &line)
{
    socket->write(line.toLatin1() + "\r\n");
}

void FtpCliServer::onReadyRead(QTcpSocket *socket)
{
    // handleLine may close the socket, and the contains check then ends the loop.
    while (m_sessions.contains(socket)) {
        if (!socket->canReadLine()) {
            // With no complete line yet, the code waits for more data unless the buffer has passed
            // kMaxLine.
            if (socket->bytesAvailable() > kMaxLine)
                close(socket);
            return;
        }
        QString line = QString::fromLatin1(socket->readLine(kMaxLine));
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        handleLine(socket, line);
    }
}

void FtpCliServer::handleLine(QTcpSocket *socket, const QString &line)
{
    const int space = line.indexOf(QLatin1Char(' '));
    const QString verb = (space < 0 ? line : line.left(space)).toUpper();
    const QString arg = space < 0 ? QString() : line.mid(space + 1);
    // PASS lines are logged with the argument masked.
    m_received << (verb == QLatin1String("PASS") ? QStringLiteral("PASS ***") : line);
    if (m_fault == Fault::Silent)
        return;

    // The session exists here, because onReadyRead only calls in for sockets still in m_sessions.
    Session &session = m_sessions[socket];
    if (verb == QLatin1String("USER")) {
        if (m_fault == Fault::CloseAtLogin) {
            close(socket);
            return;
        }
        session.user = arg;
        session.userGiven = true;
        session.loggedIn = false;
        // With an empty configured password, the right user name alone logs in, with 230 sent at
        // USER.
        if (m_password.isEmpty() && arg == m_user) {
            session.loggedIn = true;
            ++m_logins;
            send(socket, QStringLiteral("230 No password required."));
        } else {
            send(socket, QStringLiteral("331 Password required."));
        }
    } else if (verb == QLatin1String("PASS")) {
        if (!session.userGiven) {
            send(socket, QStringLiteral("503 Login with USER first."));
        } else if (m_fault != Fault::RefuseLogin && session.user == m_user && arg == m_password) {
            session.loggedIn = true;
            ++m_logins;
            send(socket, QStringLiteral("230 User logged in."));
        } else {
            send(socket, QStringLiteral("530 Login incorrect."));
        }
    } else if (verb == QLatin1String("SITE")) {
        if (!session.loggedIn)
            send(socket, QStringLiteral("530 Please login with USER and PASS."));
        else
            handleSite(socket, arg);
    } else if (verb == QLatin1String("NOOP")) {
        send(socket, QStringLiteral("200 NOOP ok."));
    } else if (verb == QLatin1String("QUIT")) {
        send(socket, QStringLiteral("221 Goodbye."));
        // disconnectFromHost lets the 221 reply go out first, and the disconnected signal then
        // runs close.
        socket->disconnectFromHost();
    } else {
        send(socket, QStringLiteral("502 Command not implemented."));
    }
}

void FtpCliServer::handleSite(QTcpSocket *socket, const QString &command)
{
    // The command is recorded before any fault, so tests see it even when it gets no answer.
    m_commands << command;
    switch (m_fault) {
    case Fault::SilentAfterLogin:
        return;
    case Fault::CloseOnCommand:
        close(socket);
        return;
    case Fault::RefuseSite:
        send(socket, QStringLiteral("500 Unknown SITE command."));
        return;
    default:
        break;
    }

    CliReply reply;
    if (m_fault == Fault::AnswerErrors) {
        reply.lines << QStringLiteral("Simulated failure");
        reply.last = QStringLiteral("ERROR: CLI command failed: simulated fault");
    } else {
        reply = m_cli.execute(command);
    }

    // The first line goes out alone, so a broken reply ends after it.
    QStringList lines;
    for (const QString &l : reply.lines)
        lines << QStringLiteral("200- ") + l;
    lines << QStringLiteral("200 ") + reply.last;
    // With an empty reply.lines, the only line is the final "200 ..." line, which would look
    // complete, so "200- partial" is sent instead. StallMidReply leaves the connection open with
    // the reply unfinished.
    if (m_fault == Fault::StallMidReply || m_fault == Fault::CloseMidReply) {
        send(socket, lines.first() == lines.last() ? QStringLiteral("200- partial") : lines.first());
        socket->flush();
        if (m_fault == Fault::CloseMidReply)
            socket->disconnectFromHost();
        return;
    }
    for (const QString &l : lines)
        send(socket, l);
}

} // namespace simrouter
