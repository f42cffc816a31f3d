/*
 * Serves one image file over TFTP. CTftpServer binds a UDP port, waits for a single read request
 * and, for a name it serves, builds a CTftpTxn with its own UDP socket. The transaction sends an
 * OACK or block 1, then one DATA block for each ACK that matches, and its timer resends the last
 * packet when no ACK comes. It reports progress, errors and its end through signals, which the
 * server passes on. On completion or failure the server drops its listening socket, so each start
 * serves at most one transfer.
 */
#include "lib/net/tftp/tftpserver.h"

#include <QFileInfo>

#include "lib/net/comnet/udpsocket.h"

// ---- transaction ----

CTftpTxn::CTftpTxn(int id, const CTftpPacket &request, const QString &imagePath, const QHostAddress &localAddress,
                   const QHostAddress &peerAddress, quint16 peerPort, QObject *parent, const char *name)
    : CObject(parent, name)
    , m_id(id)
    , m_localAddress(localAddress)
    , m_peerAddress(peerAddress)
    , m_peerPort(peerPort)
    , m_fileName(request.fileName())
    , m_mode(request.mode())
    , m_optionName(request.blockSizeOptionName())
    , m_imagePath(imagePath)
    , m_blockSize(qMin(request.blockSize(), maxBlockSize))
    , m_optionAcknowledged(!request.blockSizeOptionName().isEmpty() && m_blockSize != CTftpPacket::defaultBlockSize)
{
    // The block size is the requested one capped at 1024, or 512 without the option. An OACK goes
    // out only when the option was given and that size differs from 512: a request for blksize
    // 1468 gets an OACK of 1024, while one for 512 gets block 1 at once. The timer is single-shot
    // and restarted after each send, so it fires only when no awaited ACK arrives within 4 s.
    m_retransmitTimer.setSingleShot(true);
    connect(&m_retransmitTimer, &QTimer::timeout, this, &CTftpTxn::retransmitTo);
}

CTftpTxn::~CTftpTxn() = default;

quint16 CTftpTxn::localPort() const
{
    // 0 until start has created the socket; after that it is the port that bind(0) picked.
    return m_socket ? m_socket->port() : 0;
}

void CTftpTxn::start()
{
    // The transaction answers from its own port, chosen by bind(0), so the peer sends its ACKs
    // there and not to the server's port.
    m_socket = new CUdpSocket(m_localAddress, this, "txnsoc");
    connect(m_socket, &CUdpSocket::readyRead, this, &CTftpTxn::handleDatagram);
    if (!m_socket->bind(0)) {
        fail(BindError);
        return;
    }
    m_file.setFileName(m_imagePath);
    // The codes are the TFTP ones: 1 for a missing file, 2 for one that cannot be opened. The
    // ERROR goes out before fail because the server's handler for txnFailed schedules this
    // object's deletion.
    if (!m_file.exists()) {
        sendError(1, m_peerAddress, m_peerPort);
        fail(FileError);
        return;
    }
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        sendError(2, m_peerAddress, m_peerPort);
        fail(FileError);
        return;
    }
    m_fileSize = m_file.size();
    // Progress starts at 0 of the file size, clamped to the int range of the signal.
    emit progress(m_id, 0, int(qMin<qint64>(m_fileSize, 0x7FFFFFFF)));
    if (!m_optionAcknowledged) {
        sendBlock(1);
        return;
    }
    // The option is acknowledged and block 0 is awaited; a lost OACK is
    // sent again like a lost block.
    CTftpPacket oack;
    oack.setOack(m_blockSize, m_optionName);
    m_lastPacket = oack.bytes();
    send(m_lastPacket, m_peerAddress, m_peerPort);
    m_retransmitTimer.start(retransmitMs);
}

void CTftpTxn::sendBlock(quint16 block)
{
    m_retransmitTimer.stop();
    // Each block is read from its own place in the file, so a block sent
    // again is always the same bytes.
    const qint64 offset = qint64(block - 1) * m_blockSize;
    // Blocks count from 1: with 512-byte blocks, block 3 starts at offset 1024.
    QByteArray bytes(m_blockSize, Qt::Uninitialized);
    qint64 n = -1;
    if (m_file.seek(offset))
        n = m_file.read(bytes.data(), m_blockSize);
    // A failed seek or read ends the transfer with TFTP error 2.
    if (n < 0) {
        sendError(2, m_peerAddress, m_peerPort);
        m_file.close();
        fail(FileError);
        return;
    }
    bytes.truncate(int(n));
    // A short read marks the last block. For a 1024-byte file with 512-byte blocks, blocks 1 and 2
    // are full and block 3 reads 0 bytes, so an empty DATA packet ends the transfer.
    m_lastBlock = n < m_blockSize;
    CTftpPacket data;
    data.setData(block, bytes);
    m_lastPacket = data.bytes();
    send(m_lastPacket, m_peerAddress, m_peerPort);
    // m_blocksSent is the block number whose ACK is now awaited; handleDatagram compares each ACK
    // with it.
    m_blocksSent = block;
    emit progress(m_id, int(qMin<qint64>(offset + n, 0x7FFFFFFF)), int(qMin<qint64>(m_fileSize, 0x7FFFFFFF)));
    m_retransmitTimer.start(retransmitMs);
}

void CTftpTxn::handleDatagram(const QHostAddress &, const QByteArray &bytes)
{
    // After completion or failure, late datagrams are ignored.
    if (m_done || !m_socket)
        return;
    const QHostAddress from = m_socket->peerAddress();
    const quint16 fromPort = m_socket->peerPort();
    if (from != m_peerAddress || fromPort != m_peerPort) {
        // Someone else's transfer: tell the stranger, leave this one alone.
        sendError(5, from, fromPort);
        return;
    }
    const CTftpPacket packet(bytes);
    // Anything but an ACK is dropped and the timer keeps running; this includes a malformed
    // packet, which parses as opcode 0.
    if (packet.opcode() != CTftpPacket::Ack)
        return;
    const quint16 acked = packet.blockNumber();
    // Only the ACK of the block last sent moves the transfer on. An older one
    // (a duplicate, or the answer to a retransmission) is ignored: answering
    // it would send every later block twice. A lost block comes again only
    // from the retransmit timer.
    if (acked != m_blocksSent)
        return;
    // The ACK of the short last block ends the transfer. The timer stops and the file closes
    // before txnComplete, whose handler schedules this object's deletion.
    if (m_lastBlock) {
        m_done = true;
        m_retransmitTimer.stop();
        m_file.close();
        emit txnComplete(m_id);
        return;
    }
    // After an OACK, m_blocksSent is still 0, so the ACK of block 0 reaches this line and sends
    // block 1.
    sendBlock(quint16(acked + 1));
}

void CTftpTxn::retransmitTo()
{
    // The packet resent is the OACK or the last DATA block, whichever went out last. sendBlock
    // does not reset m_retransmissions, so the limit of 4 counts across the whole transfer, and
    // the fifth expiry fails it with Timeout.
    m_retransmitTimer.stop();
    ++m_retransmissions;
    if (m_retransmissions <= maxRetransmissions) {
        send(m_lastPacket, m_peerAddress, m_peerPort);
        m_retransmitTimer.start(retransmitMs);
        return;
    }
    m_file.close();
    fail(Timeout);
}

void CTftpTxn::send(const QByteArray &packet, const QHostAddress &to, quint16 port)
{
    // A packet that did not leave is reported at once; the retransmit timer
    // still runs, so the owner decides whether to wait for it.
    if (m_socket && m_socket->writeDatagram(packet.constData(), packet.size(), to, port) < 0)
        emit error(m_id, SendError);
}

void CTftpTxn::sendError(quint16 code, const QHostAddress &to, quint16 port)
{
    // ERROR packets are sent once and never stored in m_lastPacket, so they are not retransmitted.
    CTftpPacket packet;
    packet.setError(code);
    send(packet.bytes(), to, port);
}

void CTftpTxn::fail(Error error)
{
    // m_done is set so that datagrams arriving before deletion are ignored. The timer stops so
    // that no retransmission follows the failure.
    m_done = true;
    m_retransmitTimer.stop();
    emit txnFailed(m_id, error);
}

// ---- server ----

CTftpServer::CTftpServer(const QHostAddress &serverAddress, QObject *parent, const char *name)
    : CObject(parent, name), m_serverAddress(serverAddress)
{
    // Registering both enums lets them travel through queued signal connections.
    qRegisterMetaType<CTftpServer::Error>("CTftpServer::Error");
    qRegisterMetaType<CTftpTxn::Error>("CTftpTxn::Error");
    // One-shot: the wait for a request ends either at the first served request, which stops the
    // timer, or after 15 s in timer_timeout.
    m_requestTimer.setSingleShot(true);
    connect(&m_requestTimer, &QTimer::timeout, this, &CTftpServer::timer_timeout);
}

CTftpServer::~CTftpServer()
{
    m_requestTimer.stop();
    // The transaction has no parent, so it is deleted here if it still exists. The QPointer is
    // null once the transaction has been deleted elsewhere.
    if (m_txn)
        delete m_txn.data();
    delete m_socket;
}

void CTftpServer::setImageFile(const QString &path, const QString &offeredName)
{
    m_imagePath = path;
    m_offeredName = offeredName;
}

quint16 CTftpServer::boundPort() const
{
    return m_socket ? m_socket->port() : 0;
}

void CTftpServer::start()
{
    // A second start while the socket exists does nothing.
    if (m_socket)
        return;
    // No parent: the socket is deleted in dropSocket or in the destructor.
    m_socket = new CUdpSocket(m_serverAddress, nullptr, "tftpsoc");
    // Without address reuse a port that another server holds fails to bind
    // instead of silently sharing the requests.
    m_socket->setAddressReusable(false);
    connect(m_socket, &CUdpSocket::readyRead, this, &CTftpServer::slotDatagramReceived);
    // m_port is 69 unless setPort changed it; 0 lets the system choose a port, which boundPort
    // reads back.
    if (!m_socket->bind(m_port)) {
        dropSocket();
        emit error(SocketError);
        return;
    }
    m_started = true;
    m_requestTimer.start(requestTimeoutMs);
    emit started();
}

void CTftpServer::stop()
{
    m_requestTimer.stop();
    if (m_txn) {
        // Disconnecting first keeps the transaction's remaining signals from reaching this server.
        // The counters are reset so that ids start again at 1.
        m_txn->disconnect(this);
        m_txn->deleteWhenSafe();
        m_txn = nullptr;
        m_running = 0;
        m_lastId = 0;
    }
    // stopped is emitted only when a socket was open. Stopping after a transfer has ended, which
    // already dropped the socket, emits nothing.
    if (m_socket) {
        dropSocket();
        m_started = false;
        emit stopped();
    }
}

bool CTftpServer::servesName(const QString &requested) const
{
    // A name matches the full image path, its file-name part or the offered name, compared
    // exactly. For the image C:/fw/r.bin, the names C:/fw/r.bin and r.bin match, but fw/r.bin does
    // not.
    if (m_imagePath.isEmpty() || requested.isEmpty())
        return false;
    const QString own = QFileInfo(m_imagePath).fileName();
    return requested == m_imagePath || requested == own || (!m_offeredName.isEmpty() && requested == m_offeredName);
}

void CTftpServer::slotDatagramReceived(const QHostAddress &, const QByteArray &bytes)
{
    if (!m_socket)
        return;
    const CTftpPacket request(bytes);
    // Only read requests count. While a transfer runs, further requests get no answer.
    if (request.opcode() != CTftpPacket::Rrq)
        return;
    if (m_running > 0)
        return;
    // A request whose block-size option lies outside 8 to 8192 is dropped without an answer.
    if (!request.blockSizeOptionName().isEmpty() && !request.hasBlockSizeOption())
        return;
    const QHostAddress peer = m_socket->peerAddress();
    const quint16 peerPort = m_socket->peerPort();
    // A name that is not served gets error 1 from the listening socket. The request timer keeps
    // running, so the wait still ends 15 s after start.
    if (!servesName(request.fileName())) {
        CTftpPacket refusal;
        refusal.setError(1);
        const QByteArray out = refusal.bytes();
        if (m_socket->writeDatagram(out.constData(), out.size(), peer, peerPort) < 0)
            emit error(SocketError);
        return;
    }
    // From here the wait is over; the id counts transfers since the server last went idle.
    m_requestTimer.stop();
    ++m_running;
    const int id = ++m_lastId;
    auto *txn = new CTftpTxn(id, request, m_imagePath, m_serverAddress, peer, peerPort, nullptr, "tftptxn");
    m_txn = txn;
    connect(txn, &CTftpTxn::txnFailed, this, &CTftpServer::slotTxnFailed);
    connect(txn, &CTftpTxn::txnComplete, this, &CTftpServer::slotTxnComplete);
    connect(txn, &CTftpTxn::progress, this, &CTftpServer::slotProgress);
    connect(txn, &CTftpTxn::error, this, &CTftpServer::handleTxnError);
    emit transferStarted(request.fileName(), id);
    // A slot on transferStarted may call stop, which clears m_txn and schedules the transaction's
    // deletion; in that case the transaction must not be started.
    if (m_txn == txn)
        txn->start();
}

void CTftpServer::endTxn()
{
    // This runs inside the transaction's own signal, so deletion goes through deleteWhenSafe. Once
    // no transfer runs, the id counter returns to 0.
    if (m_txn) {
        m_txn->disconnect(this);
        m_txn->deleteWhenSafe();
        m_txn = nullptr;
    }
    if (m_running > 0)
        --m_running;
    if (m_running == 0)
        m_lastId = 0;
}

void CTftpServer::slotTxnComplete(int id)
{
    // The end of a transfer also ends listening: the socket is dropped and isStarted turns false,
    // but stopped is not emitted.
    endTxn();
    dropSocket();
    m_started = false;
    emit transferFinished(id);
}

void CTftpServer::slotTxnFailed(int id, CTftpTxn::Error error)
{
    endTxn();
    dropSocket();
    m_started = false;
    const Error mapped = errorFromTxn(error);
    // A failure that maps to NoError is not reported.
    if (mapped != NoError)
        emit transferFailed(id, mapped);
}

void CTftpServer::slotProgress(int id, int done, int total)
{
    emit progress(id, done, total);
}

void CTftpServer::handleTxnError(int, CTftpTxn::Error error)
{
    // Reported while the transfer runs; its end still comes as one of
    // transferFinished and transferFailed.
    if (error == CTftpTxn::SendError)
        emit this->error(SocketError);
}

void CTftpServer::timer_timeout()
{
    // No request came within 15 s. The id is -1 because no transfer exists.
    dropSocket();
    m_started = false;
    emit transferFailed(-1, TimeoutError);
}

void CTftpServer::dropSocket()
{
    if (!m_socket)
        return;
    // Deleting closes it; while one of its own signals runs the deletion
    // waits for the event loop.
    m_socket->disconnect(this);
    m_socket->deleteWhenSafe();
    m_socket = nullptr;
}

CTftpServer::Error CTftpServer::errorFromTxn(CTftpTxn::Error error)
{
    // BindError and SendError both become SocketError; any other value, NoError included, maps to
    // NoError.
    switch (error) {
    case CTftpTxn::FileError: return FileError;
    case CTftpTxn::Timeout: return TimeoutError;
    case CTftpTxn::TransferIdError: return TransferIdError;
    case CTftpTxn::BindError:
    case CTftpTxn::SendError: return SocketError;
    default: return NoError;
    }
}
