#pragma once
// Runs router CLI commands, one at a time, over the router's FTP control
// connection: log in with USER and PASS, send each command as "SITE <command>"
// and collect the multi-line 200 reply. The connection stays open for the
// next command to the same host with the same user and password.
//
// Every stage is bounded in time (connect, each login reply, each reply line
// and each whole reply); every request ends in exactly one of the signals
// requestFinished or requestFailed.
#include "lib/kernel/winkernel/cobject.h"

#include <QString>

class CFtpCliClientPrivate;

class CFtpCliClient : public CObject
{
    Q_OBJECT
public:
    enum cmdError {
        eErrUnexpectedReply = 1, // greeting, login or command answered with a refusal or an unexpected reply,
                                 // or no answer to USER or PASS: the log-in failed
        eErrConnectTimeout = 2,  // no connection, greeting or login within the time limit
        eErrSocket = 3,          // socket error, or the router closed the connection mid-request
        eErrBusy = 4,            // a new request arrived while this one was under way
        eErrNotReady = 5,        // a command was to be sent before the login completed
        eErrReplyTimeout = 7,    // no reply (or no end of reply) within the time limit
        eErrInvalidRequest = 8,  // host is no dotted IPv4 address, or a text would break the command line
    };
    Q_ENUM(cmdError)

    enum connState {
        eUnconnected = 0,
        eSearchingDevice = 1,
        eConnectingToDevice = 2,
        eConnected = 3,
        eAuthenticatingUid = 4,
        eAuthenticatingPwd = 5,
        eReadyForCommand = 6,
        eWaitingForReply = 7,
        eProcessingReply = 8,
    };
    Q_ENUM(connState)

    // Time limits in milliseconds.
    static constexpr int kConnectTimeout = 3000;    // TCP connection
    // Each reply of the login. Many servers answer a wrong password only
    // after a pause of a few seconds; the bound leaves room for that.
    static constexpr int kLoginTimeout = 10000;
    static constexpr int kReplyTimeout = 2000;      // first and each further line of a reply
    static constexpr int kReplyDeadline = 20000;    // a whole reply

    explicit CFtpCliClient(QObject *pParent = nullptr, const char *pName = nullptr);
    ~CFtpCliClient() override;

    // Starts the command; always true, the outcome comes as a signal.
    bool request(const QString &sHost, const QString &sUser, const QString &sPassword,
                 const QString &sCommand);
    // Stops the timers, closes the connection; emits nothing.
    void abort();

    connState state() const;
    // The FTP control port, 21 unless a test or simulated router sets another.
    void setPort(quint16 nPort);
    quint16 port() const;

    static QString stateName(int nState);

signals:
    void requestFinished(const QString &sReply, const QString &sHost, const QString &sCommand);
    void requestFailed(CFtpCliClient::cmdError eError, const QString &sHost, const QString &sText);

private:
    friend class CFtpCliClientPrivate;
    CFtpCliClientPrivate *d;
};
