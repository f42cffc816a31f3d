#pragma once
// A UDP server keeps one socket per local interface address, all on the same
// port, and follows the interfaces as they come and go, so that a protocol on
// top of it hears every LAN and answers through the interface a datagram came
// in on. CBroadcastServer sends broadcasts through one interface;
// CMulticastServer joins a group on every interface and sends to it.
#include <memory>

#include <QByteArray>
#include <QHostAddress>

#include "lib/kernel/winkernel/cobject.h"
#include "lib/net/comnet/udpsocket.h"
#include "lib/netcfg/iphostinfo.h"

struct CUdpServerPrivate;

class CUdpBaseServer : public CObject
{
    Q_OBJECT

public:
    explicit CUdpBaseServer(QObject *parent = nullptr, const char *name = nullptr) : CObject(parent, name) {}
};

class CUdpServer : public CUdpBaseServer
{
    Q_OBJECT

public:
    enum Error { NoError = 0, AlreadyBound = 1, Inaccessible = 2, SocketRead = 3, OtherError = 5 };
    Q_ENUM(Error)
    enum State { Closed = 0, Opening = 1, Open = 2 };
    Q_ENUM(State)

    explicit CUdpServer(quint16 port, QObject *parent = nullptr, const char *name = nullptr);
    ~CUdpServer() override;

    virtual void setPort(quint16 port);
    // The local port of the socket on the interface's first address, 0 when none.
    virtual quint16 port(const CIpInterface &interface) const;
    // The local port of the first socket, 0 when there is none.
    virtual quint16 port() const;
    // The port the server was made for (0: any).
    quint16 configuredPort() const;
    virtual void setBindAddress(const QHostAddress &address);
    virtual CIpAddress bindAddress() const;
    virtual void setReceiveOwn(bool on);
    virtual bool receivesOwn() const;
    virtual int socketCount() const;
    virtual const CIpHostInfo &hostInfo() const;
    virtual void setAddressReusable(bool on);
    bool isAddressReusable() const;
    bool isBroadcast() const;
    bool isMulticast() const;
    QHostAddress multicastGroup() const;
    Error lastError() const;
    virtual State state() const;
    virtual void open(bool withLoopback = false);
    virtual bool isOpen() const;
    virtual void close();
    // Through the socket of the interface, or through every socket for the
    // no-interface value or an interface without a socket.
    virtual qint64 writeDatagram(const char *data, qint64 length, const QHostAddress &address, quint16 port,
                                 const CIpInterface &interface);
    virtual qint64 writeDatagramAll(const char *data, qint64 length, const QHostAddress &address, quint16 port);

    static QString errorText(int error);

signals:
    void interfaceAdded(const CIpInterface &interface);
    void interfaceRemoved(const CIpInterface &interface);
    void opened();
    void readyRead(const CIpInterface &interface, const QByteArray &data);
    void readyRead(const CIpInterface &interface, const CIpAddress &sender, quint16 senderPort, const QByteArray &data);
    void error(const CIpInterface &interface, CUdpServer::Error error);
    void closed();

public slots:
    void slotSocketError(const QHostAddress &address, quint16 port, CUdpSocket::Error error);
    void slotSocketReadyRead(const QHostAddress &address, const QByteArray &data);
    bool slotInterfaceAdded(const CIpInterface &interface);
    void slotInterfaceRemoved(const CIpInterface &interface);
    void slotInterfaceChanged(const CIpInterface &oldInterface, const CIpInterface &newInterface);

protected:
    void setBroadcastMode(bool on);
    void setMulticastGroup(const QHostAddress &group);

private:
    CUdpSocket *socketFor(const QHostAddress &address) const;
    void dropSocket(CUdpSocket *socket);

    std::unique_ptr<CUdpServerPrivate> d;
};

class CBroadcastServer : public CUdpServer
{
    Q_OBJECT

public:
    explicit CBroadcastServer(quint16 port, QObject *parent = nullptr, const char *name = nullptr);
    qint64 writeDatagramAll(const char *data, qint64 length, const QHostAddress &address, quint16 port) override;
};

class CMulticastServer : public CUdpServer
{
    Q_OBJECT

public:
    CMulticastServer(quint16 port, const QHostAddress &group, QObject *parent = nullptr, const char *name = nullptr);
    using CUdpServer::writeDatagram;
    // To the group; port 0 means the server's own port.
    qint64 writeDatagram(const char *data, qint64 length, quint16 port, const CIpInterface &interface);
};
