// Linux back-end, write side for links nothing manages: rtnetlink for
// addresses and routes, the resolver file for DNS servers, Debian's
// dhclient for DHCP (its own lease and pid files per interface), the
// neighbour table for ARP. Every wait is bounded.
#include "platform/ip/linux_ip_p.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ip_linux {

namespace {

// Bounds on external commands and polling: a DHCP request is cut off at 30 s, a release at 15 s
// and an ARP resolution at 1 s.
constexpr int kDhcpWaitMs = 30000;     // dhclient -1 gives up after 60 s of its own
constexpr int kReleaseWaitMs = 15000;
constexpr int kArpWaitMs = 1000;
// setDnsServers and linkOwner resolve a symbolic link from this path before writing.
const char *const kResolvConf = "/etc/resolv.conf";

// Also maps the negated error carried by a netlink acknowledgement. 0 is success, and any unlisted
// value becomes ERROR_GEN_FAILURE.
DWORD errnoToWin32(int e)
{
    switch (e) {
    case 0: return ERROR_SUCCESS;
    case EPERM:
    case EACCES: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENODEV:
    case EINVAL:
    case ESRCH:
    case EADDRNOTAVAIL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
    }
}

// Index 0 or an unknown index gives an empty string, which callers treat as an invalid link.
std::string linkName(DWORD ifIndex)
{
    char name[IF_NAMESIZE + 1] = {};
    if (ifIndex == 0 || !::if_indextoname(ifIndex, name))
        return std::string();
    return name;
}

// One netlink request: the header, then either an address or a route header in the same place,
// then 256 bytes for the attributes that addAttr appends.
struct Request {
    nlmsghdr nh;
    union {
        ifaddrmsg ifa;
        rtmsg rt;
    };
    char attrs[256];
};

// Appends at the aligned end of the message and grows nlmsg_len. After a 24-byte address request,
// a 4-byte IFA_LOCAL takes RTA_LENGTH(4) = 8 bytes, bringing the length to 32. Callers add at most
// four such attributes.
void addAttr(Request &r, unsigned short type, const void *data, size_t len)
{
    rtattr *rta = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&r) + NLMSG_ALIGN(r.nh.nlmsg_len));
    rta->rta_type = type;
    rta->rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
    std::memcpy(RTA_DATA(rta), data, len);
    r.nh.nlmsg_len = NLMSG_ALIGN(r.nh.nlmsg_len) + RTA_ALIGN(rta->rta_len);
}

// Sends one change and answers the kernel's acknowledgement.
DWORD transact(Request &r)
{
    Fd s(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (s.fd < 0)
        return errnoToWin32(errno);
    // Without this bound a lost acknowledgement would block recv forever. On expiry recv fails and
    // the call returns ERROR_GEN_FAILURE.
    timeval tv{2, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Flags set by the caller, such as NLM_F_CREATE | NLM_F_EXCL, are kept. NLM_F_ACK makes the
    // kernel answer with an NLMSG_ERROR message carrying 0 on success or a negative errno, and any
    // other message is skipped.
    r.nh.nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
    r.nh.nlmsg_seq = 1;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(s.fd, &r, r.nh.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return errnoToWin32(errno);
    char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
        if (n <= 0)
            return ERROR_GEN_FAILURE;
        int len = int(n);
        for (nlmsghdr *nh = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(nh, len); nh = NLMSG_NEXT(nh, len)) {
            if (nh->nlmsg_type == NLMSG_ERROR && nh->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                const nlmsgerr *e = static_cast<const nlmsgerr *>(NLMSG_DATA(nh));
                // The kernel sends a negative errno, so negating it gives, for example, EEXIST for
                // an existing address, which becomes ERROR_ALREADY_EXISTS.
                return errnoToWin32(-e->error);
            }
        }
    }
}

DWORD changeAddress(int type, unsigned short flags, DWORD address, DWORD mask, DWORD ifIndex)
{
    // The mask must be a contiguous run of ones, and a zero address or index is refused before
    // anything is sent.
    const int prefix = prefixOf(mask);
    if (prefix < 0 || ifIndex == 0 || address == 0)
        return ERROR_INVALID_PARAMETER;
    Request r{};
    r.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    r.nh.nlmsg_type = static_cast<unsigned short>(type);
    r.nh.nlmsg_flags = flags;
    r.ifa.ifa_family = AF_INET;
    r.ifa.ifa_prefixlen = static_cast<unsigned char>(prefix);
    r.ifa.ifa_index = ifIndex;
    addAttr(r, IFA_LOCAL, &address, 4);
    // On a link that is not point-to-point, the local and prefix addresses are the same, so both
    // attributes carry the address.
    addAttr(r, IFA_ADDRESS, &address, 4);
    if (prefix < 31) {
        const DWORD broadcast = address | ~mask;
        addAttr(r, IFA_BROADCAST, &broadcast, 4);
    }
    return transact(r);
}

DWORD changeRoute(int type, unsigned short flags, const MIB_IPFORWARDROW &route)
{
    const int prefix = prefixOf(route.dwForwardMask);
    if (prefix < 0 || route.dwForwardIfIndex == 0)
        return ERROR_INVALID_PARAMETER;
    Request r{};
    r.nh.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    r.nh.nlmsg_type = static_cast<unsigned short>(type);
    r.nh.nlmsg_flags = flags;
    r.rt.rtm_family = AF_INET;
    r.rt.rtm_dst_len = static_cast<unsigned char>(prefix);
    // Routes go to the main table with RTPROT_BOOT, the protocol that ip route also uses by
    // default.
    r.rt.rtm_table = RT_TABLE_MAIN;
    r.rt.rtm_protocol = RTPROT_BOOT;
    r.rt.rtm_type = RTN_UNICAST;
    // On a delete, RT_SCOPE_NOWHERE lets the kernel match a route of any scope. An added route
    // with a gateway gets universe scope; one without a gateway is on the link.
    if (type == RTM_DELROUTE)
        r.rt.rtm_scope = RT_SCOPE_NOWHERE;
    else
        r.rt.rtm_scope = route.dwForwardNextHop ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
    if (prefix > 0) {
        const DWORD dest = route.dwForwardDest & route.dwForwardMask;
        addAttr(r, RTA_DST, &dest, 4);
    }
    if (route.dwForwardNextHop)
        addAttr(r, RTA_GATEWAY, &route.dwForwardNextHop, 4);
    const uint32_t oif = route.dwForwardIfIndex;
    addAttr(r, RTA_OIF, &oif, 4);
    // A metric of 0 sends no priority, leaving the kernel's default.
    if (route.dwForwardMetric1) {
        const uint32_t metric = route.dwForwardMetric1;
        addAttr(r, RTA_PRIORITY, &metric, 4);
    }
    return transact(r);
}

// Returns the first executable found in this fixed order. An empty result makes run return -1,
// since nothing can start.
std::string findProgram(const char *name)
{
    for (const char *dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::string();
}

// Runs a program with an argument list (no shell), stdin from a file or
// /dev/null. Its exit code, -1 when it could not run, -2 when it did not
// end within the bound (it is killed).
int run(const std::vector<std::string> &args, int timeoutMs, const std::string &input = std::string())
{
    if (args.empty() || args[0].empty())
        return -1;
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // argv is built before fork, so the child only redirects and calls execv.
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        // Output and errors go to /dev/null. A failed execv exits with 127, which callers see as
        // an ordinary failure code.
        if (in >= 0)
            ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // The child is polled every 20 ms without blocking so the deadline can be checked. A child
        // ended by a signal gives -1.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // A waitpid failure other than an interrupt gives -1.
        if (done < 0 && errno != EINTR)
            return -1;
        // SIGKILL followed by a blocking waitpid reaps the child, so no zombie remains.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

DWORD exitToWin32(int code)
{
    // 0 is success, -2 (the time bound) is a timeout, and every other code, -1 included, is a
    // general failure.
    return code == 0 ? ERROR_SUCCESS : code == -2 ? ERROR_TIMEOUT : ERROR_GEN_FAILURE;
}

// dhclient for one interface with Debian's per-interface pid and lease files.
int dhclient(const std::string &ifName, const char *mode, int timeoutMs)
{
    // For "eth0" with mode "-1" this runs: dhclient -4 -1 -pf /run/dhclient.eth0.pid -lf
    // /var/lib/dhcp/dhclient.eth0.leases eth0. A null mode adds no option.
    std::vector<std::string> args = {findProgram("dhclient"), "-4"};
    if (mode)
        args.push_back(mode);
    args.insert(args.end(), {"-pf", "/run/dhclient." + ifName + ".pid", "-lf",
                             "/var/lib/dhcp/dhclient." + ifName + ".leases", ifName});
    return run(args, timeoutMs);
}

bool isDottedIpv4(const std::string &text)
{
    in_addr probe{};
    return ::inet_pton(AF_INET, text.c_str(), &probe) == 1;
}

// Where the resolver's file really lies, and whether a resolver service
// owns it (its tool must be used instead).
enum class ResolverKind { File, SystemdResolved, Resolvconf };

ResolverKind resolverKind(std::string &realPath)
{
    // realPath is always set: the plain path for a regular file or on any failure, otherwise the
    // link's target.
    realPath = kResolvConf;
    struct stat st{};
    if (::lstat(kResolvConf, &st) != 0 || !S_ISLNK(st.st_mode))
        return ResolverKind::File;
    char target[PATH_MAX] = {};
    // When the target cannot be resolved fully, for instance because it does not exist, the raw
    // link text is used instead and may be relative. An empty or failed read counts as a plain
    // file.
    if (!::realpath(kResolvConf, target)) {
        const ssize_t n = ::readlink(kResolvConf, target, sizeof target - 1);
        if (n <= 0)
            return ResolverKind::File;
    }
    realPath = target;
    // The kind is decided by substrings of the target path.
    if (realPath.find("/systemd/resolve/") != std::string::npos)
        return ResolverKind::SystemdResolved;
    if (realPath.find("/resolvconf/") != std::string::npos)
        return ResolverKind::Resolvconf;
    return ResolverKind::File;
}

// Replaces the nameserver lines, keeping every other line, through a
// temporary file beside it and a rename.
DWORD rewriteResolverFile(const std::string &path, const std::vector<std::string> &servers)
{
    // A missing file reads as no lines, so the result holds only the nameserver lines.
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
    }
    std::string text;
    bool written = false;
    auto writeServers = [&] {
        for (const std::string &server : servers)
            text += "nameserver " + server + "\n";
        written = true;
    };
    // The new servers take the place of the first nameserver line, and later nameserver lines are
    // dropped. "search lan", "nameserver A", "nameserver B", "options x" becomes "search lan", the
    // new servers, "options x". With no nameserver line they are appended; an empty list removes
    // them all.
    for (const std::string &line : lines) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "nameserver") {
            if (!written)
                writeServers();
            continue;
        }
        text += line + "\n";
    }
    if (!written)
        writeServers();

    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    // The temporary file sits in the same directory, so the rename replaces the file in one step
    // within one file system and it is never seen half written.
    std::string temp = dir + "/.resolv.conf.kestrel-XXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0)
        return errnoToWin32(errno);
    // mkstemp creates the file with mode 0600, so 0644 is set to keep the resolver file readable
    // by all users.
    bool ok = ::fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    // write may write less than asked, so the loop resumes where it stopped. A zero or failed
    // write ends it.
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is saved before close can change it, so a failed write or fsync is reported correctly.
    const int err = errno;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        // A failed rename reports its own errno, and the temporary file is removed in either
        // failure case.
        const int e = ok ? errno : err;
        ::unlink(temp.c_str());
        return errnoToWin32(e);
    }
    return ERROR_SUCCESS;
}

bool hasNetAdmin()
{
    // Reads the effective capability mask, the hex number after "CapEff:". No such line gives
    // false.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
            return caps & (1ull << 12); // CAP_NET_ADMIN
        }
    }
    return false;
}

// An IPv4 neighbour entry with a hardware address, read by one dump.
bool findNeighbour(DWORD destination, BYTE *mac, ULONG *length)
{
    bool found = false;
    netlinkDump(RTM_GETNEIGH, AF_INET, sizeof(ndmsg), [&](nlmsghdr *nh) {
        const ndmsg *nd = static_cast<const ndmsg *>(NLMSG_DATA(nh));
        // Entries still resolving, failed or empty are skipped. Once a match is found, later
        // answers are ignored.
        if (found || nh->nlmsg_type != RTM_NEWNEIGH || nd->ndm_family != AF_INET ||
            (nd->ndm_state & (NUD_INCOMPLETE | NUD_FAILED | NUD_NONE)))
            return;
        DWORD dst = 0;
        const unsigned char *lladdr = nullptr;
        unsigned lllen = 0;
        // Attributes start after the aligned ndmsg, and rlen keeps the walk inside this message.
        int rlen = int(nh->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ndmsg)));
        for (rtattr *rta = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(NLMSG_DATA(nh)) +
                                                      NLMSG_ALIGN(sizeof(ndmsg)));
             RTA_OK(rta, rlen); rta = RTA_NEXT(rta, rlen)) {
            if (rta->rta_type == NDA_DST && RTA_PAYLOAD(rta) >= 4) {
                std::memcpy(&dst, RTA_DATA(rta), 4);
            } else if (rta->rta_type == NDA_LLADDR) {
                lladdr = static_cast<const unsigned char *>(RTA_DATA(rta));
                lllen = unsigned(RTA_PAYLOAD(rta));
            }
        }
        // The hardware address is copied only if it fits MAXLEN_PHYSADDR, so mac must hold that
        // many bytes. *length is written only on a match.
        if (dst == destination && lladdr && lllen > 0 && lllen <= MAXLEN_PHYSADDR) {
            std::memcpy(mac, lladdr, lllen);
            *length = lllen;
            found = true;
        }
    });
    return found;
}

} // namespace

int prefixOf(DWORD maskNet)
{
    const uint32_t mask = ntohl(maskNet);
    int ones = 0;
    while (ones < 32 && (mask & (0x80000000u >> ones)))
        ++ones;
    const uint32_t expected = ones == 0 ? 0 : ones == 32 ? 0xffffffffu : 0xffffffffu << (32 - ones);
    return mask == expected ? ones : -1;
}

DWORD interfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP> &list)
{
    list.clear();
    struct if_nameindex *names = ::if_nameindex();
    if (!names)
        return errnoToWin32(errno);
    // The array ends at an entry with index 0. The loopback is left out by its name "lo", and the
    // array is freed after copying.
    for (struct if_nameindex *i = names; i->if_index != 0; ++i) {
        if (std::strcmp(i->if_name, "lo") != 0)
            list.push_back({i->if_index, i->if_name});
    }
    ::if_freenameindex(names);
    return ERROR_SUCCESS;
}

DWORD addAddress(DWORD address, DWORD mask, DWORD ifIndex)
{
    // NLM_F_EXCL makes an existing address fail with ERROR_ALREADY_EXISTS instead of being
    // replaced.
    return changeAddress(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, address, mask, ifIndex);
}

DWORD deleteAddress(DWORD address, DWORD mask, DWORD ifIndex)
{
    return changeAddress(RTM_DELADDR, 0, address, mask, ifIndex);
}

DWORD addRoute(const MIB_IPFORWARDROW &route)
{
    // As with addresses, an existing route gives ERROR_ALREADY_EXISTS.
    return changeRoute(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, route);
}

DWORD deleteRoute(const MIB_IPFORWARDROW &route)
{
    return changeRoute(RTM_DELROUTE, 0, route);
}

DWORD setDnsServers(DWORD ifIndex, const std::vector<std::string> &servers)
{
    // Every server is checked before any change, so one bad entry leaves the configuration
    // untouched.
    for (const std::string &server : servers) {
        if (!isDottedIpv4(server))
            return ERROR_INVALID_PARAMETER;
    }
    std::string path;
    switch (resolverKind(path)) {
    case ResolverKind::SystemdResolved: {
        const std::string name = linkName(ifIndex);
        if (name.empty())
            return ERROR_INVALID_PARAMETER;
        // systemd-resolved keeps servers per link, so resolvectl sets them for this link only,
        // within a 10-second bound.
        std::vector<std::string> args = {findProgram("resolvectl"), "dns", name};
        args.insert(args.end(), servers.begin(), servers.end());
        return exitToWin32(run(args, 10000));
    }
    case ResolverKind::Resolvconf: {
        const std::string name = linkName(ifIndex);
        if (name.empty())
            return ERROR_INVALID_PARAMETER;
        // resolvconf reads the servers from standard input. They are written to a temporary file,
        // passed to run as input and removed afterwards, under a record named after the link.
        char input[] = "/tmp/kestrel-resolvconf-XXXXXX";
        const int fd = ::mkstemp(input);
        if (fd < 0)
            return errnoToWin32(errno);
        std::string text;
        for (const std::string &server : servers)
            text += "nameserver " + server + "\n";
        // A short write counts as failure, and resolvconf is then not run.
        const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        const int code = ok ? run({findProgram("resolvconf"), "-a", name + ".kestrel"}, 10000, input) : -1;
        ::unlink(input);
        return exitToWin32(code);
    }
    case ResolverKind::File:
        break;
    }
    // A plain file is host-wide, so the servers apply to every link, not only ifIndex. Writing to
    // the resolved target keeps a symbolic link in place.
    return rewriteResolverFile(path, servers);
}

DWORD setDhcp(DWORD ifIndex, bool enabled)
{
    const std::string name = linkName(ifIndex);
    if (name.empty())
        return ERROR_INVALID_PARAMETER;
    if (findProgram("dhclient").empty())
        return ERROR_NOT_SUPPORTED;
    // Disabling only runs dhclient -r to release the lease.
    if (!enabled)
        return exitToWin32(dhclient(name, "-r", kReleaseWaitMs));
    // The lease replaces the static configuration of this link only.
    for (const Address &a : readAddresses()) {
        if (a.index == ifIndex && a.permanent) {
            // The same prefix-to-mask conversion as on the read side: prefix 24 gives
            // 255.255.255.0. A failed deletion is ignored.
            const DWORD mask = a.prefix == 0 ? 0 : htonl(a.prefix >= 32 ? 0xffffffffu : 0xffffffffu << (32 - a.prefix));
            deleteAddress(a.addr, mask, ifIndex);
        }
    }
    MIB_IPFORWARDROW defaultRoute;
    defaultRoute.dwForwardIfIndex = ifIndex;
    while (deleteRoute(defaultRoute) == ERROR_SUCCESS) {
    }
    // "-1" makes dhclient try once and then exit instead of retrying, which the 30-second bound
    // then caps.
    return exitToWin32(dhclient(name, "-1", kDhcpWaitMs));
}

namespace {

// A DHCP client call for a known link.
template <typename Call>
DWORD onDhcpLink(const IP_ADAPTER_INDEX_MAP &adapter, Call call)
{
    // An unknown link gives ERROR_INVALID_INDEX and a host without dhclient gives
    // ERROR_NOT_SUPPORTED, both before call runs.
    const std::string name = linkName(adapter.Index);
    if (name.empty())
        return ERROR_INVALID_INDEX;
    if (findProgram("dhclient").empty())
        return ERROR_NOT_SUPPORTED;
    return call(name);
}

} // namespace

DWORD renew(const IP_ADAPTER_INDEX_MAP &adapter)
{
    return onDhcpLink(adapter, [](const std::string &name) {
        // Stop the running client keeping its lease; a new one asks to renew it.
        dhclient(name, "-x", kReleaseWaitMs);
        // The result of stopping is ignored, since no client may be running, so only the new
        // request decides the outcome.
        return exitToWin32(dhclient(name, "-1", kDhcpWaitMs));
    });
}

DWORD release(const IP_ADAPTER_INDEX_MAP &adapter)
{
    // Releasing runs dhclient -r within the 15-second bound.
    return onDhcpLink(adapter, [](const std::string &name) { return exitToWin32(dhclient(name, "-r", kReleaseWaitMs)); });
}

DWORD sendArp(DWORD destination, DWORD source, BYTE *mac, ULONG *length)
{
    // Both outputs are required. *length is reset so that a failed lookup reports 0.
    if (!mac || !length)
        return ERROR_INVALID_PARAMETER;
    *length = 0;
    if (findNeighbour(destination, mac, length))
        return ERROR_SUCCESS;
    // Any datagram towards the address makes the system resolve it.
    {
        // A zero-length UDP datagram is enough to make the kernel resolve the neighbour, and
        // errors of the send are ignored.
        Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (s.fd < 0)
            return errnoToWin32(errno);
        // Binding to source makes the datagram leave from that address and so from its link. A
        // failed bind is ignored.
        if (source) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = source;
            ::bind(s.fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;
        to.sin_port = htons(9); // discard
        ::sendto(s.fd, "", 0, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kArpWaitMs);
    // Re-reads the neighbour table every 20 ms for about one second, some 50 dumps, then gives up
    // with ERROR_GEN_FAILURE.
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (findNeighbour(destination, mac, length))
            return ERROR_SUCCESS;
    }
    return ERROR_GEN_FAILURE;
}

IpLinkOwner linkOwner(DWORD ifIndex)
{
    // Returns None when the link is unknown or the process lacks CAP_NET_ADMIN, since netlink
    // changes would then be refused.
    if (linkName(ifIndex).empty() || !hasNetAdmin())
        return IpLinkOwner::None;
    std::string path;
    const ResolverKind kind = resolverKind(path);
    // For a plain resolver file the directory must be writable, because rewriteResolverFile
    // creates its temporary file there. Files owned by a service are changed through its tool
    // instead.
    if (kind == ResolverKind::File) {
        const auto slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
        if (::access(dir.c_str(), W_OK) != 0)
            return IpLinkOwner::None;
    }
    return IpLinkOwner::Netlink;
}

} // namespace ip_linux

// ---- IpAddressChangeWait ----

#include <sys/eventfd.h>

IpAddressChangeWait::IpAddressChangeWait()
{
    LONG error = 0;
    // The error is discarded. A failure leaves a negative descriptor, which makes Wait return
    // Failed.
    m_notifyFd = NotifyAddrChange(&error);
    // The eventfd lets Cancel wake a poll waiting in another thread.
    m_cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

IpAddressChangeWait::~IpAddressChangeWait()
{
    if (m_notifyFd >= 0)
        IpCloseAddressChange(m_notifyFd);
    if (m_cancelFd >= 0)
        ::close(m_cancelFd);
}

void IpAddressChangeWait::Cancel()
{
    // Adds 1 to the counter without blocking. Wait never reads the counter, so the descriptor
    // stays readable and every later Wait returns Cancelled.
    if (m_cancelFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_cancelFd, &one, sizeof one);
    }
}

IpAddressChangeWait::Result IpAddressChangeWait::Wait(int timeoutMs)
{
    if (m_notifyFd < 0 || m_cancelFd < 0)
        return Failed;
    // A negative timeout waits without limit, and the deadline is then unused.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                     std::chrono::steady_clock::now());
            // The remaining time is recomputed on each pass, so a notification that drains to
            // nothing does not restart the timeout. With 500 ms and a drain at 300 ms, the next
            // poll waits 200 ms.
            wait = left.count() < 0 ? 0 : int(left.count());
        }
        pollfd fds[2] = {{m_cancelFd, POLLIN, 0}, {m_notifyFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, wait);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Failed;
        }
        // Cancellation is checked first, so it wins when both descriptors are ready.
        if (fds[0].revents & POLLIN)
            return Cancelled;
        // A change counts only when IpDrainAddressChange confirms it. Otherwise the loop waits
        // again until the deadline.
        if ((fds[1].revents & POLLIN) && IpDrainAddressChange(m_notifyFd))
            return Changed;
        if (n == 0)
            return TimedOut;
    }
}
