#pragma once
// The MDAP endpoint of one protocol version on one interface: sends the
// search request, hands search replies to its client and runs actions to
// completion with sequence numbers, time budgets and repeated passes.
#include <QByteArray>
#include <condition_variable>
#include <map>
#include <mutex>

#include "setupwiz/device/antreply.h"
#include "setupwiz/device/mcbaseserver.h"

namespace setupwiz {

class CAntAction;
class CMcANTClient;

class CMcANTServer : public CMcBaseServer
{
public:
    // Version 10 speaks on 239.255.255.0:65000, every other version on
    // 224.0.0.103:3235.
    explicit CMcANTServer(unsigned char uVersion);
    ~CMcANTServer() override;

    static QByteArray GroupOf(unsigned char uVersion);
    static int PortOf(unsigned char uVersion);

    // The client gets search replies and foreign datagrams and is the logger;
    // none disconnects it.
    void SetClient(CMcANTClient *pClient);

    void SendSearch();

    // Runs the action and returns the reply body. Throws CMcsException.
    // One action at a time per endpoint.
    QByteArray Transact(CAntAction &action);

    void OnDatagram(const QByteArray &sText, const QByteArray &sSender) override;

    unsigned char GetVersion() const { return m_uVersion; }

    // The address a router answers from. Learnt from its search replies;
    // a reply to an action from any other address is dropped, so a forged
    // reply cannot answer a request. A caller that has just moved the
    // router to another address sets the new one here. Empty forgets it.
    void SetDeviceAddress(const QByteArray &sAntId, const QByteArray &sAddress);
    QByteArray GetDeviceAddress(const QByteArray &sAntId) const;

    // How long one attempt waits for its reply, and the pause after a reply
    // that ends a silence (500 and 250 ms). Tests shorten them.
    void SetAttemptTiming(int iReplyWaitMs, int iSettleMs);

private:
    void SendText(QByteArray sText);
    bool MatchReply(const CAntReply &reply, const QByteArray &sSenderAddress);
    void RunAction(CAntAction &action);
    bool WaitForReply();
    void ResetReplyEvent();

    CMcANTClient *m_pClient = nullptr;
    CAntAction *m_pPendingAction = nullptr;
    std::mutex m_replyEventLock;
    std::condition_variable m_replyEvent;
    bool m_bReplySignalled = false;
    std::recursive_mutex m_clientLock;
    std::mutex m_replyLock;
    std::mutex m_pendingLock;
    std::recursive_mutex m_transactionLock;
    QByteArray m_sPendingTarget;
    CAntReply m_storedReply;
    const unsigned char m_uVersion;

    mutable std::mutex m_addressLock;
    std::map<QByteArray, QByteArray> m_deviceAddresses;
    int m_iReplyWaitMs = 500;
    int m_iSettleMs = 250;
};

} // namespace setupwiz
