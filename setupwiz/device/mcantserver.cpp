/*
 * Speaks MDAP over one multicast endpoint. Each datagram from the base server's receive thread is
 * sorted in OnDatagram: search replies record where the router answers from and go to the client,
 * and action replies are checked in MatchReply against the one pending action, then stored and
 * signalled. Transact registers that pending action and RunAction drives it, sending one numbered
 * segment request at a time and waiting for the receive thread's signal, over repeated passes.
 */
#include "setupwiz/device/mcantserver.h"

#include <QThread>
#include <chrono>

#include "setupwiz/device/antaction.h"
#include "setupwiz/device/antchecksum.h"
#include "setupwiz/device/mcantclient.h"
#include "setupwiz/device/mcsexception.h"

namespace setupwiz {

namespace {

// Passes of RunAction; each starts again at segment 1 but takes over the attempt count left by the
// pass before.
const int s_iPasses = 4;

QByteArray AddressOf(const QByteArray &sEndpoint)
{
    const int iColon = sEndpoint.indexOf(':');
    return iColon < 0 ? sEndpoint : sEndpoint.left(iColon);
}

} // namespace

CMcANTServer::CMcANTServer(unsigned char uVersion)
    : CMcBaseServer(GroupOf(uVersion), PortOf(uVersion)), m_uVersion(uVersion)
{
}

CMcANTServer::~CMcANTServer()
{
    {
        // Clearing the client under m_clientLock waits out an OnDeviceAlive in progress. The
        // threads are stopped here, not only in the base destructor, so none runs this class's
        // OnDatagram while its members are destroyed.
        std::lock_guard<std::recursive_mutex> lock(m_clientLock);
        m_pClient = nullptr;
    }
    SetLogger(nullptr);
    Stop();
}

QByteArray CMcANTServer::GroupOf(unsigned char uVersion)
{
    return uVersion == 10 ? QByteArray("239.255.255.0") : QByteArray("224.0.0.103");
}

int CMcANTServer::PortOf(unsigned char uVersion)
{
    return uVersion == 10 ? 65000 : 3235;
}

void CMcANTServer::SetClient(CMcANTClient *pClient)
{
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    m_pClient = pClient;
    SetLogger(pClient);
}

void CMcANTServer::SetAttemptTiming(int iReplyWaitMs, int iSettleMs)
{
    m_iReplyWaitMs = iReplyWaitMs;
    m_iSettleMs = iSettleMs;
}

void CMcANTServer::SetDeviceAddress(const QByteArray &sAntId, const QByteArray &sAddress)
{
    std::lock_guard<std::mutex> lock(m_addressLock);
    if (sAddress.isEmpty())
        m_deviceAddresses.erase(sAntId);
    else
        m_deviceAddresses[sAntId] = sAddress;
}

QByteArray CMcANTServer::GetDeviceAddress(const QByteArray &sAntId) const
{
    std::lock_guard<std::mutex> lock(m_addressLock);
    const auto it = m_deviceAddresses.find(sAntId);
    return it == m_deviceAddresses.end() ? QByteArray() : it->second;
}

void CMcANTServer::SendText(QByteArray sText)
{
    AppendChecksum(sText);
    send(sText);
}

void CMcANTServer::SendSearch()
{
    // Version 11 gives 11 / 10 = 1 and 11 % 10 = 1, so the request names MDAP/1.1.
    SendText("ANT-SEARCH MDAP/" + QByteArray::number(m_uVersion / 10) + '.' + QByteArray::number(m_uVersion % 10)
             + "\r\n");
}

void CMcANTServer::OnDatagram(const QByteArray &sText, const QByteArray &sSender)
{
    const CAntReply reply(sText);
    if (!reply.IsChecksumOk() && sText.startsWith("REPLY-"))
        Log("Checksum error in datagram from " + sSender + ", dropped");
    // A reply naming another endpoint, or none, goes to the base server, which hands it to the
    // client as a foreign datagram.
    if (reply.GetToHost() != GetLocalEndpoint() || reply.GetToHost().isEmpty()) {
        CMcBaseServer::OnDatagram(sText, sSender);
        return;
    }
    switch (reply.GetType()) {
    case CAntReply::ReplySearch: {
        // A router is where its search replies come from, also after it
        // moved to another address.
        if (!reply.GetAntId().isEmpty())
            SetDeviceAddress(reply.GetAntId(), AddressOf(sSender));
        std::lock_guard<std::recursive_mutex> lock(m_clientLock);
        if (m_pClient)
            m_pClient->OnDeviceAlive(sSender, reply.GetAntId(), reply.GetAntName(), reply.GetTpVersion(),
                                     reply.GetMdapVersion());
        break;
    }
    case CAntReply::ReplyInfo:
    case CAntReply::ReplyExecCli:
    case CAntReply::ReplyUploadFile:
    case CAntReply::ReplyDownloadFile:
        MatchReply(reply, AddressOf(sSender));
        break;
    default:
        CMcBaseServer::OnDatagram(sText, sSender);
        break;
    }
}

bool CMcANTServer::MatchReply(const CAntReply &reply, const QByteArray &sSenderAddress)
{
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        if (!m_pPendingAction || m_pPendingAction->GetType() != reply.GetActionType()
            || reply.GetAntId() != m_sPendingTarget)
            return false;
    }
    const QByteArray sKnown = GetDeviceAddress(reply.GetAntId());
    // With no known address for the router, a reply from any sender is accepted.
    if (!sKnown.isEmpty() && sKnown != sSenderAddress) {
        Log("Reply for " + reply.GetAntId() + " from unexpected address " + sSenderAddress + " dropped");
        return false;
    }
    {
        // Stored before the flag is set, so RunAction, which reads the reply after its wait, sees
        // this one.
        std::lock_guard<std::mutex> lock(m_replyLock);
        m_storedReply = reply;
    }
    std::lock_guard<std::mutex> lock(m_replyEventLock);
    m_bReplySignalled = true;
    m_replyEvent.notify_all();
    return true;
}

void CMcANTServer::ResetReplyEvent()
{
    std::lock_guard<std::mutex> lock(m_replyEventLock);
    m_bReplySignalled = false;
}

bool CMcANTServer::WaitForReply()
{
    std::unique_lock<std::mutex> lock(m_replyEventLock);
    return m_replyEvent.wait_for(lock, std::chrono::milliseconds(m_iReplyWaitMs),
                                 [this] { return m_bReplySignalled; });
}

QByteArray CMcANTServer::Transact(CAntAction &action)
{
    // Other threads block here until the running action ends; only a nested call on the same
    // thread gets past the recursive lock and meets the in-progress check.
    std::lock_guard<std::recursive_mutex> transaction(m_transactionLock);
    if (action.GetVersion() < m_uVersion)
        action.SetVersion(m_uVersion);
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        if (m_pPendingAction)
            throw CMcsException(CMcsException::ActionInProgress);
        m_sPendingTarget = action.GetTarget();
        m_pPendingAction = &action;
    }
    try {
        action.CheckHeaders();
        RunAction(action);
    } catch (const CMcsException &) {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_pPendingAction = nullptr;
        throw;
    }
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pPendingAction = nullptr;
    return action.GetBody();
}

void CMcANTServer::RunAction(CAntAction &action)
{
    // With -1 and the post-increment, GetMaxAttempts()+1 sends are made: for 3 the checks see -1,
    // 0, 1, 2 and stop at 3. An accepted segment resets it and passes do not, so once it is used
    // up the later passes send nothing.
    int iAttempts = -1; // since the last accepted segment, over all passes
    bool bComplete = false;
    bool bSilent = false;
    bool bBodyFailed = false;
    const QByteArray sMethod = action.GetMethodName(0, 1);

    for (int iPass = 0; iPass < s_iPasses; ++iPass) {
        int iSeq = 1;
        while (!bComplete && iAttempts++ < action.GetMaxAttempts()) {
            bBodyFailed = false;
            ResetReplyEvent();
            SendText(action.BuildRequest(iPass, iSeq));
            if (WaitForReply()) {
                // A reply that ends one or more silent attempts is followed by m_iSettleMs of
                // pause.
                if (bSilent)
                    QThread::msleep(static_cast<unsigned long>(m_iSettleMs));
                bSilent = false;
            } else {
                bSilent = true;
            }
            CAntReply reply;
            {
                std::lock_guard<std::mutex> lock(m_replyLock);
                reply = m_storedReply;
            }
            const int iNumber = reply.GetSeqNumber();
            if (bSilent) {
                Log(sMethod + " seq " + QByteArray::number(iSeq) + " got no reply from ANT");
                continue;
            }
            if (iNumber == iSeq) {
                iAttempts = -1;
                action.AddReplySegment(iSeq, reply.GetBody());
                ++iSeq;
                // Complete only when IsLastSegment holds and the reply's sequence field contains
                // DONE.
                if (action.IsLastSegment() && reply.GetSeqNr().contains("DONE"))
                    bComplete = true;
                continue;
            }
            // A negative number ends this pass; the next one begins again at segment 1.
            Log(action.HandleErrorReply(iSeq, iNumber));
            if (iNumber < 0)
                break;
        }
        if (bComplete) {
            if (action.VerifyBody())
                return;
            // The body is not written anywhere: it may hold the router's
            // configuration with its passwords.
            Log("Checksum error on body content, full retry");
            // The next pass runs the whole action again, with the attempt count reset by the last
            // accepted segment.
            bBodyFailed = true;
            bComplete = false;
        }
    }
    // The body text is added only when the last pass ended on a failed body check, since each send
    // clears the flag.
    throw CMcsException(CMcsException::AllRetriesFailed,
                        bBodyFailed ? std::string("Checksum error on body content") : std::string());
}

} // namespace setupwiz
