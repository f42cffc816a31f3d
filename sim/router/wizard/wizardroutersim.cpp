/*
 * Simulates a router answering MDAP requests on a worker thread. That thread binds a send socket
 * to the configured address and joins the v1.0 and/or v1.1 groups on that address's interface. For
 * each datagram it parses the text, checks the checksum and the ANT-ID, records the request and
 * sends the reply to the same group and port. INFO, EXEC-CLI and DOWNLOAD-FILE contents are served
 * in numbered segments, while UPLOAD-FILE chunks are gathered per sender until one is marked DONE.
 * The CWizardRouterSim methods run on the caller's thread and set data and hooks or read back what
 * was seen, all under the worker's mutex. Start must run before any reply is sent, and it
 * snapshots the info set so far as factory info.
 */
#include "sim/router/wizard/wizardroutersim.h"
#include "sim/router/wizard/wizardstate.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSemaphore>
#include <QThread>
#include <QUdpSocket>
#include <vector>


namespace simwizard {

namespace {

// Group and port pairs for the two protocol generations; run() joins either or both, depending on
// the config.
const char s_sGroupV10[] = "239.255.255.0";
const quint16 s_uPortV10 = 65000;
const char s_sGroupV11[] = "224.0.0.103";
const quint16 s_uPortV11 = 3235;

// Negative sequence numbers a router answers with.
const char s_sUnauthorized[] = "-1";
const char s_sInvalid[] = "-3";
const char s_sWrongSequence[] = "-5";
const char s_sBadChecksum[] = "-6";
const char s_sOpenFailed[] = "-7";
const char s_sNoMoreData[] = "-11";
const char s_sCodingFailed[] = "-12";
const char s_sNotSupported[] = "-13";

// The interface that carries an address, or else the one whose subnet holds
// it (any of 127/8 answers on loopback).
QNetworkInterface InterfaceWithAddress(const QHostAddress &address)
{
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip() == address)
                return iface;
        }
    }
    // A second pass runs only when no interface carries the address itself, and it looks at IPv4
    // entries only.
    for (const QNetworkInterface &iface : all) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol
                && address.isInSubnet(entry.ip(), entry.prefixLength()))
                return iface;
        }
    }
    // An invalid interface makes run() fail to listen, so Start returns false.
    return QNetworkInterface();
}

QByteArray Endpoint(const QHostAddress &address, quint16 uPort)
{
    return address.toString().toLatin1() + ':' + QByteArray::number(uPort);
}

// The last two bytes are the checksum of everything before them. The rest is a "METHOD MDAP/x.y"
// line, "KEY:value" header lines and an optional body after a blank line. sRaw is set even when
// parsing fails.
bool ParseRequest(const QByteArray &sDatagram, CSeenRequest &request)
{
    request.sRaw = sDatagram;
    if (sDatagram.size() < 2 || SimChecksum(sDatagram.left(sDatagram.size() - 2)) != sDatagram.right(2))
        return false;
    const QByteArray sText = sDatagram.left(sDatagram.size() - 2);
    const int iSeparator = sText.indexOf("\r\n\r\n");
    const QByteArray sHeader = iSeparator < 0 ? sText : sText.left(iSeparator);
    if (iSeparator >= 0)
        request.sBody = sText.mid(iSeparator + 4);
    const QList<QByteArray> lines = sHeader.split('\n');
    // For example "INFO MDAP/1.2" gives the method INFO and the version "1.2".
    const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
    if (words.size() != 2 || !words[1].startsWith("MDAP/"))
        return false;
    request.sMethod = words[0];
    request.sVersion = words[1].mid(5);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray sLine = lines[i].endsWith('\r') ? lines[i].left(lines[i].size() - 1) : lines[i];
        const int iColon = sLine.indexOf(':');
        // Lines without a colon, or starting with one, are skipped; the value keeps any space
        // after the colon.
        if (iColon > 0)
            request.headers.insert(sLine.left(iColon), sLine.mid(iColon + 1));
    }
    return true;
}

// "1.1" gives 11 and "1.0" gives 10; a missing part counts as 0.
int VersionByte(const QByteArray &sVersion)
{
    const QList<QByteArray> parts = sVersion.split('.');
    return parts.value(0).toInt() * 10 + parts.value(1).toInt();
}

QByteArray VersionText(int iVersion)
{
    // The inverse of VersionByte for single-digit minors: 12 gives "1.2".
    return QByteArray::number(iVersion / 10) + '.' + QByteArray::number(iVersion % 10);
}

} // namespace

// XOR of all bytes as two uppercase hex digits, so bytes 0x41 and 0x42 give "03" and empty text
// gives "00".
QByteArray SimChecksum(const QByteArray &sText)
{
    unsigned uSum = 0;
    for (char c : sText)
        uSum ^= static_cast<unsigned char>(c);
    return QByteArray::number(uSum, 16).rightJustified(2, '0').toUpper();
}

// A transfer in progress with one PC socket.
struct CTransfer
{
    QByteArray sCliOutput;    // EXEC-CLI: output with its checksum
    QByteArray sDownload;     // DOWNLOAD-FILE, INFO: body with its checksum
    QByteArray sUploadName;
    QByteArray sUploadBuffer;
    // The body of the last accepted upload chunk, kept to recognise a chunk sent again.
    QByteArray sLastChunk;
    bool bUploadBase64 = false;
    // The number of the last accepted upload chunk.
    int iUploadSeq = 0;       // last chunk taken, 0 before the first
};

class CWizardRouterThread : public QThread
{
public:
    explicit CWizardRouterThread(const CWizardRouterConfig &config) : m_config(config)
    {
        // Both the current and the factory password start as the configured one.
        m_state.factoryPassword = m_state.password = config.sPassword;
    }

    // Blocks until run() has tried to bind and join, then returns whether that worked.
    bool WaitReady()
    {
        m_ready.acquire();
        return m_bListening;
    }

    // Guards every member below that the caller's thread also reaches through CWizardRouterSim.
    mutable std::mutex m_lock;
    QMap<QByteArray, QByteArray> m_info;
    QMap<QByteArray, QByteArray> m_files;
    QMap<QByteArray, QByteArray> m_cliOutputs;
    QMap<QByteArray, QByteArray> m_env;
    QMap<QByteArray, int> m_cliRuns;
    QList<CSeenRequest> m_requests;
    CWizardRouterState m_state;
    CWizardRouterSim::RequestHook m_dropRequest;
    CWizardRouterSim::RequestHook m_dropReply;
    CWizardRouterSim::SeqHook m_replySeq;
    // The number of coming content bodies that get a wrong checksum.
    int m_iCorruptBodies = 0;
    int m_iReplyDelayMs = 0;

protected:
    // The sockets are created, used and destroyed on this thread. m_pSendSocket points at a stack
    // object and is valid only while exec() runs.
    void run() override
    {
        m_iface = InterfaceWithAddress(QHostAddress(QString::fromLatin1(m_config.sAddress)));
        QUdpSocket sendSocket;
        std::vector<std::unique_ptr<QUdpSocket>> listeners;
        m_bListening = m_iface.isValid()
            && sendSocket.bind(QHostAddress(QString::fromLatin1(m_config.sAddress)), 0);
        if (m_bListening) {
            sendSocket.setMulticastInterface(m_iface);
            m_pSendSocket = &sendSocket;
            if (m_config.bListenV10)
                m_bListening = Listen(listeners, s_sGroupV10, s_uPortV10);
            if (m_bListening && m_config.bListenV11)
                m_bListening = Listen(listeners, s_sGroupV11, s_uPortV11);
        }
        // Released whether or not listening worked, so WaitReady never blocks forever.
        m_ready.release();
        if (m_bListening)
            exec();
        listeners.clear();
        m_pSendSocket = nullptr;
    }

private:
    // ShareAddress and ReuseAddressHint let other sockets on this host, such as the PC side, bind
    // the same port. The group is joined only on m_iface.
    bool Listen(std::vector<std::unique_ptr<QUdpSocket>> &listeners, const char *pGroup, quint16 uPort)
    {
        auto pSocket = std::make_unique<QUdpSocket>();
        const QHostAddress group{QString::fromLatin1(pGroup)};
        if (!pSocket->bind(QHostAddress::AnyIPv4, uPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
            || !pSocket->joinMulticastGroup(group, m_iface))
            return false;
        QUdpSocket *pRaw = pSocket.get();
        QObject::connect(pRaw, &QUdpSocket::readyRead, [this, pRaw, group, uPort] {
            while (pRaw->hasPendingDatagrams()) {
                const QNetworkDatagram datagram = pRaw->receiveDatagram();
                // Datagrams from other interfaces are ignored. An index of 0 means the interface
                // is unknown, and such datagrams are still handled.
                if (datagram.interfaceIndex() != 0 && datagram.interfaceIndex() != uint(m_iface.index()))
                    continue;
                Handle(datagram.data(), Endpoint(datagram.senderAddress(), quint16(datagram.senderPort())),
                       group, uPort);
            }
        });
        listeners.push_back(std::move(pSocket));
        return true;
    }

    void Handle(const QByteArray &sDatagram, const QByteArray &sSender, const QHostAddress &group, quint16 uPort)
    {
        CSeenRequest request;
        // Replies, including this router's own looped ones on the same group, are never answered.
        if (!ParseRequest(sDatagram, request) || request.sMethod.startsWith("REPLY-"))
            return;
        request.sSender = sSender;
        // Every router answers ANT-SEARCH; other methods only when TO-ANT names this router.
        if (request.sMethod != "ANT-SEARCH" && request.headers.value("TO-ANT") != m_config.sAntId)
            return;
        CWizardRouterSim::RequestHook dropRequest, dropReply;
        CWizardRouterSim::SeqHook replySeq;
        int iDelayMs = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Recorded before the hooks and the silence check, so dropped and silenced requests
            // still show in GetRequests.
            m_requests.append(request);
            dropRequest = m_dropRequest;
            dropReply = m_dropReply;
            replySeq = m_replySeq;
            iDelayMs = m_iReplyDelayMs;
        }
        // The hooks are copies taken under the lock and called outside it. A dropped request
        // changes no state.
        if (dropRequest && dropRequest(request))
            return;
        {
            // Restarting: nothing answers.
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_state.IsSilent())
                return;
        }
        QByteArray sReply = Answer(request, replySeq);
        // The drop-reply hook runs after Answer, so state such as an accepted upload chunk has
        // already changed; only the reply is lost.
        if (sReply.isEmpty() || (dropReply && dropReply(request)))
            return;
        // The delay blocks the receive thread, so later datagrams also wait.
        if (iDelayMs > 0)
            QThread::msleep(static_cast<unsigned long>(iDelayMs));
        sReply += SimChecksum(sReply);
        // Sent to the group and port the request came in on, not to the sender's own address.
        m_pSendSocket->writeDatagram(sReply, group, uPort);
    }

    // Returns the reply text without its checksum, or empty for a method this router does not
    // answer. The reply line repeats the request's MDAP version, while MDAP-VERSION reports the
    // configured one.
    QByteArray Answer(const CSeenRequest &request, const CWizardRouterSim::SeqHook &replySeq)
    {
        const QByteArray sVersion = request.sVersion;
        if (request.sMethod == "ANT-SEARCH") {
            return "REPLY-ANT-SEARCH MDAP/" + sVersion + "\r\nANT-ID:" + m_config.sAntId + "\r\nANT-NAME:"
                + m_config.sAntName + "\r\nTP-VERSION:" + m_config.sTpVersion + "\r\nMDAP-VERSION:"
                + VersionText(m_config.uMdapVersion) + "\r\nTO-HOST:" + request.sSender + "\r\n";
        }
        QByteArray sReplyName = request.sMethod;
        // A resend request is answered as REPLY-EXEC-CLI.
        if (sReplyName == "RESEND-REPLY-EXEC-CLI")
            sReplyName = "EXEC-CLI";
        if (sReplyName != "INFO" && sReplyName != "EXEC-CLI" && sReplyName != "UPLOAD-FILE"
            && sReplyName != "DOWNLOAD-FILE")
            return QByteArray();

        QByteArray sSeq;
        QByteArray sBody;
        Act(request, sSeq, sBody);
        // A non-empty forced value replaces SEQ-NR and drops the body. Act has already run, so its
        // state changes remain.
        if (replySeq) {
            const QByteArray sForced = replySeq(request);
            if (!sForced.isEmpty()) {
                sSeq = sForced;
                sBody.clear();
            }
        }
        QByteArray sReply = "REPLY-" + sReplyName + " MDAP/" + sVersion + "\r\nANT-ID:" + m_config.sAntId
            + "\r\nTO-HOST:" + request.sSender + "\r\nSEQ-NR:" + sSeq + "\r\n";
        // Upload replies carry no blank line and no body.
        if (sReplyName != "UPLOAD-FILE")
            sReply += "\r\n" + sBody;
        return sReply;
    }

    // With an empty password every request passes. The user is checked only when one is
    // configured.
    bool Authorized(const CSeenRequest &request) const
    {
        QByteArray sPassword;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            sPassword = m_state.password;
        }
        if (sPassword.isEmpty())
            return true;
        return request.headers.value("USER-PWD") == sPassword
            && (m_config.sUserId.isEmpty() || request.headers.value("USER-ID") == m_config.sUserId);
    }

    QByteArray WithChecksum(const QByteArray &sContent)
    {
        QByteArray sSum = SimChecksum(sContent);
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_iCorruptBodies > 0) {
            --m_iCorruptBodies;
            // Appending 'x' changes the XOR by 0x78, so this checksum never matches the content.
            sSum = SimChecksum(sContent + 'x');
        }
        return sContent + sSum;
    }

    // Fills the sequence field and body of the reply to one request.
    void Act(const CSeenRequest &request, QByteArray &sSeq, QByteArray &sBody)
    {
        const QByteArray sSeqField = request.headers.value("SEQ-NR");
        // SEQ-NR reads like "2" or "3 DONE"; only the first word counts, and text that is not a
        // number gives 0.
        const int iSeq = sSeqField.split(' ').value(0).toInt();
        if (!Authorized(request)) {
            sSeq = s_sUnauthorized;
            return;
        }
        // Creates an empty transfer the first time a sender is seen.
        CTransfer &transfer = m_transfers[request.sSender];
        // Segments are 350 bytes for versions below 1.1 and 1024 bytes otherwise.
        const int iSegment = VersionByte(request.sVersion) < 11 ? 350 : 1024;
        QByteArray *pSource = nullptr;

        if (request.sMethod == "INFO") {
            // The content is built only on segment 1, and later segments read the stored copy, so
            // changes in between cannot shift them.
            if (iSeq == 1)
                transfer.sDownload = WithChecksum(InfoText());
            pSource = &transfer.sDownload;
        } else if (request.sMethod == "EXEC-CLI" || request.sMethod == "RESEND-REPLY-EXEC-CLI") {
            if (iSeq == 1) {
                const QByteArray sCommand = request.headers.value("CLI-CMD");
                if (sCommand.isEmpty()) {
                    sSeq = s_sInvalid;
                    return;
                }
                // The resend form answers the output of the command already
                // run, without running it again.
                if (request.sMethod == "EXEC-CLI" || transfer.sCliOutput.isEmpty())
                    transfer.sCliOutput = WithChecksum(RunCli(sCommand));
            }
            pSource = &transfer.sCliOutput;
        } else if (request.sMethod == "DOWNLOAD-FILE") {
            if (iSeq == 1) {
                const QByteArray sName = request.headers.value("FILE-NAME");
                QByteArray sContent;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    if (sName.isEmpty()) {
                        sSeq = s_sInvalid;
                        return;
                    }
                    if (!m_files.contains(sName)) {
                        sSeq = s_sOpenFailed;
                        return;
                    }
                    sContent = m_files.value(sName);
                }
                if (request.headers.contains("ENC-BASE64")) {
                    // Base64 is served only when the router speaks 1.2 or later.
                    if (m_config.uMdapVersion < 12) {
                        sSeq = s_sNotSupported;
                        return;
                    }
                    sContent = sContent.toBase64();
                }
                transfer.sDownload = WithChecksum(sContent);
            }
            pSource = &transfer.sDownload;
        } else {
            Upload(request, iSeq, sSeqField.contains("DONE"), transfer, sSeq);
            return;
        }

        // Rounds up, so 2272 bytes in 1024-byte segments give 3. Empty content still counts as one
        // segment, answered with an empty body and DONE.
        const int iCount = qMax(1, (pSource->size() + iSegment - 1) / iSegment);
        if (iSeq < 1 || iSeq > iCount) {
            // Segment 0 or below gives -5, and one past the last gives -11.
            sSeq = iSeq < 1 ? s_sWrongSequence : s_sNoMoreData;
            return;
        }
        sBody = pSource->mid((iSeq - 1) * iSegment, iSegment);
        // For example "3 DONE" on the last of three segments.
        sSeq = QByteArray::number(iSeq) + (iSeq == iCount ? " DONE" : "");
    }

    void Upload(const CSeenRequest &request, int iSeq, bool bDone, CTransfer &transfer, QByteArray &sSeq)
    {
        if (iSeq == 1) {
            if (request.headers.value("FILE-NAME").isEmpty()) {
                sSeq = s_sInvalid;
                return;
            }
            // A first chunk sent again with the same name and body keeps the transfer. Any other
            // first chunk starts afresh and clears this sender's download and CLI output too.
            const bool bRepeat = transfer.iUploadSeq == 1 && transfer.sLastChunk == request.sBody
                && transfer.sUploadName == request.headers.value("FILE-NAME");
            if (!bRepeat) {
                transfer = CTransfer();
                transfer.sUploadName = request.headers.value("FILE-NAME");
                transfer.bUploadBase64 = request.headers.contains("ENC-BASE64");
            }
        }
        // The same number is answered again and the chunk is not appended twice.
        if (iSeq == transfer.iUploadSeq && request.sBody == transfer.sLastChunk) {
            // The wizard did not get the reply to this chunk: answer again,
            // without taking the chunk twice.
            sSeq = QByteArray::number(iSeq) + (bDone ? " DONE" : "");
            return;
        }
        // An empty name means no upload was started, or the last one was reset after a failure.
        if (iSeq != transfer.iUploadSeq + 1 || transfer.sUploadName.isEmpty()) {
            sSeq = s_sWrongSequence;
            return;
        }
        transfer.sUploadBuffer += request.sBody;
        transfer.sLastChunk = request.sBody;
        transfer.iUploadSeq = iSeq;
        sSeq = QByteArray::number(iSeq);
        if (!bDone)
            return;
        QByteArray sContent = transfer.sUploadBuffer;
        // The joined chunks must end with the checksum of all that precedes it. On failure the
        // transfer is reset and -6 is returned.
        if (sContent.size() < 2 || SimChecksum(sContent.left(sContent.size() - 2)) != sContent.right(2)) {
            transfer = CTransfer();
            sSeq = s_sBadChecksum;
            return;
        }
        sContent.chop(2);
        if (transfer.bUploadBase64) {
            // Strict: the router takes only the standard alphabet with its padding.
            auto decoded = QByteArray::fromBase64Encoding(sContent, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                transfer = CTransfer();
                sSeq = s_sCodingFailed;
                return;
            }
            sContent = *decoded;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Replaces any file of that name; it is then readable through GetFile and
            // DOWNLOAD-FILE.
            m_files.insert(transfer.sUploadName, sContent);
        }
        sSeq += " DONE";
    }

    // QMap keeps keys sorted, so lines come out in key order, each as "KEY:value\r\n".
    QByteArray InfoText()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        QByteArray sText;
        for (auto it = m_info.cbegin(); it != m_info.cend(); ++it)
            sText += it.key() + ':' + it.value() + "\r\n";
        return sText;
    }

    // The run is counted first. Then a fixed output from SetCliOutput wins, "env set" stores a
    // variable, the state's Apply gets its turn, known quiet commands return nothing, and anything
    // else is reported as unknown.
    QByteArray RunCli(const QByteArray &sCommand)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_cliRuns[sCommand];
        if (m_cliOutputs.contains(sCommand))
            return m_cliOutputs.value(sCommand);
        if (sCommand.startsWith("env set ")) {
            const int iVar = sCommand.indexOf("var=");
            const int iValue = sCommand.indexOf(" value=");
            if (iVar < 0 || iValue < iVar)
                return "Invalid syntax";
            // The offsets 4 and 7 are the lengths of "var=" and " value=", so "env set var=A
            // value=b" stores A as b.
            m_env.insert(sCommand.mid(iVar + 4, iValue - iVar - 4), sCommand.mid(iValue + 7));
            return QByteArray();
        }
        QByteArray sOutput;
        if (m_state.Apply(sCommand, m_info, m_files, m_env, sOutput))
            return sOutput;
        // Prefix matches, consulted only when Apply did not take the command.
        static const char *const s_apQuiet[] = {"config save", "config load", "system reboot", "system reset",
                                                "dhcp server", "ip apadd", "ip apdelete", "language",
                                                "system setpassword"};
        for (const char *pQuiet : s_apQuiet) {
            if (sCommand.startsWith(pQuiet))
                return QByteArray();
        }
        return "Unknown command: " + sCommand;
    }

    const CWizardRouterConfig m_config;
    QNetworkInterface m_iface;
    QUdpSocket *m_pSendSocket = nullptr;
    QSemaphore m_ready;
    bool m_bListening = false;
    // Keyed by the sender endpoint, so each PC socket has its own transfer.
    QMap<QByteArray, CTransfer> m_transfers; // by PC socket; receive thread only
};

CWizardRouterSim::CWizardRouterSim(const CWizardRouterConfig &config)
    : m_pThread(std::make_unique<CWizardRouterThread>(config))
{
}

CWizardRouterSim::~CWizardRouterSim()
{
    Stop();
}

bool CWizardRouterSim::Start()
{
    // A second Start while running just reports success.
    if (m_pThread->isRunning())
        return true;
    {
        std::lock_guard<std::mutex> lock(m_pThread->m_lock);
        // Info set before Start becomes the factory info.
        m_pThread->m_state.factoryInfo = m_pThread->m_info;
    }
    m_pThread->start();
    if (m_pThread->WaitReady())
        return true;
    // run() returns without exec() when listening failed; waiting for it lets a later Start begin
    // again.
    m_pThread->wait();
    return false;
}

// The destructor also calls this, so the thread has finished before it is destroyed.
void CWizardRouterSim::Stop()
{
    m_pThread->quit();
    m_pThread->wait();
}

// Holds the worker's mutex for the rest of the enclosing function.
#define SIM_LOCKED std::lock_guard<std::mutex> lock(m_pThread->m_lock)

void CWizardRouterSim::SetInfo(const QByteArray &sKey, const QByteArray &sValue) { SIM_LOCKED; m_pThread->m_info.insert(sKey, sValue); }
void CWizardRouterSim::SetFile(const QByteArray &sName, const QByteArray &sContent) { SIM_LOCKED; m_pThread->m_files.insert(sName, sContent); }
QByteArray CWizardRouterSim::GetFile(const QByteArray &sName) const { SIM_LOCKED; return m_pThread->m_files.value(sName); }
bool CWizardRouterSim::HasFile(const QByteArray &sName) const { SIM_LOCKED; return m_pThread->m_files.contains(sName); }
void CWizardRouterSim::SetCliOutput(const QByteArray &sCommand, const QByteArray &sOutput) { SIM_LOCKED; m_pThread->m_cliOutputs.insert(sCommand, sOutput); }
QByteArray CWizardRouterSim::GetEnv(const QByteArray &sName) const { SIM_LOCKED; return m_pThread->m_env.value(sName); }
int CWizardRouterSim::GetCliRuns(const QByteArray &sCommand) const { SIM_LOCKED; return m_pThread->m_cliRuns.value(sCommand); }
void CWizardRouterSim::SetDropRequest(RequestHook hook) { SIM_LOCKED; m_pThread->m_dropRequest = std::move(hook); }
void CWizardRouterSim::SetDropReply(RequestHook hook) { SIM_LOCKED; m_pThread->m_dropReply = std::move(hook); }
void CWizardRouterSim::SetReplySeq(SeqHook hook) { SIM_LOCKED; m_pThread->m_replySeq = std::move(hook); }
void CWizardRouterSim::SetCorruptBodies(int iCount) { SIM_LOCKED; m_pThread->m_iCorruptBodies = iCount; }
void CWizardRouterSim::SetReplyDelay(int iMs) { SIM_LOCKED; m_pThread->m_iReplyDelayMs = iMs; }
void CWizardRouterSim::SetRebootSilence(int iMs) { SIM_LOCKED; m_pThread->m_state.rebootSilenceMs = iMs; }
bool CWizardRouterSim::IsSilent() const { SIM_LOCKED; return m_pThread->m_state.IsSilent(); }
QByteArray CWizardRouterSim::GetPassword() const { SIM_LOCKED; return m_pThread->m_state.password; }
QByteArray CWizardRouterSim::GetInfo(const QByteArray &sKey) const { SIM_LOCKED; return m_pThread->m_info.value(sKey); }
// Only first-segment EXEC-CLI requests count, so each command appears once per run. Resends and
// dropped requests are handled as they were recorded.
QList<QByteArray> CWizardRouterSim::GetCliCommands() const
{
    SIM_LOCKED;
    QList<QByteArray> commands;
    for (const CSeenRequest &request : m_pThread->m_requests)
        if (request.sMethod == "EXEC-CLI" && request.headers.value("SEQ-NR").split(' ').value(0) == "1")
            commands.append(request.headers.value("CLI-CMD"));
    return commands;
}
QList<CSeenRequest> CWizardRouterSim::GetRequests() const { SIM_LOCKED; return m_pThread->m_requests; }
void CWizardRouterSim::ClearRequests() { SIM_LOCKED; m_pThread->m_requests.clear(); }

// Counts exact method matches, including requests that were dropped or silenced.
int CWizardRouterSim::CountRequests(const QByteArray &sMethod) const
{
    SIM_LOCKED;
    int iCount = 0;
    for (const CSeenRequest &request : m_pThread->m_requests)
        iCount += request.sMethod == sMethod ? 1 : 0;
    return iCount;
}

#undef SIM_LOCKED

} // namespace simwizard
