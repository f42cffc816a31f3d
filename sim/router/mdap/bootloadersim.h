#pragma once
// The boot loader of the simulated router: it asks for an address by BOOTP
// (broadcast through the router's interface, its identity in vendor option 43)
// until a reply names an image, then fetches that image by TFTP with the
// block-size option and hands it over. Written from the wire formats alone.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

class BootLoaderSim : public QObject
{
    Q_OBJECT

public:
    BootLoaderSim(const QString &antId, int ifIndex, quint16 serverPort, quint16 clientPort, QObject *parent = nullptr);

    void start();
    int bootpRequestsSent() const { return m_requests; }

signals:
    void imageReceived(const QByteArray &image);
    void failed(const QString &why);

private:
    void sendBootpRequest();
    void readBootp();
    void readTftp();
    void sendTftp(const QByteArray &packet);
    QByteArray bootpRequest() const;

    QString m_antId;
    int m_ifIndex;
    quint16 m_serverPort;
    quint16 m_clientPort;
    quint32 m_xid;
    QUdpSocket m_bootp;
    QUdpSocket m_tftp;
    QTimer m_retry;
    QHostAddress m_server;
    quint16 m_transferPort = 0;
    QByteArray m_image;
    quint16 m_expected = 1;
    int m_blockSize = 512;
    int m_requests = 0;
    bool m_done = false;
};
