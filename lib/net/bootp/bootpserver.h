#pragma once
// The BOOTP server that answers Kestrel boot loaders: it listens on port 67
// of every PC interface, passes on the requests whose vendor area names a
// Kestrel boot loader, and sends the reply that assigns an address and names
// the image file to fetch by TFTP. A reply leaves through the interface on
// which its request came in.
#include <QHostAddress>

#include "lib/kernel/winkernel/cobject.h"
#include "lib/net/bootp/bootpdatagram.h"
#include "lib/net/comnet/udpserver.h"

class CBootpServer : public CObject
{
    Q_OBJECT

public:
    enum Error { NoError = 0, BindError = 1, SendError = 2 };
    Q_ENUM(Error)
    static constexpr quint16 defaultServerPort = 67;
    static constexpr quint16 defaultClientPort = 68;

    explicit CBootpServer(QObject *parent = nullptr, const char *name = nullptr);
    ~CBootpServer() override;

    // Opens port 67 on every interface, the loopback one included. A port
    // that cannot be bound is reported by error(BindError, text).
    void start();
    void stop();
    bool isOpen() const { return m_open; }
    bool hasError() const { return m_error; }
    void setBootFile(const QString &name) { m_bootFile = name; }
    QString bootFile() const { return m_bootFile; }
    // Other ports than 67 and 68, for tests only.
    void setPorts(quint16 serverPort, quint16 clientPort);
    // False, and error(SendError, text) at once, when the reply could not be sent.
    bool sendReply(const CBootpDatagram &request, const CIpInterface &interface, const CIpAddress &offered);

signals:
    void started();
    void stopped();
    void requestReceived(const CBootpDatagram &request, const CIpInterface &interface);
    void error(CBootpServer::Error error, const QString &text);

public slots:
    void handleDatagram(const CIpInterface &interface, const QByteArray &bytes);
    void handleError(const CIpInterface &interface, CUdpServer::Error error);

private:
    CBroadcastServer *m_udp = nullptr;
    QHostAddress m_destination{QHostAddress::Broadcast};
    quint16 m_serverPort = defaultServerPort;
    quint16 m_clientPort = defaultClientPort;
    CIpAddress m_serverAddress;
    CBootpDatagram m_reply;
    QString m_bootFile = QStringLiteral("imgdummy.bin");
    bool m_open = false;
    bool m_error = false;
};

Q_DECLARE_METATYPE(CBootpDatagram)
