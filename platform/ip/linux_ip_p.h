#pragma once
// Private parts of the Linux back-end shared between its files.
#include <string>
#include <vector>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/ip/ip.h"

namespace ip_linux {

// A descriptor closed with its scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// The prefix length of a network-order mask; -1 for one that is not a run of
// ones followed by zeros.
int prefixOf(DWORD maskNet);
std::string dotted(DWORD netOrder);

// Runs one rtnetlink dump and hands every answer of the given type on.
template <typename Handler>
bool netlinkDump(int type, unsigned char family, size_t headerSize, Handler handle)
{
    Fd s(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (s.fd < 0)
        return false;
    timeval tv{1, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    struct {
        nlmsghdr nh;
        rtgenmsg gen;
        char pad[16];
    } req{};
    req.nh.nlmsg_len = NLMSG_LENGTH(headerSize);
    req.nh.nlmsg_type = uint16_t(type);
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.nh.nlmsg_seq = 1;
    req.gen.rtgen_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(s.fd, &req, req.nh.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return false;
    std::vector<char> buf(65536);
    for (;;) {
        const ssize_t n = ::recv(s.fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            return false;
        int len = int(n);
        for (nlmsghdr *nh = reinterpret_cast<nlmsghdr *>(buf.data()); NLMSG_OK(nh, len); nh = NLMSG_NEXT(nh, len)) {
            if (nh->nlmsg_type == NLMSG_DONE)
                return true;
            if (nh->nlmsg_type == NLMSG_ERROR)
                return false;
            if (nh->nlmsg_len >= NLMSG_LENGTH(headerSize))
                handle(nh);
        }
    }
}

struct Address {
    DWORD index = 0;
    DWORD addr = 0; // network order
    unsigned prefix = 0;
    bool permanent = true;
};

std::vector<Address> readAddresses();

DWORD interfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP> &list);
DWORD addAddress(DWORD address, DWORD mask, DWORD ifIndex);
DWORD deleteAddress(DWORD address, DWORD mask, DWORD ifIndex);
DWORD addRoute(const MIB_IPFORWARDROW &route);
DWORD deleteRoute(const MIB_IPFORWARDROW &route);
DWORD setDnsServers(DWORD ifIndex, const std::vector<std::string> &servers);
DWORD setDhcp(DWORD ifIndex, bool enabled);
DWORD renew(const IP_ADAPTER_INDEX_MAP &adapter);
DWORD release(const IP_ADAPTER_INDEX_MAP &adapter);
DWORD sendArp(DWORD destination, DWORD source, BYTE *mac, ULONG *length);
IpLinkOwner linkOwner(DWORD ifIndex);

} // namespace ip_linux
