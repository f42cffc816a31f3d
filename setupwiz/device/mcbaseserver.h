#pragma once
// A UDP multicast endpoint on one network interface of the PC, with a send
// thread and a receive thread of its own. The receive socket is bound to the
// wildcard address with address reuse and joins the group on the interface
// only; datagrams that arrive on other interfaces are not this endpoint's.
#include <QByteArray>
#include <atomic>
#include <memory>
#include <mutex>

namespace setupwiz {

class CMcANTClient;
class CMcSendThread;
class CMcReceiveThread;

class CMcBaseServer
{
public:
    // Largest request text that goes on the wire.
    static const int s_iMaxDatagramLength = 1470;
    // Receive buffer: longer datagrams are cut.
    static const int s_iReceiveBufferSize = 1600;

    CMcBaseServer(const QByteArray &sGroup, int iPort);
    virtual ~CMcBaseServer();

    CMcBaseServer(const CMcBaseServer &) = delete;
    CMcBaseServer &operator=(const CMcBaseServer &) = delete;

    // Queues a text for the send thread. Throws CMcsException 100 for a text
    // over 1470 characters; without a send thread the text is dropped.
    virtual void send(const QByteArray &sText);
    // Starts both threads; returns once both have set up their sockets (or
    // given up, which they log).
    virtual void Start();
    // Stops both threads; a waiting receive is woken at once.
    virtual void Stop();
    // A datagram that the endpoint does not handle itself: to the logger.
    virtual void OnDatagram(const QByteArray &sText, const QByteArray &sSender);

    // Binds both sockets anew on the interface with this dotted address
    // (empty: any interface) and (re)starts the threads.
    void SetInterface(const QByteArray &sAddress);
    QByteArray GetInterface() const;

    void SetLogger(CMcANTClient *pLogger);
    void Log(const QByteArray &sText);
    void LogError(const QByteArray &sText, const QByteArray &sError);

    // "a.b.c.d:port" of the send socket as the system bound it; empty while
    // the send thread is not running.
    QByteArray GetLocalEndpoint() const;
    QByteArray GetGroup() const { return m_sGroup; }
    int GetPort() const { return m_iPort; }
    bool IsRunning() const { return m_bRunning.load(); }

private:
    friend class CMcSendThread;
    friend class CMcReceiveThread;

    void OnReceive(const QByteArray &sText, const QByteArray &sSender);
    void SetLocalEndpoint(const QByteArray &sEndpoint);

    mutable std::recursive_mutex m_stateLock;
    std::recursive_mutex m_loggerLock;
    std::unique_ptr<CMcReceiveThread> m_pReceiveThread;
    std::unique_ptr<CMcSendThread> m_pSendThread;
    CMcANTClient *m_pLogger = nullptr;
    const QByteArray m_sGroup;
    const int m_iPort;
    std::atomic<bool> m_bRunning{false};
    mutable std::mutex m_endpointLock;
    QByteArray m_sLocalEndpoint;
    QByteArray m_sInterfaceAddress;
};

// "a.b.c.d:port" for an IPv4 address in host order and a port.
QByteArray FormatEndpoint(quint32 uAddress, quint16 uPort);

} // namespace setupwiz
