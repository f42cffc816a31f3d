/*
 * Runs MDAP requests over two multicast servers: the receive server listens on the protocol port,
 * and the transmit server sends from its own port on each interface. sendRequest resets the
 * per-request state and calls sendSegment, which sends the datagram and starts the reply timer.
 * Replies come in through slotDatagramReceived, which filters them and hands them to
 * handleReplySegment or handleDeviceError. Those then send the next segment, restart through
 * retry, fail through fail, or emit requestFinished. State moves from Closed to Open when the
 * servers open, to Running for the length of a request, and back to Open when the request ends.
 */
#include "lib/net/mdap/mdapclient.h"

#include <vector>

#include "lib/net/base64.h"
#include "lib/net/mdap/mdapclient_p.h"

namespace {

// One reply-timer period is one tick of the request, so timeoutTicks() counts resends of this
// length.
constexpr int kReplyTimerMs = CMdapRequest::tickMs;
constexpr int kAbortWaitMs = 250;
// Example: the call to retry that raises retryCount from 3 to 4 fails the request, so at most
// three restarts happen.
constexpr int kMaxRetries = 3;

QHostAddress groupOf(int version)
{
    // Version 10 has its own group and port; every other version uses the other pair.
    return QHostAddress(version == 10 ? QStringLiteral("239.255.255.0") : QStringLiteral("224.0.0.103"));
}

quint16 portOf(int version)
{
    return version == 10 ? 65000 : 3235;
}

} // namespace

// ---- private ----

CMdapClientPrivate::CMdapClientPrivate(CMdapClient *o, int v)
    : CObject(nullptr, "mdapclientprivate"), owner(o), version(v), multicastPort(portOf(v))
{
    replyTimer.setSingleShot(true);
    abortTimer.setSingleShot(true);
    connect(&replyTimer, &QTimer::timeout, this, &CMdapClientPrivate::replyTimeout);
    connect(&abortTimer, &QTimer::timeout, this, &CMdapClientPrivate::abortTimeout);
    // The servers are built here but opened only on the first sendRequest, through open().
    createServers();
}

CMdapClientPrivate::~CMdapClientPrivate()
{
    deleteServers();
}

void CMdapClientPrivate::createServers()
{
    const QHostAddress group = groupOf(version);
    multicastPort = portOverride ? portOverride : portOf(version);
    receiveServer = new CMulticastServer(multicastPort, group, nullptr, "mdap-rx");
    // Port 0: the port this server gets on each interface, read back by port(interface), is the
    // one a reply must name in order to be accepted.
    transmitServer = new CMulticastServer(0, group, nullptr, "mdap-tx");
    QObject::connect(receiveServer,
                     qOverload<const CIpInterface &, const CIpAddress &, quint16, const QByteArray &>(&CUdpServer::readyRead),
                     owner, &CMdapClient::slotDatagramReceived);
    QObject::connect(receiveServer, &CUdpServer::error, owner, &CMdapClient::slotError);
    QObject::connect(receiveServer, &CUdpServer::interfaceRemoved, owner, &CMdapClient::slotInterfaceRemoved);
    receiveServer->setReceiveOwn(true);
}

void CMdapClientPrivate::deleteServers()
{
    for (CMulticastServer *server : {receiveServer, transmitServer}) {
        if (!server)
            continue;
        // Disconnected first, so a closing server no longer reaches the owner's slots while it
        // waits for deferred deletion.
        server->disconnect();
        server->close();
        server->deleteWhenSafe();
    }
    receiveServer = transmitServer = nullptr;
}

void CMdapClientPrivate::open()
{
    for (CMulticastServer *server : {receiveServer, transmitServer})
        if (!server->isOpen())
            server->open(false);
    state = CMdapClient::Open;
}

void CMdapClientPrivate::reset()
{
    receivedContent.clear();
    // hasReplyInterface is not cleared here, so the interface of the first answer is kept across
    // requests.
    sequenceNumber = 1;
    tickCount = 0;
    retryCount = 0;
    checksumFailures = 0;
}

void CMdapClientPrivate::sendSegment()
{
    // Offset 0 means the first segment, which reports no progress.
    if (request.contentOffset() != 0 && !request.content().isEmpty())
        emit owner->requestProgress(request.contentOffset(), request.content().size());
    const QByteArray bytes = request.datagram(checksumFailures > 0, sequenceNumber);
    const bool search = request.method() == CMdapHeader::MethodAntSearch;
    // ANT-SEARCH, and any request sent before an answer has arrived, goes out with no chosen
    // interface; once a device has answered, its interface carries every later datagram.
    const CIpInterface &through = search || !hasReplyInterface ? CIpInterface::none() : replyInterface;
    const qint64 sent =
        transmitServer ? transmitServer->writeDatagram(bytes.constData(), bytes.size(), multicastPort, through) : -1;
    // ANT-SEARCH gets no reply timer: its answers only reach deviceFound, and nothing is resent.
    if (!search)
        replyTimer.start(kReplyTimerMs);
    // Told at once rather than when the resends run out; the timer above
    // still treats it as a lost datagram.
    if (sent < 0)
        emit owner->warning(CMdapClient::SendFailed, QStringLiteral("Sending the request failed"));
}

void CMdapClientPrivate::handleReplySegment(const CMdapReply &reply, const CIpInterface &interface)
{
    // Checked before appending, so received content never goes past 16 MiB.
    if (receivedContent.size() + reply.content().size() > CMdapClient::maxReceivedContent) {
        fail(CMdapClient::DeviceInternal, QStringLiteral("Reply too long"), false);
        return;
    }
    receivedContent += reply.content();
    if (!reply.content().isEmpty())
        emit owner->requestProgress(receivedContent.size(), -1);
    if (!hasReplyInterface) {
        replyInterface = interface;
        hasReplyInterface = true;
    }
    if (!reply.isLastSegment()) {
        // The next segment is asked for by its sequence number; sendSegment restarts the reply
        // timer.
        ++sequenceNumber;
        sendSegment();
        return;
    }
    QByteArray body;
    if (!receivedContent.isEmpty()) {
        // Example: content "ABCDxy" gives body "ABCD", and "xy" must equal checksumText("ABCD").
        // With fewer than 2 bytes the body is empty and the check fails on size. Empty content
        // skips the check.
        body = receivedContent.left(receivedContent.size() - 2);
        if (receivedContent.size() < 2 || receivedContent.right(2) != CMdapHeader::checksumText(body)) {
            ++checksumFailures;
            retry(CMdapClient::WrongContentChecksum);
            return;
        }
    }
    QString text = QString::fromLatin1(body);
    // Set back to Open and reset before emitting, so a handler of either signal below can send the
    // next request.
    state = CMdapClient::Open;
    reset();
    QByteArray bytes;
    if (reply.isBase64() && !body.isEmpty()) {
        // The decoded data is never longer than its Base64 text, so a buffer of the body's size is
        // enough and is then cut to the decoded length.
        bytes.resize(body.size());
        std::size_t size = size_t(bytes.size());
        if (!Base64Decode(body.constData(), reinterpret_cast<unsigned char *>(bytes.data()), &size)) {
            emit owner->requestFailed(CMdapClient::EncodeDecodeFailed, QStringLiteral("Base64 decoding failed on received data"));
            return;
        }
        bytes.truncate(int(size));
        text.clear();
    }
    // A copy, so the emitted reference stays valid even if a handler changes replyInterface.
    const CIpInterface through = replyInterface;
    emit owner->requestFinished(reply, through, text, bytes);
}

void CMdapClientPrivate::handleDeviceError(int deviceError)
{
    switch (deviceError) {
    case CMdapHeader::UnAuthorized: fail(CMdapClient::AuthenticationFailed, QString(), false); break;
    // Aborted waits 250 ms before restarting; a proper answer that arrives in the meantime cancels
    // the restart.
    case CMdapHeader::Aborted: abortTimer.start(kAbortWaitMs); break;
    case CMdapHeader::Invalid: fail(CMdapClient::InvalidArgument, request.command(), false); break;
    case CMdapHeader::DeviceError: fail(CMdapClient::DeviceInternal, QStringLiteral("DeviceError"), false); break;
    case CMdapHeader::InvalidSequence: retry(CMdapClient::WrongSequenceNumber); break;
    case CMdapHeader::InvalidContent: retry(CMdapClient::WrongContentChecksum); break;
    case CMdapHeader::FileOpenError: fail(CMdapClient::FileOpenFailed, QString(), false); break;
    case CMdapHeader::FileAccessError: fail(CMdapClient::DeviceInternal, QStringLiteral("FileAccessError"), false); break;
    case CMdapHeader::NoMoreDataError: retry(CMdapClient::RequestAlreadyFinished); break;
    case CMdapHeader::UnnamedError: fail(CMdapClient::EncodeDecodeFailed, request.command(), false); break;
    case CMdapHeader::FeatureNotSupported:
        fail(CMdapClient::DeviceInternal, QStringLiteral("FeatureNotSupported"), false);
        break;
    default: fail(CMdapClient::UnknownDeviceError, QStringLiteral("UknownError"), false); break;
    }
}

void CMdapClientPrivate::retry(CMdapClient::Warning w)
{
    ++retryCount;
    // A silent failure: requestAborted is not emitted, and the failure text is the name of the
    // last warning.
    if (retryCount > kMaxRetries) {
        fail(CMdapClient::RetriesExhausted, CMdapClient::warningName(w), true);
        return;
    }
    emit owner->warning(w, QStringLiteral("Retry %1").arg(retryCount));
    if (state != CMdapClient::Running)
        return; // the owner ended the request from the warning
    // A restart begins the whole exchange again from sequence 1.
    tickCount = 0;
    sequenceNumber = 1;
    receivedContent.clear();
    sendSegment();
}

void CMdapClientPrivate::abort(bool silent)
{
    if (state != CMdapClient::Running)
        return;
    state = CMdapClient::Open;
    replyTimer.stop();
    abortTimer.stop();
    if (!silent)
        emit owner->requestAborted();
    // Emitted before reset, so a handler still sees the aborted request's state.
    reset();
}

void CMdapClientPrivate::fail(CMdapClient::Error error, const QString &text, bool silent)
{
    // Called when no request runs, it only emits requestFailed; this is how a Base64 failure after
    // a finished exchange can still be reported.
    abort(silent);
    emit owner->requestFailed(error, text);
}

void CMdapClientPrivate::replyTimeout()
{
    if (state != CMdapClient::Running)
        return;
    ++tickCount;
    // Example: with timeoutTicks() of 3, ticks 1 to 3 each warn and resend, and tick 4 fails the
    // request.
    if (tickCount > request.timeoutTicks()) {
        fail(CMdapClient::RetriesExhausted, QStringLiteral("ReplyTimeout"), true);
        return;
    }
    emit owner->warning(CMdapClient::ReplyTimeout, QString::number(tickCount));
    // Checked again because a handler of the warning may have aborted the request or closed the
    // client.
    if (state == CMdapClient::Running)
        sendSegment();
}

void CMdapClientPrivate::abortTimeout()
{
    if (state == CMdapClient::Running)
        retry(CMdapClient::DeviceAbortedRequest);
}

// ---- client ----

CMdapClient::CMdapClient(int version, QObject *parent, const char *name) : CObject(parent, name)
{
    // Registered so these types can pass through queued signal connections and QVariant.
    qRegisterMetaType<CMdapReply>("CMdapReply");
    qRegisterMetaType<CIpInterface>("CIpInterface");
    qRegisterMetaType<CIpAddress>("CIpAddress");
    qRegisterMetaType<CMdapClient::Error>("CMdapClient::Error");
    qRegisterMetaType<CMdapClient::Warning>("CMdapClient::Warning");
    d = new CMdapClientPrivate(this, version);
}

CMdapClient::~CMdapClient()
{
    close();
    delete d;
}

bool CMdapClient::sendRequest(const CMdapRequest &request)
{
    if (d->state == Running || !request.isValid())
        return false;
    d->reset();
    // Stopped so that a restart pending from an earlier request cannot hit this one.
    d->abortTimer.stop();
    if (d->state == Closed)
        d->open();
    d->state = Running;
    d->request = request;
    d->sendSegment();
    // Unless the owner closed the client from a warning of the send.
    if (request.method() == CMdapHeader::MethodAntSearch && d->state == Running)
        d->state = Open;
    return true;
}

void CMdapClient::close()
{
    if (d->state == Closed)
        return;
    // Silent abort: a request cut off by close() ends with neither requestAborted nor
    // requestFailed.
    d->abort(true);
    d->receiveServer->close();
    d->transmitServer->close();
    d->state = Closed;
}

int CMdapClient::version() const { return d->version; }

void CMdapClient::setVersion(int version)
{
    if (version == d->version)
        return;
    // Only a change of group rebuilds the servers; a change made while a request runs keeps the
    // old servers until they are rebuilt.
    const bool regroup = groupOf(version) != groupOf(d->version);
    d->version = version;
    if (regroup && d->state != Running) {
        close();
        d->deleteServers();
        d->createServers();
    }
}

CMdapClient::State CMdapClient::state() const { return d->state; }
QHostAddress CMdapClient::group() const { return groupOf(d->version); }
quint16 CMdapClient::multicastPort() const { return d->multicastPort; }

void CMdapClient::setMulticastPort(quint16 port)
{
    // Only while Closed; a port of 0 brings back the version's own port.
    if (d->state != Closed)
        return;
    d->portOverride = port;
    d->deleteServers();
    d->createServers();
}

QString CMdapClient::errorName(int error)
{
    static const char *names[] = {"NoError", "AuthenticationFailed", "InvalidArgument", "FileOpenFailed",
                                  "HostInternal", "DeviceInternal", "RetriesExhausted", "EncodeDecodeFailed"};
    // Codes from 0 to 7 have names; UnknownDeviceError (8) and anything else give "Unknown".
    return error >= 0 && error <= 7 ? QLatin1String(names[error]) : QStringLiteral("Unknown");
}

QString CMdapClient::warningName(int warning)
{
    static const char *names[] = {"NoWarning", "ReplyTimeout", "WrongContentChecksum", "DeviceAbortedRequest",
                                  "WrongSequenceNumber", "RequestAlreadyFinished", "SendFailed"};
    return warning >= 0 && warning <= SendFailed ? QLatin1String(names[warning]) : QStringLiteral("Unknown");
}

void CMdapClient::slotDatagramReceived(const CIpInterface &interface, const CIpAddress &sender, quint16 senderPort,
                                       const QByteArray &bytes)
{
    if (!d->receiveServer || !d->receiveServer->isOpen())
        return;
    // Every datagram is reported here, before any check, including ones that are not valid
    // replies.
    emit rawDatagram(interface, sender, senderPort, CMdapHeader::datagramText(bytes));
    const CMdapReply reply(bytes);
    if (!reply.isValid())
        return;
    // Only replies addressed to this client's own socket on that interface.
    const quint16 ownPort = d->transmitServer ? d->transmitServer->port(interface) : 0;
    // Port 0 means the transmit server has no socket on that interface, so nothing on it can be a
    // reply to this client.
    if (ownPort == 0 || reply.toHostPort() != ownPort)
        return;
    const CIpAddress to(reply.toHostAddress());
    if (!to.isValid() || !to.isEqual(interface.address(0), true))
        return;
    if (reply.method() == CMdapHeader::MethodAntSearch) {
        emit deviceFound(reply, interface);
        return;
    }
    // Answers to another request, version, device or method are dropped, and the reply timer keeps
    // running.
    if (d->state != Running || reply.version() != d->request.version() || reply.antId() != d->request.toAnt()
        || reply.method() != d->request.method())
        return;
    if (reply.deviceError() != CMdapHeader::NoError) {
        // The device answered: no resend may follow, or a command would run twice.
        d->replyTimer.stop();
        d->handleDeviceError(reply.deviceError());
        return;
    }
    // A duplicate or out-of-date segment is dropped, and its reply timer keeps running, so a lost
    // segment is still resent.
    if (reply.sequenceNumber() != d->sequenceNumber)
        return;
    // A proper answer outdates an Aborted one that came before it: the
    // pending restart must not hit this request or the next one.
    d->replyTimer.stop();
    d->abortTimer.stop();
    d->handleReplySegment(reply, interface);
}

void CMdapClient::slotError(const CIpInterface &, CUdpServer::Error)
{
    // A server error fails a running request with HostInternal and closes the client; the next
    // sendRequest opens it again.
    if (d->state == Running)
        d->fail(HostInternal, QString(), true);
    close();
}

void CMdapClient::slotInterfaceRemoved(const CIpInterface &interface)
{
    // Without the interface, later segments go out with no chosen interface until a device answers
    // again.
    if (d->hasReplyInterface && d->replyInterface.index() == interface.index()) {
        d->replyInterface = CIpInterface();
        d->hasReplyInterface = false;
    }
}
