#pragma once
// One datagram socket with the options the library sets by number.
#include <QHostAddress>

class CUdpSocketDevice
{
public:
    enum Type { Datagram };
    enum Error {
        NoError,
        AlreadyBound,
        Inaccessible,
        NoResources,
        InternalError,
        Bug,
        Impossible,
        NoFiles,
        ConnectionRefused,
        NetworkFailure,
        UnknownError,
    };
    // Option numbers of setSocketOption.
    enum Option { OptBroadcast = 0, OptMulticastInterface = 1, OptAddMembership = 2, OptDropMembership = 3 };

    explicit CUdpSocketDevice(Type type = Datagram);
    // Adopts an open socket (when socket is 0 or more).
    CUdpSocketDevice(int socket, Type type);
    virtual ~CUdpSocketDevice();
    CUdpSocketDevice(const CUdpSocketDevice &) = delete;
    CUdpSocketDevice &operator=(const CUdpSocketDevice &) = delete;

    // Devices alive in this module.
    static int liveCount();

    int socket() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    void close();

    void setBlocking(bool) {} // always non-blocking: read from a notifier
    void setAddressReusable(bool on) { m_reusable = on; }
    bool addressReusable() const { return m_reusable; }

    // Binds to the port on the interface holding the address (see the host
    // IP layer's UDP note); a null or 0 address binds to every interface.
    virtual bool bind(const QHostAddress &address, quint16 port);
    virtual void setBroadcast(bool on);
    virtual void setMulticastInterface(const QHostAddress &address);
    virtual void joinGroup(const QHostAddress &group);
    virtual void leaveGroup(const QHostAddress &group);
    bool setSocketOption(int which, const void *value, int length);

    // One datagram; -1 when none could be read (see error()). A socket bound
    // for one interface address hears the datagrams of every interface on its
    // port: one that belongs to another interface is consumed and gives 0.
    qint64 readDatagram(char *buffer, qint64 size);
    // The local address the last datagram read belongs to.
    QHostAddress arrivalAddress() const { return QHostAddress(m_arrivalAddress); }
    qint64 writeDatagram(const char *data, qint64 length, const QHostAddress &address, quint16 port);

    QHostAddress address() const;
    quint16 port() const;
    QHostAddress peerAddress() const { return m_peerAddress; }
    quint16 peerPort() const { return m_peerPort; }
    Error error() const { return m_error; }
    void resetError() { m_error = NoError; }

private:
    void setErrorFromWsa(long wsa);

    int m_fd = -1;
    bool m_reusable = true;
    quint32 m_multicastInterface = 0;
    quint32 m_bindAddress = 0;
    quint32 m_bindIndex = 0;
    quint32 m_arrivalAddress = 0;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    Error m_error = NoError;
};
