#pragma once
// The TFTP server that hands a firmware image to a router's boot loader: it
// waits on port 69 of one PC address for a single read request and serves the
// image through a transaction on its own socket, in lock-step DATA and ACK,
// with the block-size option ("BSIZE", or the standard "blksize"). Only the
// ACK of the block last sent moves a transfer on; a lost block is sent again
// by the retransmit timer alone.
//
// Only the image given to setImageFile is ever served, whatever path a
// request names: a request for any other name is answered "File not found"
// and the server goes on waiting.
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>

#include "lib/kernel/winkernel/cobject.h"
#include "lib/net/tftp/tftppacket.h"

class CUdpSocket;

class CTftpTxn : public CObject
{
    Q_OBJECT

public:
    // SendError: a packet could not be sent; reported by error() at once,
    // the transfer goes on with its retransmit timer.
    enum Error { NoError = 0, FileError = 1, Timeout = 2, TransferIdError = 3, BindError = 4, SendError = 5 };
    Q_ENUM(Error)
    static constexpr int retransmitMs = 4000;
    static constexpr int maxRetransmissions = 4;
    static constexpr int maxBlockSize = 1024;

    // request: the read request; imagePath: the file actually served.
    CTftpTxn(int id, const CTftpPacket &request, const QString &imagePath, const QHostAddress &localAddress,
             const QHostAddress &peerAddress, quint16 peerPort, QObject *parent = nullptr, const char *name = nullptr);
    ~CTftpTxn() override;

    void start();
    int id() const { return m_id; }
    int blockSize() const { return m_blockSize; }
    quint16 localPort() const;

signals:
    void txnFailed(int id, CTftpTxn::Error error);
    void txnComplete(int id);
    void progress(int id, int done, int total);
    void error(int id, CTftpTxn::Error error);

public slots:
    void retransmitTo();
    void handleDatagram(const QHostAddress &localAddress, const QByteArray &bytes);

private:
    void sendBlock(quint16 block);
    void send(const QByteArray &packet, const QHostAddress &to, quint16 port);
    void sendError(quint16 code, const QHostAddress &to, quint16 port);
    void fail(Error error);

    int m_id;
    QHostAddress m_localAddress;
    QHostAddress m_peerAddress;
    quint16 m_peerPort;
    QString m_fileName;
    QString m_mode;
    QString m_optionName;
    QString m_imagePath;
    QFile m_file;
    qint64 m_fileSize = 0;
    int m_blockSize;
    bool m_optionAcknowledged; // an OACK went out and block 0 is awaited
    quint16 m_blocksSent = 0;
    bool m_lastBlock = false;
    bool m_done = false;
    QTimer m_retransmitTimer;
    CUdpSocket *m_socket = nullptr;
    QByteArray m_lastPacket;
    int m_retransmissions = 0;
};

class CTftpServer : public CObject
{
    Q_OBJECT

public:
    // The values 2 and 3 are not used.
    enum Error { NoError = 0, SocketError = 1, TimeoutError = 4, FileError = 5, TransferIdError = 6 };
    Q_ENUM(Error)
    static constexpr quint16 defaultPort = 69;
    static constexpr int requestTimeoutMs = 15000;

    explicit CTftpServer(const QHostAddress &serverAddress, QObject *parent = nullptr, const char *name = nullptr);
    ~CTftpServer() override;

    // The one file this server hands out, and the name under which it was
    // offered (a request may name either it or the file's own name).
    void setImageFile(const QString &path, const QString &offeredName = QString());
    QString imageFile() const { return m_imagePath; }
    // 69 unless changed before start; 0 picks a free port (see boundPort).
    void setPort(quint16 port) { m_port = port; }
    quint16 boundPort() const;

    // Opens port 69 and waits 15 s for a read request. A port that cannot be
    // bound is reported at once by error(SocketError); the server is then not
    // started. A packet that cannot be sent is reported at once by
    // error(SocketError) as well; a running transfer then goes on and still
    // ends with transferFinished or transferFailed.
    void start();
    void stop();
    bool isStarted() const { return m_started; }

signals:
    void started();
    void stopped();
    void error(CTftpServer::Error error);
    void transferStarted(const QString &fileName, int id);
    void transferFinished(int id);
    void transferFailed(int id, CTftpServer::Error error);
    void progress(int id, int done, int total);

public slots:
    void slotDatagramReceived(const QHostAddress &localAddress, const QByteArray &bytes);
    void slotTxnFailed(int id, CTftpTxn::Error error);
    void slotTxnComplete(int id);
    void slotProgress(int id, int done, int total);
    void handleTxnError(int id, CTftpTxn::Error error);
    void timer_timeout();

private:
    bool servesName(const QString &requested) const;
    void dropSocket();
    void endTxn();
    static Error errorFromTxn(CTftpTxn::Error error);

    int m_running = 0;
    int m_lastId = 0;
    CUdpSocket *m_socket = nullptr;
    QHostAddress m_serverAddress;
    quint16 m_port = defaultPort;
    bool m_started = false;
    QTimer m_requestTimer;
    QString m_imagePath;
    QString m_offeredName;
    QPointer<CTftpTxn> m_txn;
};
