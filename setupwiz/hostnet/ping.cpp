/*
 * Sends ICMP echoes through IcmpSendEcho. PingHost resolves the host to one IPv4 address, sends
 * one echo and checks the reply. IsHostReachable repeats short echoes with time to live 1 until
 * one succeeds or the steps reach the time-out. Every failure goes through Failed, which stores
 * the status in the result and as the thread's last error.
 */
#include "setupwiz/hostnet/ping.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QtEndian>
#include <chrono>

#include "platform/ip/ip.h"
#include "platform/win32/win32.h"

namespace setupwiz {

namespace {

// A dotted address, or a name's first IPv4 address; network order.
bool Resolve(const std::string &host, DWORD &address)
{
    const QString text = QString::fromStdString(host);
    QHostAddress parsed;
    // A name lookup runs only when the text is not an address. Empty text skips the lookup and
    // then fails the IPv4 check below. Only the first IPv4 result is taken, and IPv6 results are
    // passed over.
    if (!parsed.setAddress(text) && !text.isEmpty()) {
        for (const QHostAddress &candidate : QHostInfo::fromName(text).addresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                parsed = candidate;
                break;
            }
        }
    }
    if (parsed.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    // QHostAddress gives host order; qToBigEndian turns it into the network order that the echo
    // call and CPingResult use.
    address = qToBigEndian(parsed.toIPv4Address());
    return true;
}

} // namespace

namespace {

bool Failed(CPingResult &result, DWORD status)
{
    result.status = status;
    SetLastError(status);
    return false;
}

} // namespace

bool PingHost(const std::string &host, CPingResult &result, int timeToLive, int timeoutMs, int dataSize)
{
    // Resetting first means a failure leaves no values from an earlier call, only the status that
    // Failed sets.
    result = CPingResult();
    DWORD destination = 0;
    if (dataSize < 0 || !Resolve(host, destination))
        return Failed(result, DWORD(ERROR_INVALID_PARAMETER));
    IP_OPTION_INFORMATION options;
    options.Ttl = static_cast<BYTE>(timeToLive);
    const std::string data(static_cast<std::size_t>(dataSize), 'E');
    const auto start = std::chrono::steady_clock::now();
    const ICMP_ECHO_REPLY reply = IcmpSendEcho(destination, data, options, DWORD(timeoutMs));
    // A send that was not made reports its own error. A send that was made but has a non-success
    // status reports that status instead.
    if (!reply.Probed)
        return Failed(result, DWORD(reply.Error));
    if (reply.Status != IP_SUCCESS)
        return Failed(result, reply.Status);
    // A reply whose payload differs from the data that was sent is also a failure.
    if (reply.Data != data)
        return Failed(result, DWORD(ERROR_UNEXP_NET_ERR));
    result.address = reply.Address;
    // The round trip is measured around the call on the steady clock; no time from the reply is
    // used.
    result.roundTripMs = DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
    return true;
}

bool IsHostReachable(const std::string &host, int timeoutMs)
{
    CPingResult result;
    // The number of echoes is timeoutMs/50 rounded up: 120 ms gives echoes at steps 0, 50 and 100,
    // three in all. A time-out of zero or less sends none and returns false. The count goes by
    // steps, not by elapsed time.
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (PingHost(host, result, 1, 50, 32))
            return true;
    }
    return false;
}

} // namespace setupwiz
