#pragma once
// The MDAP client carries one request at a time between the PC and the
// routers: it multicasts the request's datagrams, matches the replies that
// come back on the group, runs the segment exchange of long contents, resends
// on reply time-outs, restarts on the device's recoverable errors, checks the
// content checksum and decodes Base64 content. ANT-SEARCH is sent once; every
// answer is reported by deviceFound.
//
// Every accepted request other than ANT-SEARCH ends with exactly one of
// requestFinished and requestFailed. Everything runs in the owning thread.
#include <QByteArray>
#include <QString>

#include "lib/kernel/winkernel/cobject.h"
#include "lib/net/comnet/udpserver.h"
#include "lib/net/mdap/mdapreply.h"
#include "lib/net/mdap/mdaprequest.h"
#include "lib/netcfg/ipinterface.h"

class CMdapClientPrivate;

class CMdapClient : public CObject
{
    Q_OBJECT

public:
    enum Error {
        NoError = 0,
        AuthenticationFailed = 1,
        InvalidArgument = 2,
        FileOpenFailed = 3,
        HostInternal = 4,
        DeviceInternal = 5,
        RetriesExhausted = 6,
        EncodeDecodeFailed = 7,
        UnknownDeviceError = 8,
    };
    Q_ENUM(Error)
    enum Warning {
        NoWarning = 0,
        ReplyTimeout = 1,
        WrongContentChecksum = 2,
        DeviceAbortedRequest = 3,
        WrongSequenceNumber = 4,
        RequestAlreadyFinished = 5,
        // A datagram could not be sent; the request goes on with its own
        // resends and time-out.
        SendFailed = 6,
    };
    Q_ENUM(Warning)
    enum State { Closed = 0, Open = 1, Running = 2 };
    Q_ENUM(State)

    // The most reply content a request accepts; a device that sends more
    // fails the request.
    static constexpr int maxReceivedContent = 16 * 1024 * 1024;

    explicit CMdapClient(int version = 11, QObject *parent = nullptr, const char *name = nullptr);
    ~CMdapClient() override;

    // False while a request runs, and for a request that yields no datagram.
    bool sendRequest(const CMdapRequest &request);
    void close();
    int version() const;
    void setVersion(int version);
    // Open: idle; Running: a request other than ANT-SEARCH is under way.
    State state() const;
    bool isBusy() const { return state() == Running; }
    // The multicast group and port of this client's version.
    QHostAddress group() const;
    quint16 multicastPort() const;
    // Other than the protocol's port, for tests only (takes effect when closed).
    void setMulticastPort(quint16 port);

    static QString errorName(int error);
    static QString warningName(int warning);

signals:
    void deviceFound(const CMdapReply &reply, const CIpInterface &interface);
    void requestFinished(const CMdapReply &reply, const CIpInterface &interface, const QString &text,
                         const QByteArray &bytes);
    void requestFailed(CMdapClient::Error error, const QString &text);
    void requestAborted();
    void requestProgress(int done, int total);
    void rawDatagram(const CIpInterface &interface, const CIpAddress &sender, quint16 senderPort, const QString &text);
    void warning(CMdapClient::Warning warning, const QString &text);

public slots:
    void slotDatagramReceived(const CIpInterface &interface, const CIpAddress &sender, quint16 senderPort,
                              const QByteArray &bytes);
    void slotError(const CIpInterface &interface, CUdpServer::Error error);
    void slotInterfaceRemoved(const CIpInterface &interface);

private:
    friend class CMdapClientPrivate;
    CMdapClientPrivate *d;
};

Q_DECLARE_METATYPE(CMdapReply)
