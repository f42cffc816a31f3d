// UDP sockets on the wildcard address that report where each datagram went (see ip.h).
#include "platform/ip/ip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Maps an errno value to the WinSock code callers expect. Several errnos share one code (EACCES
// and EPERM, EBADF and ENOTSOCK, ECONNREFUSED and ECONNRESET, ENOBUFS and ENOMEM), and any errno
// not listed becomes WSAEINVAL.
LONG wsaError(int e)
{
    switch (e) {
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so a non-blocking socket with nothing
    // queued reports WSAEWOULDBLOCK.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNREFUSED:
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

// Turns a 0-or-minus-one system call result into 0 or a WinSock code; errno is read here, so this
// must run straight after the call it judges.
LONG result(int rc)
{
    return rc == 0 ? 0 : wsaError(errno);
}

// The device that holds a local address, empty when none does.
std::string deviceOf(DWORD hostOrderAddress)
{
    std::string name;
    ifaddrs *list = nullptr;
    // A failed interface listing gives the same empty name as an address that no interface holds.
    if (::getifaddrs(&list) != 0)
        return name;
    // Only IPv4 entries that carry an address are compared, in host order; the first matching
    // interface wins.
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET
            && ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr) == hostOrderAddress) {
            name = i->ifa_name;
            break;
        }
    }
    ::freeifaddrs(list);
    return name;
}

// Host order in, network order out: 0xC0A80105 becomes 192.168.1.5.
in_addr inAddr(DWORD hostOrder)
{
    in_addr a;
    a.s_addr = htonl(hostOrder);
    return a;
}

} // namespace

// Returns -1 on failure and sets *error only when error is non-null. The socket is non-blocking,
// so sends and receives that cannot finish at once fail with WSAEWOULDBLOCK.
int IpUdpOpen(LONG *error)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 && error)
        *error = wsaError(errno);
    return fd;
}

void IpUdpClose(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Always binds the wildcard address on the given port. A non-zero localAddress must belong to some
// interface, and it only selects the multicast sending interface. IP_PKTINFO is switched on so
// that IpUdpRecvFrom can report each datagram's destination and interface. Only the outcome of
// bind is returned; the results of the socket options are not checked.
LONG IpUdpBind(int fd, DWORD localAddress, WORD port, bool reuseAddress)
{
    const int on = reuseAddress ? 1 : 0, on1 = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (localAddress != 0) {
        // An address that no interface holds fails here, before binding, and leaves the socket
        // unbound.
        if (deviceOf(localAddress).empty())
            return WSAEADDRNOTAVAIL;
        in_addr source = inAddr(localAddress);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &source, sizeof source);
    }
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on1, sizeof on1);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    return result(::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
}

DWORD IpInterfaceIndexOf(DWORD localAddress)
{
    const std::string device = deviceOf(localAddress);
    // Zero when no interface holds the address, and also when if_nametoindex cannot resolve the
    // name.
    return device.empty() ? 0 : DWORD(::if_nametoindex(device.c_str()));
}

LONG IpUdpSetBroadcast(int fd, bool on)
{
    const int value = on ? 1 : 0;
    return result(::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value));
}

LONG IpUdpSetMulticastInterface(int fd, DWORD interfaceAddress)
{
    const in_addr a = inAddr(interfaceAddress);
    // interfaceAddress is in host order; 0 gives INADDR_ANY, which leaves the choice of interface
    // to the kernel.
    return result(::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a));
}

LONG IpUdpJoinGroup(int fd, DWORD group, DWORD interfaceAddress)
{
    ip_mreq m{};
    m.imr_multiaddr = inAddr(group);
    m.imr_interface = inAddr(interfaceAddress);
    return result(::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m));
}

LONG IpUdpLeaveGroup(int fd, DWORD group, DWORD interfaceAddress)
{
    ip_mreq m{};
    m.imr_multiaddr = inAddr(group);
    m.imr_interface = inAddr(interfaceAddress);
    return result(::setsockopt(fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof m));
}

// With source 0 no control data is sent, and the kernel picks both the source and the route.
// Otherwise an IP_PKTINFO message sets source as the source address. For a multicast group or the
// limited broadcast, it also pins the interface that holds source. MSG_NOSIGNAL keeps a failed
// send from raising SIGPIPE. Returns the bytes sent, or -1 with *error set.
long IpUdpSendTo(int fd, const void *data, std::size_t length, DWORD address, WORD port, DWORD source,
                 LONG *error)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr = inAddr(address);
    iovec iov{const_cast<void *>(data), length};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (source != 0) {
        const bool groupOrBroadcast = (address >> 28) == 0xE || address == 0xFFFFFFFFu;
        in_pktinfo info{};
        info.ipi_spec_dst = inAddr(source);
        // Index 0, used for unicast or when no interface holds source, leaves the interface to
        // routing.
        info.ipi_ifindex = groupOrBroadcast ? int(IpInterfaceIndexOf(source)) : 0;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof info);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0 && error)
        *error = wsaError(errno);
    return long(n);
}

// Retries on EINTR; any other failure returns -1 with *error set, which is WSAEWOULDBLOCK when
// nothing is queued. The sender's address and port come back in host order. destination and
// ifIndex come from the IP_PKTINFO control message and are 0 when none arrived, as on a socket
// that IpUdpBind did not set up. Every output pointer may be null.
long IpUdpRecvFrom(int fd, void *buffer, std::size_t size, DWORD *from, WORD *fromPort, DWORD *destination,
                   DWORD *ifIndex, LONG *error)
{
    sockaddr_in sa{};
    iovec iov{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &sa;
    msg.msg_namelen = sizeof sa;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    // The kernel rewrites msg_controllen to the length it filled, and that length bounds the CMSG
    // walk below.
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(fd, &msg, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (error)
            *error = wsaError(errno);
        return -1;
    }
    if (from)
        *from = ntohl(sa.sin_addr.s_addr);
    if (fromPort)
        *fromPort = ntohs(sa.sin_port);
    DWORD dest = 0, index = 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            dest = ntohl(info.ipi_addr.s_addr);
            index = DWORD(info.ipi_ifindex);
        }
    }
    if (destination)
        *destination = dest;
    if (ifIndex)
        *ifIndex = index;
    // A datagram larger than the buffer is cut, as WinSock cuts it.
    return long(n);
}

// After IpUdpBind the address reads 0, the wildcard the socket was bound to; the port is the one
// actually bound, so binding port 0 and then calling this reveals the port the kernel chose.
LONG IpUdpLocalName(int fd, DWORD *address, WORD *port)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return wsaError(errno);
    if (address)
        *address = ntohl(sa.sin_addr.s_addr);
    if (port)
        *port = ntohs(sa.sin_port);
    return 0;
}

// Opens a non-blocking route netlink socket subscribed to link and IPv4 address events. The caller
// polls it, calls IpDrainAddressChange when it is readable and closes it with
// IpCloseAddressChange. On any failure the socket is closed, -1 is returned, and *error is set
// when given.
int NotifyAddrChange(LONG *error)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        if (error)
            *error = wsaError(errno);
        return -1;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        if (error)
            *error = wsaError(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads every queued datagram until recv fails or returns 0, which on this non-blocking socket
// ends the loop once the queue is empty. It reports whether any datagram held an address or link
// add or delete; messages of other types are read and discarded.
bool IpDrainAddressChange(int fd)
{
    bool changed = false;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return changed;
        int len = int(n);
        // One datagram may hold several messages; NLMSG_NEXT counts len down, so the walk stops at
        // the end of the datagram.
        for (nlmsghdr *nh = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(nh, len); nh = NLMSG_NEXT(nh, len)) {
            switch (nh->nlmsg_type) {
            case RTM_NEWADDR:
            case RTM_DELADDR:
            case RTM_NEWLINK:
            case RTM_DELLINK: changed = true; break;
            default: break;
            }
        }
    }
}

void IpCloseAddressChange(int fd)
{
    if (fd >= 0)
        ::close(fd);
}
