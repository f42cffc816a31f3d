/*
 * Wraps a CUdpSocketDevice in a Qt object that reads a datagram whenever a QSocketNotifier reports
 * the descriptor readable and emits it with the address it arrived on. setSocket and
 * setSocketDevice build the device and a read notifier, which stays disabled until bind succeeds;
 * close disables and destroys it. Bind and read failures are mapped to CUdpSocket errors and
 * reported through both error signals. Every socket reads into one shared buffer, and each payload
 * is copied into a QByteArray before the next read.
 */
#include "lib/net/comnet/udpsocket.h"

#include <QSocketNotifier>

namespace {

// One receive buffer for every socket of the module: reads never run at once.
char g_receiveBuffer[8192];

} // namespace

// A zero bindAddress means that none was given, so address() falls back to the device's own
// address. The notifier exists only for a valid device.
struct CUdpSocketPrivate {
    bool bound = false;
    std::unique_ptr<CUdpSocketDevice> device;
    std::unique_ptr<QSocketNotifier> notifier;
    QHostAddress bindAddress{quint32(0)};
};

CUdpSocket::CUdpSocket(const QHostAddress &localAddress, QObject *parent, const char *name)
    : CObject(parent, name)
{
    qRegisterMetaType<CUdpSocket::Error>("CUdpSocket::Error");
    // setSocket replaces the whole private state, so the bind address is stored after it; stored
    // before, it would be lost.
    setSocket(-1);
    d->bindAddress = localAddress;
}

CUdpSocket::~CUdpSocket()
{
    if (!d)
        qWarning("ASSERT: \"%s\" in %s (%d)", "d != 0", "lib\\net\\comnet\\udpsocket", 119);
    close();
}

// Builds a complete new private state, so any previous bind address is discarded. New devices are
// non-blocking and reusable, and their notifier starts disabled, so no read happens before bind.
void CUdpSocket::setSocket(int socketNumber)
{
    if (d && d->bound)
        close();
    auto fresh = std::make_unique<CUdpSocketPrivate>();
    fresh->device = std::make_unique<CUdpSocketDevice>(socketNumber, CUdpSocketDevice::Datagram);
    fresh->device->setBlocking(false);
    fresh->device->setAddressReusable(true);
    if (fresh->device->isValid()) {
        fresh->notifier = std::make_unique<QSocketNotifier>(fresh->device->socket(), QSocketNotifier::Read);
        fresh->notifier->setObjectName(QStringLiteral("read"));
        connect(fresh->notifier.get(), &QSocketNotifier::activated, this, qOverload<int>(&CUdpSocket::sn_read));
        fresh->notifier->setEnabled(false);
    }
    d = std::move(fresh);
}

// Takes ownership of the given device; a null device makes a default one. Unlike setSocket, it
// keeps the bind address.
void CUdpSocket::setSocketDevice(CUdpSocketDevice *device)
{
    if (d->bound)
        close();
    d->notifier.reset();
    if (device) {
        d->device.reset(device);
    } else {
        d->device = std::make_unique<CUdpSocketDevice>();
        d->device->setBlocking(false);
        d->device->setAddressReusable(true);
    }
    if (d->device->isValid()) {
        d->notifier = std::make_unique<QSocketNotifier>(d->device->socket(), QSocketNotifier::Read);
        d->notifier->setObjectName(QStringLiteral("read"));
        connect(d->notifier.get(), &QSocketNotifier::activated, this, qOverload<int>(&CUdpSocket::sn_read));
        d->notifier->setEnabled(false);
    }
}

CUdpSocketDevice *CUdpSocket::socketDevice() const
{
    return d->device.get();
}

bool CUdpSocket::bind(quint16 port, Error *error)
{
    if (error)
        *error = NoError;
    // Without a notifier, that is with an invalid device or after close destroyed it, bind fails
    // with OtherError. The notifier is enabled only after the device is bound.
    if (d->device && d->notifier && d->device->bind(address(), port)) {
        d->notifier->setEnabled(true);
        d->bound = true;
        emit binded();
        emit binded(address());
        return true;
    }
    Error mapped = OtherError;
    if (d->device && d->device->error() == CUdpSocketDevice::AlreadyBound)
        mapped = AlreadyBound;
    else if (d->device && d->device->error() == CUdpSocketDevice::Inaccessible)
        mapped = Inaccessible;
    if (error)
        *error = mapped;
    emit this->error(address(), port, mapped);
    emit this->error(mapped);
    return false;
}

// The address is read before the device closes, so closed(local) carries it even when it comes
// from the device. The notifier is destroyed, so a later bind fails until setSocket or
// setSocketDevice builds a new one.
void CUdpSocket::close()
{
    if (!d || !d->bound)
        return;
    const QHostAddress local = address();
    if (d->notifier) {
        d->notifier->setEnabled(false);
        d->notifier->disconnect();
        d->notifier.reset();
    }
    d->device->close();
    d->bound = false;
    emit closed();
    emit closed(local);
}

bool CUdpSocket::isBound() const
{
    return d->bound;
}

QHostAddress CUdpSocket::address() const
{
    if (!d->bindAddress.isNull() && d->bindAddress != QHostAddress(quint32(0)))
        return d->bindAddress;
    return d->device ? d->device->address() : QHostAddress(quint32(0));
}

quint16 CUdpSocket::port() const
{
    return d->device ? d->device->port() : 0;
}

QHostAddress CUdpSocket::peerAddress() const
{
    return d->device ? d->device->peerAddress() : QHostAddress(quint32(0));
}

quint16 CUdpSocket::peerPort() const
{
    return d->device ? d->device->peerPort() : 0;
}

qint64 CUdpSocket::writeDatagram(const char *data, qint64 length, const QHostAddress &address, quint16 port)
{
    // An empty datagram is not sent, and 0 is returned.
    if (length == 0)
        return 0;
    return d->device->writeDatagram(data, length, address, port);
}

void CUdpSocket::setBroadcast(bool on)
{
    d->device->setBroadcast(on);
}

void CUdpSocket::setAddressReusable(bool on)
{
    d->device->setAddressReusable(on);
}

void CUdpSocket::joinMulticastGroup(const QHostAddress &group)
{
    // The interface is set before the join, so the membership uses this socket's address.
    d->device->setMulticastInterface(address());
    d->device->joinGroup(group);
}

void CUdpSocket::sn_read()
{
    sn_read(0);
}

// Reads one datagram per notification. The error is reset first, so an error left by an earlier
// call is not taken for a failure of this read.
void CUdpSocket::sn_read(int)
{
    if (!d->device)
        return;
    d->device->resetError();
    const qint64 n = d->device->readDatagram(g_receiveBuffer, sizeof g_receiveBuffer);
    if (n > 0) {
        emit readyRead(d->device->arrivalAddress(), QByteArray(g_receiveBuffer, int(n)));
        return;
    }
    const CUdpSocketDevice::Error e = d->device->error();
    // A read of 0 bytes with no error is ignored as well. Any other failure disables the notifier,
    // so the socket stops reading until it is bound again.
    if (e == CUdpSocketDevice::NoError || e == CUdpSocketDevice::NetworkFailure)
        return; // nothing waiting, or an ICMP echo of an earlier send
    if (d->notifier)
        d->notifier->setEnabled(false);
    emit error(address(), port(), SocketRead);
    emit error(SocketRead);
}
