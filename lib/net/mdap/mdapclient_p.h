/*
 * Holds the state that CMdapClient and its private methods share: the client state, the two
 * multicast servers, the reply and abort timers, and the progress of the running request. Only
 * CMdapClient and the slots of these timers change it, all in the owning thread.
 */
#pragma once
// Private state of CMdapClient.
#include <QTimer>

#include "lib/net/mdap/mdapclient.h"

class CMdapClientPrivate : public CObject
{
    Q_OBJECT

public:
    explicit CMdapClientPrivate(CMdapClient *owner, int version);
    ~CMdapClientPrivate() override;

    void createServers();
    void deleteServers();
    void open();
    void reset();
    void sendSegment();
    void handleReplySegment(const CMdapReply &reply, const CIpInterface &interface);
    void handleDeviceError(int deviceError);
    void retry(CMdapClient::Warning warning);
    void abort(bool silent);
    void fail(CMdapClient::Error error, const QString &text, bool silent);

    CMdapClient::State state = CMdapClient::Closed;
    CMdapClient *owner;
    CIpInterface replyInterface;
    // Set by the first answer and kept across requests until the interface is removed.
    bool hasReplyInterface = false;
    // Reply-timer ticks; compared with the request's timeoutTicks().
    int tickCount = 0;
    int retryCount = 0;
    // Above 0 once a content checksum has failed, which changes how sendSegment builds the
    // datagram.
    int checksumFailures = 0;
    int sequenceNumber = 1;
    QByteArray receivedContent;
    QTimer replyTimer;
    QTimer abortTimer;
    CMdapRequest request;
    CMulticastServer *transmitServer = nullptr;
    CMulticastServer *receiveServer = nullptr;
    int version;
    quint16 multicastPort;
    // 0 means the version's own port.
    quint16 portOverride = 0;

public slots:
    void replyTimeout();
    void abortTimeout();
};
