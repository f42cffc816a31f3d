#include "setupwiz/hostnet/ping.h"

#include <chrono>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "platform/ip/ip.h"

namespace setupwiz {

namespace {

bool Resolve(const std::string &host, DWORD &address)
{
    in_addr dotted{};
    if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        address = dotted.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

} // namespace

bool PingHost(const std::string &host, CPingResult &result, int timeToLive, int timeoutMs, int dataSize)
{
    result = CPingResult();
    DWORD destination = 0;
    if (dataSize < 0 || !Resolve(host, destination)) {
        result.status = DWORD(ERROR_INVALID_PARAMETER);
        return false;
    }
    IP_OPTION_INFORMATION options;
    options.Ttl = static_cast<BYTE>(timeToLive);
    const std::string data(static_cast<std::size_t>(dataSize), 'E');
    const auto start = std::chrono::steady_clock::now();
    const ICMP_ECHO_REPLY reply = IcmpSendEcho(destination, data, options, DWORD(timeoutMs));
    if (!reply.Probed) {
        result.status = DWORD(reply.Error);
        return false;
    }
    if (reply.Status != IP_SUCCESS) {
        result.status = reply.Status;
        return false;
    }
    if (reply.Data != data) {
        result.status = DWORD(ERROR_UNEXP_NET_ERR);
        return false;
    }
    result.address = reply.Address;
    result.roundTripMs = DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
    return true;
}

bool IsHostReachable(const std::string &host, int timeoutMs)
{
    CPingResult result;
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (PingHost(host, result, 1, 50, 32))
            return true;
    }
    return false;
}

} // namespace setupwiz
