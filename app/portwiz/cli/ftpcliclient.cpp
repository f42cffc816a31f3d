/*
 * Drives a plain FTP control connection to send one SITE command and collect its reply. The public
 * class forwards to the private object, which holds a state machine: request checks the input,
 * then either reuses a logged-in connection with the same host and credentials or opens a socket.
 * The greeting, USER and PASS steps lead to eReadyForCommand, where sendCommand writes the SITE
 * line. Lines are read on readyRead and on a periodic check timer, and a single-shot timer bounds
 * each step. Error paths go through fail, which closes before emitting requestFailed; a final 200
 * line emits requestFinished and keeps the login.
 */
#include "app/portwiz/cli/ftpcliclient.h"
#include "app/portwiz/cli/ftpcliclient_p.h"

#include "app/portwiz/cli/clitext.h"

#include <QPointer>

#include <algorithm>

namespace {

// Period in milliseconds of the check timer, which reads complete lines already waiting in the
// socket.
const int kCheckLineInterval = 250;

// An FTP reply line starts with a three-digit code and a blank (last line of
// the reply) or a hyphen (more lines follow). Lines inside a multi-line reply
// carry no code: -1.
int replyCode(const QString &sLine, bool &rFinal)
{
    // Examples: "220 Ready" gives 220 and final; "220-Welcome" gives 220 and not final; "ab" or
    // "2x0 x" give -1.
    rFinal = false;
    if (sLine.size() < 4)
        return -1;
    for (int i = 0; i < 3; ++i) {
        if (sLine.at(i) < QLatin1Char('0') || sLine.at(i) > QLatin1Char('9'))
            return -1;
    }
    const QChar sep = sLine.at(3);
    if (sep != QLatin1Char(' ') && sep != QLatin1Char('-'))
        return -1;
    rFinal = sep == QLatin1Char(' ');
    // The first three characters are digits at this point, so the conversion cannot fail.
    return sLine.leftRef(3).toInt();
}

QString withoutLineEnd(QString sLine)
{
    // Example: "200 OK" followed by CR LF becomes "200 OK".
    while (sLine.endsWith(QLatin1Char('\n')) || sLine.endsWith(QLatin1Char('\r')))
        sLine.chop(1);
    return sLine;
}

} // namespace

// ---------------------------------------------------------------------------

CFtpCliClient::CFtpCliClient(QObject *pParent, const char *pName)
    : CObject(pParent, pName), d(new CFtpCliClientPrivate(this))
{
}

CFtpCliClient::~CFtpCliClient()
{
    // Closing the socket below must not report the request under way.
    d->m_eState = eUnconnected;
    // d has no parent and is deleted here; the socket, its child, goes with it.
    if (d->m_pSocket)
        d->m_pSocket->disconnect(d);
    delete d;
}

bool CFtpCliClient::request(const QString &sHost, const QString &sUser, const QString &sPassword,
                            const QString &sCommand)
{
    d->request(sHost, sUser, sPassword, sCommand);
    // Returns true in every case; a refused request is reported later through requestFailed.
    return true;
}

void CFtpCliClient::abort()
{
    d->abort();
}

CFtpCliClient::connState CFtpCliClient::state() const
{
    return d->m_eState;
}

void CFtpCliClient::setPort(quint16 nPort)
{
    d->m_nPort = nPort;
}

quint16 CFtpCliClient::port() const
{
    return d->m_nPort;
}

QString CFtpCliClient::stateName(int nState)
{
    switch (nState) {
    case eUnconnected: return QStringLiteral("Unconnected");
    case eSearchingDevice: return QStringLiteral("Searching device");
    case eConnectingToDevice: return QStringLiteral("Connecting to device");
    case eConnected: return QStringLiteral("Connected");
    case eAuthenticatingUid: return QStringLiteral("Authenticating uid");
    case eAuthenticatingPwd: return QStringLiteral("Authenticating pwd");
    case eReadyForCommand: return QStringLiteral("Ready for command");
    case eWaitingForReply: return QStringLiteral("Waiting for reply");
    case eProcessingReply: return QStringLiteral("Processing reply");
    default: return QStringLiteral("Unknown state");
    }
}

// ---------------------------------------------------------------------------

CFtpCliClientPrivate::CFtpCliClientPrivate(CFtpCliClient *pOwner)
    : CObject(nullptr, "CFtpCliClientPrivate"), m_pOwner(pOwner)
{
    // The timeout timer is single-shot and restarted for each step, while the check timer repeats.
    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &CFtpCliClientPrivate::slotTimerTimeout);
    connect(&m_checkLineTimer, &QTimer::timeout, this, &CFtpCliClientPrivate::slotTimerCheckLine);
}

void CFtpCliClientPrivate::openSocket()
{
    // The socket is a child of the private object, so it is deleted with that object even if close
    // never runs.
    m_pSocket = new QTcpSocket(this);
    connect(m_pSocket, &QTcpSocket::hostFound, this, &CFtpCliClientPrivate::slotSocketHostFound);
    connect(m_pSocket, &QTcpSocket::connected, this, &CFtpCliClientPrivate::slotSocketConnected);
    connect(m_pSocket, &QTcpSocket::disconnected, this, &CFtpCliClientPrivate::slotSocketConnectionClosed);
    connect(m_pSocket, &QTcpSocket::readyRead, this, &CFtpCliClientPrivate::slotSocketReadyRead);
    connect(m_pSocket, &QTcpSocket::bytesWritten, this, &CFtpCliClientPrivate::slotSocketBytesWritten);
    connect(m_pSocket, &QTcpSocket::errorOccurred, this, &CFtpCliClientPrivate::slotSocketError);
}

void CFtpCliClientPrivate::request(const QString &sHost, const QString &sUser, const QString &sPassword,
                                   const QString &sCommand)
{
    // Taken now so that a queued failure is dropped if abort runs before it is delivered.
    const quint64 nAborts = m_nAborts;
    // Nothing that could end the line early or name something else than a
    // router address reaches the socket. The request never starts; its
    // failure comes after the call returns, like every other outcome.
    if (!isDottedIpv4(sHost) || !isSafeLineText(sUser) || !isSafeLineText(sPassword) || sCommand.isEmpty()
        || !isSafeLineText(sCommand)) {
        const QString sText = sCommand + QStringLiteral(" (") + CFtpCliClient::stateName(m_eState) + QLatin1Char(')');
        QPointer<CFtpCliClient> pOwner(m_pOwner);
        QMetaObject::invokeMethod(
            this,
            [this, pOwner, nAborts, sHost, sText] {
                // The failure is also dropped when the owning client has been deleted in between.
                if (pOwner && nAborts == m_nAborts)
                    emit pOwner->requestFailed(CFtpCliClient::eErrInvalidRequest, sHost, sText);
            },
            Qt::QueuedConnection);
        return;
    }

    if (m_eState == CFtpCliClient::eReadyForCommand) {
        // A logged-in connection is reused only for the same host, user and password; otherwise it
        // is closed and a new one is opened below.
        if (sHost != m_sHost || sUser != m_sUser || sPassword != m_sPassword)
            close();
    } else if (m_eState != CFtpCliClient::eUnconnected) {
        // A request still under way is failed with eErrBusy first. Its report still names the old
        // command and host, since those are replaced only below, and the new request then starts
        // on a fresh connection.
        fail(CFtpCliClient::eErrBusy);
    }

    m_sHost = sHost;
    m_sUser = sUser;
    m_sPassword = sPassword;
    m_sCommand = sCommand;

    if (m_eState == CFtpCliClient::eUnconnected) {
        close(); // lets go of a socket the router closed
        m_eState = CFtpCliClient::eSearchingDevice;
        openSocket();
        m_pSocket->connectToHost(m_sHost, m_nPort);
        // The connect timeout covers host lookup, connecting and the greeting wait that
        // slotSocketConnected restarts.
        m_timeoutTimer.start(CFtpCliClient::kConnectTimeout);
    } else {
        sendCommand();
    }
}

void CFtpCliClientPrivate::abort()
{
    ++m_nAborts;
    // close stops the timers and the socket without emitting any signal, so the aborted request is
    // never reported.
    close();
}

void CFtpCliClientPrivate::close()
{
    m_timeoutTimer.stop();
    m_checkLineTimer.stop();
    m_eState = CFtpCliClient::eUnconnected;
    if (QTcpSocket *pSocket = m_pSocket) {
        m_pSocket = nullptr;
        // Disconnected before abort so that the socket's own disconnected or error signals do not
        // come back here; deleteLater is used because close may run inside one of those signals.
        pSocket->disconnect(this);
        pSocket->abort();
        pSocket->deleteLater();
    }
}

void CFtpCliClientPrivate::sendCommand()
{
    // Reached from request on a reused connection, or right after log-in.
    if (m_eState != CFtpCliClient::eReadyForCommand) {
        fail(CFtpCliClient::eErrNotReady);
        return;
    }
    m_eState = CFtpCliClient::eWaitingForReply;
    m_sReply.clear();
    writeLine(QStringLiteral("SITE ") + m_sCommand);
    // The deadline bounds the whole reply, and the timeout timer bounds each gap between lines
    // without running past the deadline, as restartReplyTimer shows.
    m_replyDeadline.setRemainingTime(CFtpCliClient::kReplyDeadline);
    m_timeoutTimer.start(CFtpCliClient::kReplyTimeout);
}

void CFtpCliClientPrivate::fail(CFtpCliClient::cmdError eError)
{
    // The text and host are taken before close, which resets the state the text names.
    const QString sText = m_sCommand + QStringLiteral(" (") + CFtpCliClient::stateName(m_eState) + QLatin1Char(')');
    const QString sHost = m_sHost;
    // Close before reporting, so that a receiver may start the next request
    // at once on a fresh connection.
    close();
    emit m_pOwner->requestFailed(eError, sHost, sText);
}

void CFtpCliClientPrivate::writeLine(const QString &sLine)
{
    // Latin-1 loses nothing here, because request admits only text whose characters are at or
    // below 0xff.
    if (m_pSocket)
        m_pSocket->write(sLine.toLatin1() + "\r\n");
}

bool CFtpCliClientPrivate::requestUnderWay() const
{
    // Every state from searching for the host to processing a reply counts as a request under way.
    return m_eState != CFtpCliClient::eUnconnected && m_eState != CFtpCliClient::eReadyForCommand;
}

void CFtpCliClientPrivate::slotSocketHostFound()
{
    if (m_eState == CFtpCliClient::eSearchingDevice)
        m_eState = CFtpCliClient::eConnectingToDevice;
}

void CFtpCliClientPrivate::slotSocketConnected()
{
    // Also accepted from eSearchingDevice in case connected arrives without hostFound first; in
    // any other state, as after close, it is ignored.
    if (m_eState != CFtpCliClient::eConnectingToDevice && m_eState != CFtpCliClient::eSearchingDevice)
        return;
    m_eState = CFtpCliClient::eConnected;
    m_checkLineTimer.start(kCheckLineInterval);
    // The greeting is bounded like each later login step.
    m_timeoutTimer.start(CFtpCliClient::kLoginTimeout);
}

void CFtpCliClientPrivate::slotSocketConnectionClosed()
{
    // Lines that came with the close are still answers.
    readLines();
    // If readLines has finished the request, the state is eReadyForCommand and the close only
    // makes the client idle; the socket is released by the next request's close.
    if (requestUnderWay()) {
        fail(CFtpCliClient::eErrSocket);
        return;
    }
    m_timeoutTimer.stop();
    m_checkLineTimer.stop();
    m_eState = CFtpCliClient::eUnconnected;
}

void CFtpCliClientPrivate::slotSocketReadyRead()
{
    readLines();
}

void CFtpCliClientPrivate::slotSocketBytesWritten(qint64)
{
}

void CFtpCliClientPrivate::slotSocketError(QAbstractSocket::SocketError eError)
{
    // A close by the router is handled like a normal close, so lines already received still count.
    if (eError == QAbstractSocket::RemoteHostClosedError) {
        slotSocketConnectionClosed();
        return;
    }
    if (requestUnderWay()) {
        fail(CFtpCliClient::eErrSocket);
        return;
    }
    close();
}

void CFtpCliClientPrivate::slotTimerTimeout()
{
    switch (m_eState) {
    case CFtpCliClient::eSearchingDevice:
    case CFtpCliClient::eConnectingToDevice:
    case CFtpCliClient::eConnected:
        // Connect-phase timeouts use eErrConnectTimeout, which CCliCommand reports as
        // communicationFailed even during create or delete.
        fail(CFtpCliClient::eErrConnectTimeout);
        break;
    case CFtpCliClient::eAuthenticatingUid:
    case CFtpCliClient::eAuthenticatingPwd:
        // The router is there and heard the credentials: silence now is a
        // refused log-in, not an unreachable router.
        fail(CFtpCliClient::eErrUnexpectedReply);
        break;
    case CFtpCliClient::eWaitingForReply:
    case CFtpCliClient::eProcessingReply:
        fail(CFtpCliClient::eErrReplyTimeout);
        break;
    default:
        break;
    }
}

void CFtpCliClientPrivate::slotTimerCheckLine()
{
    if (m_eState >= CFtpCliClient::eConnected)
        readLines();
}

void CFtpCliClientPrivate::readLines()
{
    // A receiver of a signal may delete the client; stop reading then.
    QPointer<CFtpCliClientPrivate> pSelf(this);
    // canReadLine waits for a complete line, so a partial one stays buffered for the next read.
    // The state check stops the loop once fail has closed the connection.
    while (pSelf && m_eState >= CFtpCliClient::eConnected && m_pSocket && m_pSocket->canReadLine()) {
        const QString sLine = QString::fromLatin1(m_pSocket->readLine());
        processLine(sLine);
    }
}

void CFtpCliClientPrivate::processLine(const QString &sLine)
{
    switch (m_eState) {
    case CFtpCliClient::eConnected:
    case CFtpCliClient::eAuthenticatingUid:
    case CFtpCliClient::eAuthenticatingPwd:
        processLoginLine(sLine);
        break;
    case CFtpCliClient::eWaitingForReply:
    case CFtpCliClient::eProcessingReply:
        processReplyLine(sLine);
        break;
    default:
        break; // between commands, lines are dropped
    }
}

void CFtpCliClientPrivate::processLoginLine(const QString &sLine)
{
    bool bFinal = false;
    const int nCode = replyCode(sLine, bFinal);
    if (!bFinal)
        return; // part of a multi-line reply; its last line decides

    switch (m_eState) {
    case CFtpCliClient::eConnected:
        // The greeting must be 220, after which USER is sent. A 230 to USER logs in with no
        // password, 331 asks for PASS, and PASS must get 230.
        if (nCode != 220) {
            fail(CFtpCliClient::eErrUnexpectedReply);
            return;
        }
        m_eState = CFtpCliClient::eAuthenticatingUid;
        writeLine(QStringLiteral("USER ") + m_sUser);
        m_timeoutTimer.start(CFtpCliClient::kLoginTimeout);
        break;
    case CFtpCliClient::eAuthenticatingUid:
        if (nCode == 230) { // logged in, no password needed
            m_timeoutTimer.stop();
            m_eState = CFtpCliClient::eReadyForCommand;
            sendCommand();
        } else if (nCode == 331) {
            m_eState = CFtpCliClient::eAuthenticatingPwd;
            writeLine(QStringLiteral("PASS ") + m_sPassword);
            m_timeoutTimer.start(CFtpCliClient::kLoginTimeout);
        } else {
            fail(CFtpCliClient::eErrUnexpectedReply);
        }
        break;
    case CFtpCliClient::eAuthenticatingPwd:
        if (nCode != 230) {
            fail(CFtpCliClient::eErrUnexpectedReply);
            return;
        }
        m_timeoutTimer.stop();
        m_eState = CFtpCliClient::eReadyForCommand;
        sendCommand();
        break;
    default:
        break;
    }
}

void CFtpCliClientPrivate::restartReplyTimer()
{
    // Example: with 300 ms left before the deadline, the timer gets at most 300 ms; a passed
    // deadline gives 0, so the timeout fires at once.
    const qint64 nRemaining = std::max<qint64>(0, m_replyDeadline.remainingTime());
    m_timeoutTimer.start(static_cast<int>(std::min<qint64>(CFtpCliClient::kReplyTimeout, nRemaining)));
}

void CFtpCliClientPrivate::processReplyLine(const QString &sLine)
{
    // Each line stops the timer; every path below then restarts it, ends the request or fails it.
    m_timeoutTimer.stop();
    const QString sText = withoutLineEnd(sLine);
    // Example: the line "200- entry one" adds "entry one" followed by CR LF to the reply.
    if (sText.startsWith(QLatin1String("200- "))) {
        m_sReply += sText.mid(5) + QStringLiteral("\r\n");
        restartReplyTimer();
        return;
    }
    if (sText.startsWith(QLatin1String("200 "))) {
        // For "nat list" the text of the final 200 line is left out, so the reply holds only the
        // listed lines.
        if (m_sCommand != QLatin1String("nat list"))
            m_sReply += sText.mid(4);
        // Set ready before the signal, so a receiver may send its next command on this logged-in
        // connection at once.
        m_eState = CFtpCliClient::eReadyForCommand;
        emit m_pOwner->requestFinished(m_sReply, m_sHost, m_sCommand);
        return;
    }
    bool bFinal = false;
    const int nCode = replyCode(sText, bFinal);
    if (bFinal && nCode >= 400 && nCode <= 599) {
        // The server refused the command (no SITE, unknown command, not
        // logged in): no 200 reply will follow.
        fail(CFtpCliClient::eErrUnexpectedReply);
        return;
    }
    // Any other line, such as a codeless line or a final code outside 400 to 599 other than 200,
    // does not end the reply; the timer is restarted.
    restartReplyTimer();
}
