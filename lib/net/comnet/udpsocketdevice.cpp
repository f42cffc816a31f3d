/*
 * Wraps one UDP socket handle of the host IP layer: it opens or adopts the handle, binds it, sets
 * options, moves datagrams and maps WinSock error numbers to the device's Error values. Every
 * option setter goes through setSocketOption, which reads its value as up to two 32-bit words in
 * network byte order. bind records the IPv4 address and its interface index, and readDatagram uses
 * both to decide which local address a datagram belongs to. Each device raises a module-wide live
 * count for as long as it exists.
 */
#include "lib/net/comnet/udpsocketdevice.h"

#include <atomic>
#include <cstring>

#include <QtEndian>

#include "platform/ip/ip.h"

namespace {

// Raised in every constructor and lowered in the destructor, so liveCount() is the number of
// devices not yet destroyed.
std::atomic<int> g_liveDevices{0};

// A failed socket option as the device reports it (WinSock numbers).
CUdpSocketDevice::Error optionError(long wsa)
{
    switch (wsa) {
    case WSAEFAULT:
    case WSAEINVAL:
    case WSAENOPROTOOPT:
        return CUdpSocketDevice::InternalError;
    case WSAEINPROGRESS:
        return CUdpSocketDevice::NoResources;
    case WSAENOTSOCK:
    case WSAENETRESET:
    case WSAENOTCONN:
    case WSANOTINITIALISED:
        return CUdpSocketDevice::Impossible;
    case WSAENETDOWN:
        return CUdpSocketDevice::NetworkFailure;
    default:
        return CUdpSocketDevice::UnknownError;
    }
}

quint32 hostOrder(const QHostAddress &a)
{
    // Anything other than IPv4 gives 0, which bind treats as every interface and the option calls
    // treat as no address.
    return a.protocol() == QAbstractSocket::IPv4Protocol ? a.toIPv4Address() : 0u;
}

} // namespace

CUdpSocketDevice::CUdpSocketDevice(Type type) : CUdpSocketDevice(-1, type) {}

CUdpSocketDevice::CUdpSocketDevice(int socket, Type)
{
    ++g_liveDevices;
    // An adopted handle is owned from now on: close() and the destructor release it.
    if (socket >= 0) {
        m_fd = socket;
    } else {
        LONG error = 0;
        m_fd = IpUdpOpen(&error);
        // On failure m_fd stays negative, so isValid() is false and bind reports Impossible.
        if (m_fd < 0)
            setErrorFromWsa(error);
    }
}

CUdpSocketDevice::~CUdpSocketDevice()
{
    close();
    --g_liveDevices;
}

int CUdpSocketDevice::liveCount()
{
    return g_liveDevices;
}

void CUdpSocketDevice::close()
{
    if (m_fd >= 0)
        IpUdpClose(m_fd);
    // Set to -1 in every case, so a second close() or the later destructor releases nothing twice.
    m_fd = -1;
}

// WinSock errors as the device reports them.
void CUdpSocketDevice::setErrorFromWsa(long wsa)
{
    switch (wsa) {
    case WSAEADDRINUSE: m_error = AlreadyBound; break;
    case WSAEACCES:
    case WSAEADDRNOTAVAIL: m_error = Inaccessible; break;
    case WSAEFAULT:
    case WSAEINVAL:
    case WSAENOPROTOOPT: m_error = InternalError; break;
    case WSAENOBUFS: m_error = NoResources; break;
    case WSAENOTSOCK: m_error = Impossible; break;
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAECONNRESET: m_error = NetworkFailure; break;
    default: m_error = UnknownError; break;
    }
}

bool CUdpSocketDevice::bind(const QHostAddress &address, quint16 port)
{
    if (!isValid()) {
        m_error = Impossible;
        return false;
    }
    // The reuse flag is read at bind time, so setAddressReusable must come before bind.
    const LONG rc = IpUdpBind(m_fd, hostOrder(address), port, m_reusable);
    if (rc != 0) {
        setErrorFromWsa(rc);
        return false;
    }
    m_bindAddress = hostOrder(address);
    // Bound to every interface, the index stays 0 and readDatagram keeps each datagram without
    // filtering.
    m_bindIndex = m_bindAddress ? IpInterfaceIndexOf(m_bindAddress) : 0;
    return true;
}

void CUdpSocketDevice::setBroadcast(bool on)
{
    const quint32 value = on ? 1u : 0u; // the option is on modulo 256
    setSocketOption(OptBroadcast, &value, 4);
}

void CUdpSocketDevice::setMulticastInterface(const QHostAddress &address)
{
    // Stored big-endian so that setSocketOption can read it back like any other option buffer.
    const quint32 value = qToBigEndian(hostOrder(address));
    setSocketOption(OptMulticastInterface, &value, 4);
}

void CUdpSocketDevice::joinGroup(const QHostAddress &group)
{
    // The interface word is the one set by setMulticastInterface, or 0 when that was never called.
    const quint32 value[2] = {qToBigEndian(hostOrder(group)), qToBigEndian(m_multicastInterface)};
    setSocketOption(OptAddMembership, value, 8);
}

void CUdpSocketDevice::leaveGroup(const QHostAddress &group)
{
    const quint32 value[2] = {qToBigEndian(hostOrder(group)), qToBigEndian(m_multicastInterface)};
    setSocketOption(OptDropMembership, value, 8);
}

bool CUdpSocketDevice::setSocketOption(int which, const void *value, int length)
{
    if (!isValid() || !value)
        return false;
    quint32 words[2] = {0, 0};
    // Length is clamped to 0..8 bytes, and any words not covered stay 0.
    std::memcpy(words, value, size_t(qBound(0, length, 8)));
    LONG rc = 0;
    switch (which) {
    case OptBroadcast:
        rc = IpUdpSetBroadcast(m_fd, (words[0] & 0xFF) != 0);
        break;
    case OptMulticastInterface:
        m_multicastInterface = qFromBigEndian(words[0]);
        rc = IpUdpSetMulticastInterface(m_fd, m_multicastInterface);
        break;
    case OptAddMembership:
        rc = IpUdpJoinGroup(m_fd, qFromBigEndian(words[0]), qFromBigEndian(words[1]));
        break;
    case OptDropMembership:
        rc = IpUdpLeaveGroup(m_fd, qFromBigEndian(words[0]), qFromBigEndian(words[1]));
        break;
    default:
        return false;
    }
    // Only the first failure is kept until resetError(), so a later option error cannot hide the
    // first one.
    if (rc != 0 && m_error == NoError)
        m_error = optionError(rc);
    return rc == 0;
}

qint64 CUdpSocketDevice::readDatagram(char *buffer, qint64 size)
{
    DWORD from = 0, destination = 0, index = 0;
    WORD fromPort = 0;
    LONG error = 0;
    // A negative size is passed on as 0.
    long n = IpUdpRecvFrom(m_fd, buffer, size_t(qMax<qint64>(size, 0)), &from, &fromPort, &destination, &index, &error);
    if (n < 0) {
        // WSAEWOULDBLOCK only means nothing is waiting, so it returns -1 without changing error().
        if (error != WSAEWOULDBLOCK)
            setErrorFromWsa(error);
        return -1;
    }
    m_peerAddress = QHostAddress(quint32(from));
    m_peerPort = fromPort;
    // The byte count never goes beyond the caller's buffer.
    n = qMin<long>(n, long(size));
    if (m_bindAddress == 0) {
        m_arrivalAddress = destination;
        return n;
    }
    const bool groupOrBroadcast = (destination >> 28) == 0xE || destination == 0xFFFFFFFFu;
    if (!groupOrBroadcast && destination == m_bindAddress) {
        m_arrivalAddress = m_bindAddress;
    } else if (!groupOrBroadcast && IpInterfaceIndexOf(destination) != 0) {
        // Unicast for another local address (this host's own traffic comes in
        // on the loopback interface): it belongs to that address.
        m_arrivalAddress = destination;
    } else if (index == m_bindIndex) {
        // Example: a device bound to an address on interface 3 keeps a multicast datagram that
        // arrived on interface 3, but one that arrived on interface 4 is consumed and returns 0.
        m_arrivalAddress = m_bindAddress;
    } else {
        return 0; // the socket of the interface it came in on reports it
    }
    return n;
}

qint64 CUdpSocketDevice::writeDatagram(const char *data, qint64 length, const QHostAddress &address, quint16 port)
{
    LONG error = 0;
    // The bound address is passed as the source, so replies come back to the address the socket
    // was bound for.
    const long n = IpUdpSendTo(m_fd, data, size_t(qMax<qint64>(length, 0)), hostOrder(address), port, m_bindAddress,
                               &error);
    if (n < 0)
        setErrorFromWsa(error);
    return n;
}

QHostAddress CUdpSocketDevice::address() const
{
    DWORD a = 0;
    if (!isValid() || IpUdpLocalName(m_fd, &a, nullptr) != 0)
        return QHostAddress(quint32(0));
    return QHostAddress(quint32(a));
}

quint16 CUdpSocketDevice::port() const
{
    WORD p = 0;
    if (!isValid() || IpUdpLocalName(m_fd, nullptr, &p) != 0)
        return 0;
    return p;
}
