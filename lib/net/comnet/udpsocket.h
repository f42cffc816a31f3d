#pragma once
// One datagram socket for one local address, read through a socket notifier
// in the thread that owns it.
#include <memory>

#include <QByteArray>
#include <QHostAddress>

#include "lib/kernel/winkernel/cobject.h"
#include "lib/net/comnet/udpsocketdevice.h"

class QSocketNotifier;
struct CUdpSocketPrivate;

class CUdpSocket : public CObject
{
    Q_OBJECT

public:
    enum Error { NoError = 0, AlreadyBound = 1, Inaccessible = 2, SocketRead = 3, OtherError = 4 };
    Q_ENUM(Error)

    explicit CUdpSocket(const QHostAddress &localAddress, QObject *parent = nullptr, const char *name = nullptr);
    ~CUdpSocket() override;

    // A fresh device (adopting socketNumber when it is 0 or more).
    void setSocket(int socketNumber);
    // The given device, or a fresh one for none.
    virtual void setSocketDevice(CUdpSocketDevice *device);
    CUdpSocketDevice *socketDevice() const;

    bool bind(quint16 port, Error *error = nullptr);
    void close();
    bool isBound() const;

    // The bind address when set, else the device's local address.
    QHostAddress address() const;
    quint16 port() const;
    QHostAddress peerAddress() const;
    quint16 peerPort() const;

    qint64 writeDatagram(const char *data, qint64 length, const QHostAddress &address, quint16 port);
    void setBroadcast(bool on);
    void setAddressReusable(bool on);
    void joinMulticastGroup(const QHostAddress &group);

signals:
    void binded();
    void binded(const QHostAddress &address);
    void readyRead(const QHostAddress &localAddress, const QByteArray &data);
    void error(CUdpSocket::Error error);
    void error(const QHostAddress &address, quint16 port, CUdpSocket::Error error);
    void closed();
    void closed(const QHostAddress &address);

public slots:
    void sn_read();
    virtual void sn_read(int socket);

private:
    std::unique_ptr<CUdpSocketPrivate> d;
};
