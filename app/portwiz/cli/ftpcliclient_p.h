#pragma once
// Private part of CFtpCliClient: the socket, the timers and the connection state.
#include "app/portwiz/cli/ftpcliclient.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>

class CFtpCliClientPrivate : public CObject
{
    Q_OBJECT
public:
    explicit CFtpCliClientPrivate(CFtpCliClient *pOwner);

    void request(const QString &sHost, const QString &sUser, const QString &sPassword, const QString &sCommand);
    void abort();
    void close();
    void sendCommand();
    void fail(CFtpCliClient::cmdError eError);

    QString m_sHost;
    QString m_sUser;
    QString m_sPassword;
    QString m_sCommand;
    QString m_sReply;
    CFtpCliClient::connState m_eState = CFtpCliClient::eUnconnected;
    CFtpCliClient *m_pOwner;
    // One socket per connection: a closed one is let go with deleteLater,
    // since it may still be inside one of its own signals.
    QTcpSocket *m_pSocket = nullptr;
    QTimer m_timeoutTimer;
    QTimer m_checkLineTimer;
    QDeadlineTimer m_replyDeadline;
    quint16 m_nPort = 21;
    // Counts aborts; a refusal queued before an abort is dropped, as an abort
    // reports nothing.
    quint64 m_nAborts = 0;

private slots:
    void slotSocketHostFound();
    void slotSocketConnected();
    void slotSocketConnectionClosed();
    void slotSocketReadyRead();
    void slotSocketBytesWritten(qint64 nBytes);
    void slotSocketError(QAbstractSocket::SocketError eError);
    void slotTimerTimeout();
    void slotTimerCheckLine();

private:
    void openSocket();
    void writeLine(const QString &sLine);
    void readLines();
    void processLine(const QString &sLine);
    void processLoginLine(const QString &sLine);
    void processReplyLine(const QString &sLine);
    void restartReplyTimer();
    bool requestUnderWay() const;
};
