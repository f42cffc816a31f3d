/*
 * Carries text datagrams between this PC and one multicast group and port over two Qt threads per
 * started server. Start makes a send thread, which binds a socket on the chosen interface,
 * publishes its local address as the endpoint and writes queued texts to the group, and a receive
 * thread, which binds the group port on the wildcard address, joins the group and passes each
 * datagram to the virtual OnDatagram through OnReceive. Stop clears the running flag, wakes both
 * threads and joins them; SetInterface is Stop then Start. Log lines and unclaimed datagrams go to
 * one logger.
 */
#include "setupwiz/device/mcbaseserver.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSemaphore>
#include <QThread>
#include <QUdpSocket>
#include <condition_variable>
#include <deque>

#include "setupwiz/device/mcantclient.h"
#include "setupwiz/device/mcsexception.h"

namespace setupwiz {

namespace {

// How long Start waits for a thread to set up its socket.
const int s_iSetupWaitMs = 5000;

// The interface that carries an address; invalid when none does.
QNetworkInterface InterfaceWithAddress(const QHostAddress &address)
{
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip() == address)
                return iface;
        }
    }
    return QNetworkInterface();
}

QByteArray ErrorText(const QUdpSocket &socket)
{
    return socket.errorString().toLocal8Bit();
}

} // namespace

QByteArray FormatEndpoint(quint32 uAddress, quint16 uPort)
{
    return QByteArray::number((uAddress >> 24) & 0xFF) + '.' + QByteArray::number((uAddress >> 16) & 0xFF) + '.'
        + QByteArray::number((uAddress >> 8) & 0xFF) + '.' + QByteArray::number(uAddress & 0xFF) + ':'
        + QByteArray::number(uPort);
}

// Sends the queued texts to the group, one datagram each.
class CMcSendThread : public QThread
{
public:
    CMcSendThread(CMcBaseServer &server, const QByteArray &sInterface, std::shared_ptr<QSemaphore> pReady)
        : m_server(server), m_sInterface(sInterface), m_pReady(std::move(pReady))
    {
    }

    bool IsAlive() const { return m_bAlive.load(); }

    void Post(const QByteArray &sText)
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.push_back(sText);
        m_wake.notify_one();
    }

    void Wake()
    {
        // Notifying under the queue lock means a thread between its IsRunning check and its sleep
        // still gets the wake-up after Stop.
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_wake.notify_one();
    }

protected:
    void run() override
    {
        // The socket is made here on the thread itself, so it belongs to this thread. The
        // semaphore is released on failure too, so Start's wait does not run to its limit.
        m_bAlive = Setup();
        m_pReady->release();
        if (!m_bAlive)
            return;
        const QHostAddress group(QString::fromLatin1(m_server.GetGroup()));
        const quint16 uPort = static_cast<quint16>(m_server.GetPort());
        for (;;) {
            QByteArray sText;
            {
                std::unique_lock<std::mutex> lock(m_queueLock);
                // The running flag is checked before the queue, so texts still queued when Stop
                // comes are not sent.
                m_wake.wait(lock, [this] { return !m_queue.empty() || !m_server.IsRunning(); });
                if (!m_server.IsRunning())
                    break;
                sText = m_queue.front();
                m_queue.pop_front();
            }
            if (m_socket->writeDatagram(sText, group, uPort) != sText.size())
                m_server.LogError("Send thread send(to) failed, to multicast address", ErrorText(*m_socket));
        }
        m_bAlive = false;
        m_socket->close();
        m_socket.reset();
        // Cleared on the way out, so replies addressed to the old socket stop matching.
        m_server.SetLocalEndpoint(QByteArray());
        m_server.Log("Send thread stopped.");
    }

private:
    bool Setup()
    {
        m_socket = std::make_unique<QUdpSocket>();
        const QHostAddress local = m_sInterface.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4)
                                                          : QHostAddress(QString::fromLatin1(m_sInterface));
        // Port 0 lets the system pick the port; with an empty interface the socket binds to every
        // IPv4 address.
        if (!m_socket->bind(local, 0)) {
            m_server.LogError("Send thread binding socket failed", ErrorText(*m_socket));
            m_socket.reset();
            return false;
        }
        if (!m_sInterface.isEmpty()) {
            const QNetworkInterface iface = InterfaceWithAddress(local);
            if (iface.isValid())
                m_socket->setMulticastInterface(iface);
            // A missing interface, or a setting that did not take, is only logged; sending goes
            // on.
            if (!iface.isValid() || m_socket->multicastInterface().index() != iface.index())
                m_server.LogError("Send thread setsockopt(IP_MULTICAST_IF) failed, continue", ErrorText(*m_socket));
        }
        // With the wildcard bind the published address part is 0.0.0.0.
        const QByteArray sEndpoint = FormatEndpoint(m_socket->localAddress().toIPv4Address(), m_socket->localPort());
        m_server.SetLocalEndpoint(sEndpoint);
        m_server.Log("Send thread local address: " + sEndpoint);
        return true;
    }

    CMcBaseServer &m_server;
    const QByteArray m_sInterface;
    std::shared_ptr<QSemaphore> m_pReady;
    std::unique_ptr<QUdpSocket> m_socket;
    std::atomic<bool> m_bAlive{false};
    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
};

// Waits for datagrams in an event loop, so that Stop ends the wait at once.
class CMcReceiveThread : public QThread
{
public:
    CMcReceiveThread(CMcBaseServer &server, const QByteArray &sInterface, std::shared_ptr<QSemaphore> pReady)
        : m_server(server), m_sInterface(sInterface), m_pReady(std::move(pReady))
    {
    }

protected:
    void run() override
    {
        QUdpSocket socket;
        const bool bListening = Setup(socket);
        m_pReady->release();
        if (!bListening)
            return;
        // With no context object the lambda runs on the thread that emits readyRead, which is this
        // one inside exec().
        QObject::connect(&socket, &QUdpSocket::readyRead, [this, &socket] { ReadAll(socket); });
        // A Stop that ran during setup leaves the flag false, and the event loop is then skipped.
        if (m_server.IsRunning())
            exec();
        socket.close();
        m_server.Log("Receive thread stopped.");
    }

private:
    bool Setup(QUdpSocket &socket)
    {
        // Bound to the wildcard: a socket bound to an interface's address
        // receives no multicast on Linux. The group is joined on the one
        // interface, and the arrival interface of each datagram is checked.
        if (!socket.bind(QHostAddress::AnyIPv4, static_cast<quint16>(m_server.GetPort()),
                         QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            m_server.LogError("Receive thread binding socket failed", ErrorText(socket));
            return false;
        }
        const QHostAddress group(QString::fromLatin1(m_server.GetGroup()));
        bool bJoined = false;
        // With no interface the group is joined on the system's choice; otherwise only on the
        // interface carrying the given address, and not at all if none carries it.
        if (m_sInterface.isEmpty()) {
            bJoined = socket.joinMulticastGroup(group);
        } else {
            m_iface = InterfaceWithAddress(QHostAddress(QString::fromLatin1(m_sInterface)));
            bJoined = m_iface.isValid() && socket.joinMulticastGroup(group, m_iface);
        }
        if (!bJoined) {
            m_server.LogError("Receive thread setsockopt(IP_ADD_MEMBERSHIP) failed", ErrorText(socket));
            socket.close();
            return false;
        }
        QByteArray sLine = "Receive thread listening ";
        if (!m_sInterface.isEmpty())
            sLine += "on interface " + m_sInterface;
        m_server.Log(sLine);
        return true;
    }

    void ReadAll(QUdpSocket &socket)
    {
        while (socket.hasPendingDatagrams() && m_server.IsRunning()) {
            const QNetworkDatagram datagram = socket.receiveDatagram(CMcBaseServer::s_iReceiveBufferSize);
            if (!datagram.isValid()) {
                // Wait for the next readyRead rather than spin on the error.
                m_server.LogError("Receive thread recvfrom failed", ErrorText(socket));
                break;
            }
            if (datagram.data().isEmpty())
                continue;
            // The shared wildcard port can also deliver group datagrams that came in on other
            // interfaces; those are dropped. Index 0, arrival interface unknown, is let through.
            if (m_iface.isValid() && datagram.interfaceIndex() != 0
                && datagram.interfaceIndex() != static_cast<uint>(m_iface.index()))
                continue;
            const QByteArray sSender = FormatEndpoint(datagram.senderAddress().toIPv4Address(),
                                                      static_cast<quint16>(datagram.senderPort()));
            const QByteArray sData = datagram.data();
            // The text ends at the first zero byte: "AB\0CD" is passed on as "AB".
            m_server.OnReceive(sData.left(qstrnlen(sData.constData(), sData.size())), sSender);
        }
    }

    CMcBaseServer &m_server;
    const QByteArray m_sInterface;
    std::shared_ptr<QSemaphore> m_pReady;
    QNetworkInterface m_iface;
};

CMcBaseServer::CMcBaseServer(const QByteArray &sGroup, int iPort)
    : m_sGroup(sGroup), m_iPort(iPort)
{
}

CMcBaseServer::~CMcBaseServer()
{
    Stop();
}

void CMcBaseServer::SetInterface(const QByteArray &sAddress)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_stateLock);
        m_sInterfaceAddress = sAddress;
    }
    Stop();
    Start();
}

QByteArray CMcBaseServer::GetInterface() const
{
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    return m_sInterfaceAddress;
}

void CMcBaseServer::Start()
{
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    // Start while threads exist does nothing, which is why SetInterface stops first.
    if (m_pSendThread || m_pReceiveThread)
        return;
    m_bRunning = true;
    auto pReady = std::make_shared<QSemaphore>();
    m_pSendThread = std::make_unique<CMcSendThread>(*this, m_sInterfaceAddress, pReady);
    m_pSendThread->start();
    m_pReceiveThread = std::make_unique<CMcReceiveThread>(*this, m_sInterfaceAddress, pReady);
    m_pReceiveThread->start();
    // Each thread releases the shared semaphore once after its setup; this waits for both, at most
    // s_iSetupWaitMs, so send, which checks IsAlive, normally finds the send thread's setup done.
    pReady->tryAcquire(2, s_iSetupWaitMs);
}

void CMcBaseServer::Stop()
{
    std::unique_ptr<CMcSendThread> pSend;
    std::unique_ptr<CMcReceiveThread> pReceive;
    {
        std::lock_guard<std::recursive_mutex> lock(m_stateLock);
        m_bRunning = false;
        // The threads are moved out under the lock, so send sees no send thread from here on and a
        // second Stop finds nothing to join; the joins run after the lock is released.
        pSend = std::move(m_pSendThread);
        pReceive = std::move(m_pReceiveThread);
        // Wake lets the send thread see the cleared flag; quit ends the receive thread's event
        // loop.
        if (pSend)
            pSend->Wake();
        if (pReceive)
            pReceive->quit();
    }
    if (pSend)
        pSend->wait();
    if (pReceive)
        pReceive->wait();
}

void CMcBaseServer::send(const QByteArray &sText)
{
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    if (!m_pSendThread || !m_pSendThread->IsAlive())
        return;
    if (sText.size() > s_iMaxDatagramLength)
        throw CMcsException(CMcsException::DatagramTooLong);
    m_pSendThread->Post(sText);
}

// The base handling passes every datagram to the logger as a foreign one; CMcANTServer overrides
// this and falls back here.
void CMcBaseServer::OnDatagram(const QByteArray &sText, const QByteArray &sSender)
{
    std::lock_guard<std::recursive_mutex> lock(m_loggerLock);
    if (m_pLogger)
        m_pLogger->OnOtherDatagram(sText, sSender);
}

void CMcBaseServer::OnReceive(const QByteArray &sText, const QByteArray &sSender)
{
    OnDatagram(sText, sSender);
}

void CMcBaseServer::SetLogger(CMcANTClient *pLogger)
{
    std::lock_guard<std::recursive_mutex> lock(m_loggerLock);
    // Log calls the logger under this lock, so once SetLogger(nullptr) returns no call reaches the
    // old logger.
    m_pLogger = pLogger;
}

void CMcBaseServer::Log(const QByteArray &sText)
{
    std::lock_guard<std::recursive_mutex> lock(m_loggerLock);
    if (m_pLogger)
        m_pLogger->OnLog(sText);
}

void CMcBaseServer::LogError(const QByteArray &sText, const QByteArray &sError)
{
    Log(sText + " (error: " + sError + ")");
}

QByteArray CMcBaseServer::GetLocalEndpoint() const
{
    std::lock_guard<std::mutex> lock(m_endpointLock);
    return m_sLocalEndpoint;
}

void CMcBaseServer::SetLocalEndpoint(const QByteArray &sEndpoint)
{
    std::lock_guard<std::mutex> lock(m_endpointLock);
    // Set by the send thread after it binds and cleared when it ends; CMcANTServer compares each
    // reply's target against it.
    m_sLocalEndpoint = sEndpoint;
}

} // namespace setupwiz
