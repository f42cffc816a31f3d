/*
 * Implements a UDP server that keeps one CUdpSocket per local interface address, all bound to the
 * same port, along with broadcast and multicast variants. open feeds every interface the monitor
 * currently knows through slotInterfaceAdded. It also connects the monitor's add, remove and
 * change signals to the same slots, so the sockets follow the interfaces until close disconnects
 * them and drops every socket. A datagram comes up from a socket's readyRead into
 * slotSocketReadyRead, which maps it to an interface and filters out own datagrams before emitting
 * it again. Sends go through the socket on an interface's first address or through
 * writeDatagramAll, which works differently in broadcast mode, and socket errors are mapped to the
 * server's codes and kept in lastError.
 */
#include "lib/net/comnet/udpserver.h"

#include <QList>

#include "lib/netcfg/ipmonitor.h"

// State shared by all server methods. The server owns the sockets in the list: each is created
// with new in slotInterfaceAdded and handed to dropSocket when it goes. withLoopback is stored by
// open so that interfaces reported later follow the same rule.
struct CUdpServerPrivate {
    CUdpServer *owner = nullptr;
    CUdpServer::State state = CUdpServer::Closed;
    quint16 port = 0;
    QList<CUdpSocket *> sockets;
    CIpMonitor monitor;
    bool broadcast = false;
    bool reusable = true;
    // The zero address means that no group is set; isMulticast tests for it.
    QHostAddress group{quint32(0)};
    CIpAddress bindAddress;
    bool receiveOwn = false;
    bool withLoopback = false;
    CUdpServer::Error lastError = CUdpServer::NoError;
};

namespace {

// An invalid address stands for "no bind address", which lets every interface get a socket.
bool isNone(const CIpAddress &a)
{
    return !a.isValid();
}

} // namespace

CUdpServer::CUdpServer(quint16 port, QObject *parent, const char *name)
    : CUdpBaseServer(parent, name), d(std::make_unique<CUdpServerPrivate>())
{
    // Registering Error lets it travel as a signal argument across queued connections.
    qRegisterMetaType<CUdpServer::Error>("CUdpServer::Error");
    d->owner = this;
    d->port = port;
}

CUdpServer::~CUdpServer()
{
    if (!d)
        qWarning("ASSERT: \"%s\" in %s (%d)", "d != 0", "lib\\net\\comnet\\udpserver", 212);
    // Closing here drops every socket and emits closed before the private state goes away.
    if (d->state != Closed)
        close();
}

void CUdpServer::setPort(quint16 port) { d->port = port; }
quint16 CUdpServer::configuredPort() const { return d->port; }

quint16 CUdpServer::port(const CIpInterface &interface) const
{
    // Sockets are looked up only by an interface's first address, so an interface with no address
    // never has one.
    if (interface.addressCount() == 0)
        return 0;
    const CUdpSocket *s = socketFor(interface.address(0));
    return s ? s->port() : 0;
}

// This is the first socket in the order of successful binds.
quint16 CUdpServer::port() const
{
    return d->sockets.isEmpty() ? 0 : d->sockets.first()->port();
}

void CUdpServer::setBindAddress(const QHostAddress &address)
{
    // A null address is no bind address: every interface gets a socket.
    d->bindAddress = address.isNull() ? CIpAddress() : CIpAddress(address);
}
CIpAddress CUdpServer::bindAddress() const { return d->bindAddress; }
void CUdpServer::setReceiveOwn(bool on) { d->receiveOwn = on; }
bool CUdpServer::receivesOwn() const { return d->receiveOwn; }
int CUdpServer::socketCount() const { return d->sockets.size(); }
const CIpHostInfo &CUdpServer::hostInfo() const { return CIpMonitor::hostInfo(); }
void CUdpServer::setAddressReusable(bool on) { d->reusable = on; }
bool CUdpServer::isAddressReusable() const { return d->reusable; }
bool CUdpServer::isBroadcast() const { return d->broadcast; }
bool CUdpServer::isMulticast() const { return d->group != QHostAddress(quint32(0)) && !d->group.isNull(); }
QHostAddress CUdpServer::multicastGroup() const { return d->group; }
CUdpServer::Error CUdpServer::lastError() const { return d->lastError; }
CUdpServer::State CUdpServer::state() const { return d->state; }
bool CUdpServer::isOpen() const { return d->state == Open; }
void CUdpServer::setBroadcastMode(bool on) { d->broadcast = on; }
void CUdpServer::setMulticastGroup(const QHostAddress &group) { d->group = group; }

// Only four codes have texts of their own; OtherError (5) and any other number give "Unknown".
QString CUdpServer::errorText(int error)
{
    switch (error) {
    case NoError: return QStringLiteral("NoError");
    case AlreadyBound: return QStringLiteral("AlreadyBound");
    case Inaccessible: return QStringLiteral("Inaccessible");
    case SocketRead: return QStringLiteral("SocketRead");
    default: return QStringLiteral("Unknown");
    }
}

// This is a linear search that compares each socket's address(), which is its bind address when
// one was given.
CUdpSocket *CUdpServer::socketFor(const QHostAddress &address) const
{
    for (CUdpSocket *s : d->sockets) {
        if (s->address() == address)
            return s;
    }
    return nullptr;
}

// Opening twice does nothing. Loopback sockets force receiveOwn on. The monitor is connected
// before the scan so that later changes are followed; close removes these connections, so an open
// after a close does not connect them twice. A bind failure during the scan skips only that
// interface and leaves its code in lastError.
void CUdpServer::open(bool withLoopback)
{
    if (d->state == Open)
        return;
    d->withLoopback = withLoopback;
    if (withLoopback)
        d->receiveOwn = true;
    d->lastError = NoError;
    connect(&d->monitor, &CIpMonitor::interfaceAdded, this, &CUdpServer::slotInterfaceAdded);
    connect(&d->monitor, &CIpMonitor::interfaceRemoved, this, &CUdpServer::slotInterfaceRemoved);
    connect(&d->monitor, &CIpMonitor::interfaceChanged, this, &CUdpServer::slotInterfaceChanged);
    d->state = Opening;
    const QList<CIpInterface> interfaces = CIpMonitor::hostInfo().interfaces();
    for (const CIpInterface &i : interfaces)
        slotInterfaceAdded(i);
    d->state = Open;
    emit opened();
}

// Returns true both for a new socket and for an interface it deliberately skips; it returns false
// only when bind fails.
bool CUdpServer::slotInterfaceAdded(const CIpInterface &interface)
{
    const CIpAddress first = interface.address(0);
    if (!isNone(d->bindAddress) && !first.isEqual(d->bindAddress, true))
        return true;
    // The loopback address gets a socket only when open was called with withLoopback.
    if (first == CIpAddress(0x7F000001u, 0) && !d->withLoopback)
        return true;
    if (interface.addressCount() == 0 || first.check(false) != CIpAddress::CheckOk)
        return true;

    const QString name = objectName() + QLatin1Char('@') + first.toString();
    auto *socket = new CUdpSocket(QHostAddress(first.value()), nullptr, name.toLatin1().constData());
    socket->setBroadcast(d->broadcast);
    socket->setAddressReusable(d->reusable);
    // Both signals are connected before bind, so a bind failure's error already reaches
    // slotSocketError and sets lastError.
    connect(socket, &CUdpSocket::readyRead, this, &CUdpServer::slotSocketReadyRead);
    connect(socket, qOverload<const QHostAddress &, quint16, CUdpSocket::Error>(&CUdpSocket::error), this,
            &CUdpServer::slotSocketError);
    if (!socket->bind(d->port)) {
        delete socket;
        return false;
    }
    d->sockets.append(socket);
    // The group is joined only after a successful bind, through the interface of this socket's
    // address.
    if (isMulticast())
        socket->joinMulticastGroup(d->group);
    emit interfaceAdded(interface);
    return true;
}

// The socket leaves the list first, so lookups no longer find it while it closes and its
// connections are cut; deletion is left to deleteWhenSafe.
void CUdpServer::dropSocket(CUdpSocket *socket)
{
    d->sockets.removeAll(socket);
    socket->close();
    socket->disconnect();
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteWhenSafe();
}

void CUdpServer::slotInterfaceRemoved(const CIpInterface &interface)
{
    if (interface.addressCount() > 0) {
        if (CUdpSocket *s = socketFor(QHostAddress(interface.address(0).value())))
            dropSocket(s);
    }
    // interfaceRemoved is emitted even when no socket matched the interface's first address.
    emit interfaceRemoved(interface);
}

void CUdpServer::slotInterfaceChanged(const CIpInterface &oldInterface, const CIpInterface &newInterface)
{
    // A change that leaves the first address equal under isEqual(…, true), such as a prefix
    // change, keeps the socket; otherwise the old socket is removed before the new one is added.
    if (oldInterface.address(0).isEqual(newInterface.address(0), true))
        return;
    slotInterfaceRemoved(oldInterface);
    slotInterfaceAdded(newInterface);
}

// Socket error codes without a server counterpart become OtherError. The error signal is emitted
// only when the monitor knows an interface with that address, but lastError is set in every case.
void CUdpServer::slotSocketError(const QHostAddress &address, quint16, CUdpSocket::Error error)
{
    Error mapped;
    switch (error) {
    case CUdpSocket::NoError: mapped = NoError; break;
    case CUdpSocket::AlreadyBound: mapped = AlreadyBound; break;
    case CUdpSocket::Inaccessible: mapped = Inaccessible; break;
    case CUdpSocket::SocketRead: mapped = SocketRead; break;
    default: mapped = OtherError; break;
    }
    if (const CIpInterface *i = CIpMonitor::hostInfo().findInterfaceByAddress(address)) {
        const CIpInterface copy = *i;
        emit this->error(copy, mapped);
    }
    d->lastError = mapped;
}

// The datagram is dropped if no socket has the address, if no interface has it, or if the payload
// is empty.
void CUdpServer::slotSocketReadyRead(const QHostAddress &address, const QByteArray &data)
{
    CUdpSocket *socket = socketFor(address);
    if (!socket)
        return;
    const CIpInterface *found = CIpMonitor::hostInfo().findInterfaceByAddress(address);
    if (!found || data.isEmpty())
        return;
    const CIpInterface interface = *found;
    // The socket that read the datagram knows its sender.
    CUdpSocket *reader = qobject_cast<CUdpSocket *>(QObject::sender());
    // When the slot is called directly rather than through a signal, there is no sender, so the
    // socket found by address is used instead.
    if (!reader)
        reader = socket;
    const QHostAddress from = reader->peerAddress();
    // Without receiveOwn, a datagram whose source is this socket's own address counts as the host
    // hearing itself and is dropped.
    if (!d->receiveOwn && from == socket->address())
        return;
    emit readyRead(interface, CIpAddress(from), reader->peerPort(), data);
    emit readyRead(interface, data);
}

// When not in broadcast mode, the datagram is written through a copy of the socket list, once per
// socket. The result is that of the last write: with sockets [kua, kub] it is kub's count, and
// with no sockets it is -1.
qint64 CUdpServer::writeDatagramAll(const char *data, qint64 length, const QHostAddress &address, quint16 port)
{
    qint64 written = -1;
    if (!d->broadcast) {
        const QList<CUdpSocket *> sockets = d->sockets;
        for (CUdpSocket *s : sockets)
            written = s->writeDatagram(data, length, address, port);
        return written;
    }
    if (d->sockets.isEmpty())
        return -1;
    const QHostAddress loopback(QHostAddress::LocalHost);
    // A loopback-only broadcast server has no broadcast route, so it sends to the loopback address
    // on the given port instead.
    if (d->withLoopback && d->sockets.size() == 1 && d->sockets.first()->address() == loopback)
        return d->sockets.first()->writeDatagram(data, length, loopback, port);
    // Otherwise a broadcast goes out once, through the first socket that is neither loopback nor
    // the zero address.
    for (CUdpSocket *s : qAsConst(d->sockets)) {
        if (s->address() != loopback && s->address() != QHostAddress(quint32(0)))
            return s->writeDatagram(data, length, address, port);
    }
    return -1;
}

qint64 CUdpServer::writeDatagram(const char *data, qint64 length, const QHostAddress &address, quint16 port,
                                 const CIpInterface &interface)
{
    // The no-interface value, an interface without addresses, or one whose first address has no
    // socket all fall back to writeDatagramAll.
    if (!(interface == CIpInterface::none()) && interface.addressCount() > 0) {
        if (CUdpSocket *s = socketFor(QHostAddress(interface.address(0).value())))
            return s->writeDatagram(data, length, address, port);
    }
    return writeDatagramAll(data, length, address, port);
}

void CUdpServer::close()
{
    if (d->state == Closed)
        return;
    // Interface events are cut off first, so nothing can add a socket while the list is being
    // dropped; the loop runs over a copy because dropSocket edits the list.
    disconnect(&d->monitor, nullptr, this, nullptr);
    const QList<CUdpSocket *> sockets = d->sockets;
    for (CUdpSocket *s : sockets)
        dropSocket(s);
    d->lastError = NoError;
    d->state = Closed;
    emit closed();
}

CBroadcastServer::CBroadcastServer(quint16 port, QObject *parent, const char *name) : CUdpServer(port, parent, name)
{
    setBroadcastMode(true);
}

qint64 CBroadcastServer::writeDatagramAll(const char *data, qint64 length, const QHostAddress &address, quint16 port)
{
    return CUdpServer::writeDatagramAll(data, length, address, port);
}

CMulticastServer::CMulticastServer(quint16 port, const QHostAddress &group, QObject *parent, const char *name)
    : CUdpServer(port, parent, name)
{
    setMulticastGroup(group);
}

// Port 0 means the configured port: for a server made for 3237, port 0 sends to the group on 3237.
// A server made with port 0 sends to port 0.
qint64 CMulticastServer::writeDatagram(const char *data, qint64 length, quint16 port, const CIpInterface &interface)
{
    return CUdpServer::writeDatagram(data, length, multicastGroup(), port ? port : configuredPort(), interface);
}
