/*
 * Listens for BOOTP requests on one lazily created broadcast socket and answers the ones from
 * Kestrel boot loaders when the owner asks. start() creates and wires the socket, and
 * handleDatagram filters each datagram and emits requestReceived with its arrival interface. The
 * owner hands both back to sendReply, which refills the one reused m_reply. sendReply needs a
 * socket first: without one it fails with SendError.
 */
#include "lib/net/bootp/bootpserver.h"

CBootpServer::CBootpServer(QObject *parent, const char *name) : CObject(parent, name)
{
    // Registered so both types can be carried in signal arguments, for example through QVariant in
    // a QSignalSpy.
    qRegisterMetaType<CBootpDatagram>("CBootpDatagram");
    qRegisterMetaType<CBootpServer::Error>("CBootpServer::Error");
}

CBootpServer::~CBootpServer()
{
    delete m_udp;
}

void CBootpServer::setPorts(quint16 serverPort, quint16 clientPort)
{
    m_serverPort = serverPort;
    m_clientPort = clientPort;
    // Before start() only the fields change; the new server port is used when the socket is
    // created.
    if (m_udp)
        m_udp->setPort(serverPort);
}

void CBootpServer::start()
{
    if (!m_udp) {
        // Created once; later start() calls reopen the same socket. It has no parent, so the
        // destructor deletes it.
        m_udp = new CBroadcastServer(m_serverPort, nullptr, "bootpserver");
        connect(m_udp, qOverload<const CIpInterface &, const QByteArray &>(&CUdpServer::readyRead), this,
                &CBootpServer::handleDatagram);
        connect(m_udp, &CUdpServer::error, this, &CBootpServer::handleError);
    }
    m_udp->open(true);
    // On a bind failure started() is not emitted and m_open keeps its old value.
    if (m_udp->lastError() != CUdpServer::NoError) {
        m_error = true;
        emit error(BindError, CUdpServer::errorText(m_udp->lastError()));
        return;
    }
    m_error = false;
    m_open = true;
    emit started();
}

void CBootpServer::stop()
{
    m_open = false;
    if (m_udp)
        m_udp->close();
    emit stopped();
}

void CBootpServer::handleDatagram(const CIpInterface &interface, const QByteArray &bytes)
{
    const CBootpDatagram request(bytes);
    // Datagrams of the wrong size, op or hardware type, and requests without a Kestrel vendor
    // area, are dropped without a signal.
    if (!request.isValid() || request.op() != CBootpDatagram::Request || !request.vendorArea().check())
        return;
    emit requestReceived(request, interface);
}

void CBootpServer::handleError(const CIpInterface &, CUdpServer::Error) {}

bool CBootpServer::sendReply(const CBootpDatagram &request, const CIpInterface &interface, const CIpAddress &offered)
{
    CBootpDatagram &r = m_reply;
    r.setCiaddr(request.ciaddr());
    r.setGiaddr(request.giaddr());
    // The port stays switched for every later reply, including replies to direct requests.
    if (request.giaddr().value() != 0)
        m_clientPort = m_serverPort; // through a relay agent, from now on
    // The arrival interface's first address becomes siaddr, and its netmask becomes option 1.
    m_serverAddress = interface.address(0);
    r.setSiaddr(m_serverAddress);
    r.setXid(request.xid());
    r.setFlags(request.flags());
    r.setChaddr(request.chaddr().left(6));
    r.setOp(CBootpDatagram::Reply);
    r.setHtype(1);
    r.setHops(0);
    r.setSecs(0);
    r.setFile(m_bootFile);
    const QString host = m_udp ? m_udp->hostInfo().hostName() : QString();
    r.setSname(host);

    CBootpVendorArea &vend = r.vendorArea();
    // m_reply is reused, so without clear() the previous reply's options would still be in the
    // area.
    vend.clear();
    const quint32 mask = m_serverAddress.netmask();
    vend.addOption(1, QByteArray(1, char(mask >> 24)) + char(mask >> 16) + char(mask >> 8) + char(mask));
    QByteArray board = request.file().toLatin1().left(6);
    // Pads to six bytes: file "KR2" gives "KR2\0\0\0", while "KR240board" is cut to "KR240b".
    board.append(QByteArray(6 - board.size(), '\0'));
    vend.addOption(12, board);
    vend.addEnd();
    r.setYiaddr(offered);

    const QByteArray bytes = r.toByteArray();
    // The reply goes to the broadcast address on m_clientPort through the arrival interface, and
    // the error is emitted inside this call.
    if (!m_udp || m_udp->writeDatagram(bytes.constData(), bytes.size(), m_destination, m_clientPort, interface) < 0) {
        emit error(SendError, QStringLiteral("Sending the BOOTP reply failed"));
        return false;
    }
    return true;
}
