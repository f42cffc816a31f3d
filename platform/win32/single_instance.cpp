/*
 * Gives one process per name the primary role through a QLockFile in the kestrel root's run
 * folder, and lets later instances hand it a message over a local socket beside the lock. tryLock
 * takes the lock first and only then clears any leftover socket and listens, so only the lock
 * holder removes or serves the socket. A sender writes a 4-byte big-endian length and the message,
 * then waits for one acknowledgement byte, which the primary writes before emitting
 * messageReceived. Connections from another user id, frames over kMaxMessage and connections idle
 * past five seconds are dropped.
 */
#include "platform/win32/kestrel_root.h"
#include "platform/win32/win32.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kIdleConnectionMs = 5000;
constexpr char kAck = 'A';

// Lock and socket file names come from the caller; keep them to one plain name.
QString safeName(const QString &name)
{
    QString safe;
    for (QChar c : name)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
    return safe.isEmpty() ? QStringLiteral("instance") : safe;
}

bool peerIsThisUser(qintptr descriptor)
{
    // SO_PEERCRED gives the credentials of the process at the other end of the Unix socket; if
    // they cannot be read, the peer counts as another user.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

QByteArray frame(const QByteArray &message)
{
    // Four big-endian length bytes lead the message, so a 5-byte message is sent as 00 00 00 05
    // followed by its bytes.
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(message.size()), bytes.data());
    return bytes + message;
}

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent), m_name(safeName(name))
{
    const std::string root = kestrelRootPath();
    // Without a root the folder stays empty, and tryLock and sendMessage then fail.
    if (!root.empty())
        m_folder = QString::fromStdString(root) + QStringLiteral("/run");
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

bool SingleInstance::tryLock()
{
    // A second call on the primary returns true without doing anything.
    if (m_primary)
        return true;
    // The folder is created if needed and narrowed to owner-only access, so other users cannot
    // reach the lock or the socket file.
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder) ||
        !QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_error = QStringLiteral("cannot make the folder %1").arg(m_folder);
        return false;
    }
    m_lock = std::make_unique<QLockFile>(m_folder + QLatin1Char('/') + m_name + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0); // stale only when its process is gone
    // tryLock(0) does not wait; LockFailedError means another holder, and any other error means a
    // file problem.
    if (!m_lock->tryLock(0)) {
        m_error = m_lock->error() == QLockFile::LockFailedError ? QStringLiteral("another instance is running")
                                                                : QStringLiteral("cannot write the lock file");
        // On failure the lock object is dropped, so a later call starts afresh.
        m_lock.reset();
        return false;
    }
    const QString socketPath = m_folder + QLatin1Char('/') + m_name + QStringLiteral(".sock");
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket file to its owner.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // This runs only after the lock is held, so it cannot take the socket from a live primary.
    QLocalServer::removeServer(socketPath); // left by an instance that died
    if (!m_server->listen(socketPath)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        m_lock.reset();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    m_primary = true;
    return true;
}

void SingleInstance::acceptConnections()
{
    // Every pending connection is drained, since one newConnection signal may stand for several.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Each connection gets its own buffer, shared into the readyRead handler so partial reads
        // add up between calls.
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QLocalSocket> guard(socket);
        // After five seconds the connection is aborted whether or not a message came; the QPointer
        // checks the socket still exists when the timer fires.
        QTimer::singleShot(kIdleConnectionMs, socket, [guard] {
            if (guard)
                guard->abort();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() < 4)
                return;
            const quint32 length = qFromBigEndian<quint32>(buffer->constData());
            // The length is checked before the body arrives, so an oversized claim is refused
            // without buffering it.
            if (length > quint32(kMaxMessage)) {
                socket->abort();
                return;
            }
            // The handler waits for the whole frame: with length 5 that is 9 bytes.
            if (quint32(buffer->size()) < 4 + length)
                return;
            const QByteArray message = buffer->mid(4, int(length));
            // Clearing also drops any bytes past the frame, so a connection delivers one message.
            buffer->clear();
            // The acknowledgement goes out before the signal, so the sender does not wait on the
            // slots' work.
            socket->write(&kAck, 1);
            socket->flush();
            emit messageReceived(message);
        });
    }
}

bool SingleInstance::sendMessage(const QByteArray &message, int timeoutMs)
{
    // Oversized messages are refused here, before any connection is made.
    if (message.size() > kMaxMessage || m_folder.isEmpty()) {
        m_error = QStringLiteral("message not sent");
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(m_folder + QLatin1Char('/') + m_name + QStringLiteral(".sock"));
    if (!socket.waitForConnected(timeoutMs)) {
        m_error = socket.errorString();
        return false;
    }
    socket.write(frame(message));
    socket.flush();
    // Each wait gets its own timeoutMs, so the whole send can take longer than timeoutMs.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs)) {
            m_error = socket.errorString();
            return false;
        }
    }
    if (!socket.waitForReadyRead(timeoutMs)) {
        m_error = socket.errorString();
        return false;
    }
    char ack = 0;
    // Only the exact acknowledgement byte counts; a closed connection or any other byte means no
    // answer.
    const bool acknowledged = socket.read(&ack, 1) == 1 && ack == kAck;
    socket.disconnectFromServer();
    if (!acknowledged)
        m_error = QStringLiteral("the running instance did not answer");
    return acknowledged;
}
