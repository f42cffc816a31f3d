// Linux back-end: rtnetlink for links, counters and
// addresses, /proc/net/route for routes, resolv.conf for DNS, DHCP client
// lease files for the DHCP server, ping sockets (raw socket as fallback) for
// echo.
#include "platform/ip/ip.h"
#include "platform/ip/linux_ip_p.h"
#include "platform/ip/nm_ip_p.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <arpa/inet.h>
#include <net/if.h>
#include <linux/errqueue.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ip_linux::Fd;
using ip_linux::dotted;

// A well-formed interface name (what the kernel accepts).
bool safeName(const std::string &name)
{
    // Accepts at most 15 characters, the kernel's limit for a name plus its terminating NUL, and
    // rejects a leading dot, a slash or an embedded NUL. For example, "eth0" passes, while a
    // 16-character name or "../x" fails.
    return !name.empty() && name.size() < 16 && name[0] != '.' && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}



// One link as read from a single RTM_NEWLINK answer. A field keeps its zero or empty default when
// the kernel sent no attribute for it, and the counters are the 64-bit totals from IFLA_STATS64.
struct Link {
    std::string name;
    DWORD index = 0;
    unsigned arpType = 0;
    std::vector<BYTE> mac;
    DWORD mtu = 0;
    DWORD speedMbit = 0;
    bool up = false;
    bool carrier = false;
    std::string alias;
    unsigned long long rxBytes = 0, rxPackets = 0, rxMulticast = 0, txBytes = 0, txPackets = 0;
};


using ip_linux::netlinkDump;

// The links of this network namespace (sysfs may show another one).
std::vector<Link> readLinks()
{
    std::vector<Link> links;
    // The dump's own result is not checked, so a failed dump returns whatever links were gathered
    // before it failed, possibly none.
    netlinkDump(RTM_GETLINK, AF_UNSPEC, sizeof(ifinfomsg), [&](nlmsghdr *nh) {
        if (nh->nlmsg_type != RTM_NEWLINK)
            return;
        const ifinfomsg *ifi = static_cast<const ifinfomsg *>(NLMSG_DATA(nh));
        Link l;
        l.index = DWORD(ifi->ifi_index);
        l.arpType = ifi->ifi_type;
        l.up = ifi->ifi_flags & IFF_UP;
        l.carrier = ifi->ifi_flags & IFF_LOWER_UP;
        // The attributes start right after the ifinfomsg header, and rlen is the part of this
        // message left for them. RTA_OK stops the walk before any attribute that would run past
        // it.
        int rlen = int(nh->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
        for (rtattr *rta = IFLA_RTA(ifi); RTA_OK(rta, rlen); rta = RTA_NEXT(rta, rlen)) {
            const unsigned plen = RTA_PAYLOAD(rta);
            const char *data = static_cast<const char *>(RTA_DATA(rta));
            switch (rta->rta_type) {
            // A name payload need not hold a NUL, so strnlen bounds it by the payload length.
            case IFLA_IFNAME: l.name.assign(data, strnlen(data, plen)); break;
            case IFLA_IFALIAS: l.alias.assign(data, strnlen(data, plen)); break;
            // The hardware address is cut to MAXLEN_PHYSADDR bytes so it fits the fixed bPhysAddr
            // and Address arrays that callers copy it into.
            case IFLA_ADDRESS: l.mac.assign(data, data + std::min<unsigned>(plen, MAXLEN_PHYSADDR)); break;
            case IFLA_MTU:
                if (plen >= 4)
                    std::memcpy(&l.mtu, data, 4);
                break;
            case IFLA_STATS64:
                // A shorter payload is ignored so the memcpy never reads past the attribute, and
                // the counters then stay 0.
                if (plen >= sizeof(rtnl_link_stats64)) {
                    rtnl_link_stats64 st;
                    std::memcpy(&st, data, sizeof st);
                    l.rxBytes = st.rx_bytes;
                    l.rxPackets = st.rx_packets;
                    l.rxMulticast = st.multicast;
                    l.txBytes = st.tx_bytes;
                    l.txPackets = st.tx_packets;
                }
                break;
            default: break;
            }
        }
        // Answers without a name are dropped, since every lookup here goes by name.
        if (!l.name.empty())
            links.push_back(std::move(l));
    });
    // Sorting by index gives tables a stable order, e.g. lo (1) before eth0 (2).
    std::sort(links.begin(), links.end(), [](const Link &a, const Link &b) { return a.index < b.index; });
    return links;
}

// Runs a whole dump on each call and moves the matching link out of the temporary list. out is
// left untouched when no link has that name.
bool findLink(const std::string &name, Link &out)
{
    for (Link &l : readLinks()) {
        if (l.name == name) {
            out = std::move(l);
            return true;
        }
    }
    return false;
}

// Every ARPHRD type not listed here, such as a tunnel, becomes MIB_IF_TYPE_OTHER.
DWORD ifType(unsigned arpType)
{
    switch (arpType) {
    case ARPHRD_ETHER: return MIB_IF_TYPE_ETHERNET;
    case ARPHRD_PPP: return MIB_IF_TYPE_PPP;
    case ARPHRD_LOOPBACK: return MIB_IF_TYPE_LOOPBACK;
    default: return MIB_IF_TYPE_OTHER;
    }
}

// One IPv4 address of a link. prefix is its length in bits, and flags holds the IFA_F_* bits that
// isDynamic tests.
struct Addr {
    DWORD index = 0;
    DWORD addr = 0; // network order
    unsigned prefix = 0;
    DWORD broadcast = 0;
    unsigned flags = 0;
};

DWORD maskFromPrefix(unsigned prefix)
{
    const uint32_t host = prefix == 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : 0xFFFFFFFFu << (32 - prefix);
    return htonl(host);
}


// The IPv4 addresses through rtnetlink, with their flags.
bool readAddrs(std::vector<Addr> &out)
{
    // Returns netlinkDump's result, so a failed dump reports false even though out may already
    // hold the addresses read before the failure.
    return netlinkDump(RTM_GETADDR, AF_INET, sizeof(ifaddrmsg), [&](nlmsghdr *nh) {
        if (nh->nlmsg_type != RTM_NEWADDR)
            return;
        const ifaddrmsg *ifa = static_cast<const ifaddrmsg *>(NLMSG_DATA(nh));
        if (ifa->ifa_family != AF_INET)
            return;
        Addr a;
        a.index = ifa->ifa_index;
        a.prefix = ifa->ifa_prefixlen;
        a.flags = ifa->ifa_flags;
        bool haveLocal = false;
        // IFA_PAYLOAD is the length of the attributes that follow the ifaddrmsg header.
        int rlen = int(IFA_PAYLOAD(nh));
        for (rtattr *rta = IFA_RTA(ifa); RTA_OK(rta, rlen); rta = RTA_NEXT(rta, rlen)) {
            const unsigned plen = RTA_PAYLOAD(rta);
            // IFA_LOCAL is this host's own address, while on a point-to-point link IFA_ADDRESS
            // holds the peer. IFA_ADDRESS is therefore taken only while no IFA_LOCAL has been
            // seen, so IFA_LOCAL wins in either order.
            if ((rta->rta_type == IFA_LOCAL || (rta->rta_type == IFA_ADDRESS && !haveLocal)) && plen >= 4) {
                std::memcpy(&a.addr, RTA_DATA(rta), 4);
                haveLocal = haveLocal || rta->rta_type == IFA_LOCAL;
            } else if (rta->rta_type == IFA_BROADCAST && plen >= 4) {
                std::memcpy(&a.broadcast, RTA_DATA(rta), 4);
            } else if (rta->rta_type == IFA_FLAGS && plen >= 4) {
                // IFA_FLAGS carries the full 32-bit flag word and replaces the 8-bit ifa_flags
                // copied above.
                std::memcpy(&a.flags, RTA_DATA(rta), 4);
            }
        }
        out.push_back(a);
    });
}

struct Route {
    std::string iface;
    DWORD dest = 0, gateway = 0, mask = 0, metric = 0;
    unsigned flags = 0;
};

// Parses /proc/net/route after its header line. Lines with fewer than eight fields are skipped,
// and an unreadable file gives an empty list.
std::vector<Route> readRoutes()
{
    std::vector<Route> routes;
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Route r;
        std::string dest, gw, flags, refcnt, use, metric, mask;
        if (!(fields >> r.iface >> dest >> gw >> flags >> refcnt >> use >> metric >> mask))
            continue;
        // The kernel prints the in-memory value of network-order words.
        r.dest = DWORD(std::strtoul(dest.c_str(), nullptr, 16));
        // Parsing the hex back gives the same host integer, so its bytes in memory are the address
        // in network order. On a little-endian host, "0101A8C0" gives 0x0101A8C0, whose bytes read
        // 192.168.1.1.
        r.gateway = DWORD(std::strtoul(gw.c_str(), nullptr, 16));
        r.flags = unsigned(std::strtoul(flags.c_str(), nullptr, 16));
        // The metric column is decimal, unlike the others.
        r.metric = DWORD(std::strtoul(metric.c_str(), nullptr, 10));
        r.mask = DWORD(std::strtoul(mask.c_str(), nullptr, 16));
        routes.push_back(r);
    }
    return routes;
}

struct Resolver {
    std::vector<std::string> servers;
    std::string domain;
};

// Lines with fewer than two words are skipped, and a missing file gives no servers and an empty
// domain.
Resolver readResolvConf()
{
    Resolver r;
    std::ifstream in("/etc/resolv.conf");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key >> value))
            continue;
        in_addr probe{};
        // Only nameserver values that parse as dotted IPv4 are kept, so IPv6 servers are left out.
        // A domain line replaces any earlier value, while a search line sets the domain only if
        // none is set yet, using its first word: "search a.lan b.lan" gives a.lan.
        if (key == "nameserver" && ::inet_pton(AF_INET, value.c_str(), &probe) == 1)
            r.servers.push_back(value);
        else if ((key == "domain" || (key == "search" && r.domain.empty())))
            r.domain = value;
    }
    return r;
}

// The DHCP server of an interface's lease, where a known client keeps one.
std::string dhcpServerOf(const Link &link)
{
    // The systemd-networkd lease, named by the link index, is tried first. A missing file simply
    // yields no lines.
    std::ifstream networkd("/run/systemd/netif/leases/" + std::to_string(link.index));
    std::string line;
    while (std::getline(networkd, line)) {
        // "SERVER_ADDRESS=" is 15 characters long, so the substring is the value after it.
        if (line.rfind("SERVER_ADDRESS=", 0) == 0)
            return line.substr(15);
    }
    // Next come the per-interface dhclient lease file, which the write side's dhclient runs use,
    // and then the shared file, where leases of several interfaces are mixed.
    const std::string files[] = {"/var/lib/dhcp/dhclient." + link.name + ".leases", "/var/lib/dhcp/dhclient.leases"};
    for (const std::string &path : files) {
        std::ifstream in(path);
        std::string server, current;
        // ours and current describe the lease block being read. Each "lease {" resets both, so a
        // server from one block is never credited to another.
        bool ours = false;
        while (std::getline(in, line)) {
            if (line.find("lease {") != std::string::npos) {
                ours = false;
                current.clear();
            } else if (line.find("interface \"" + link.name + "\"") != std::string::npos) {
                ours = true;
            } else if (line.find("option dhcp-server-identifier") != std::string::npos) {
                std::istringstream w(line);
                std::string a, b, value;
                w >> a >> b >> value;
                if (!value.empty() && value.back() == ';')
                    value.pop_back();
                current = value;
            } else if (line.find('}') != std::string::npos && ours && !current.empty()) {
                server = current; // the last lease wins
            }
        }
        // A file with no matching lease falls through to the next file, and an empty string means
        // no server was found anywhere.
        if (!server.empty())
            return server;
    }
    return std::string();
}

// An address without IFA_F_PERMANENT has a lifetime, as DHCP clients give it, so it counts as
// dynamic.
bool isDynamic(const Addr &a)
{
    return !(a.flags & IFA_F_PERMANENT);
}

// Internet checksum: sums 16-bit big-endian words, with an odd trailing byte as a high half, folds
// the carries back in and complements. For bytes 08 00 00 00 00 01 00 01 the sum is 0x0802, giving
// 0xF7FD, which htons stores as bytes F7 FD.
uint16_t icmpChecksum(const unsigned char *data, size_t len)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += uint32_t(data[i] << 8 | data[i + 1]);
    if (len & 1)
        sum += uint32_t(data[len - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(uint16_t(~sum));
}

// Read calls gather links, addresses and routes afresh on every call and turn them into MIB and
// adapter structures. Write calls go to NetworkManager or to the ip_linux functions, chosen per
// link.
class LinuxIpBackend : public IpBackend
{
public:
    // The second parameter is ignored because readLinks already sorts by index.
    DWORD GetIfTable(std::vector<MIB_IFROW> &table, bool) override
    {
        table.clear();
        for (const Link &l : readLinks()) {
            MIB_IFROW row;
            row.wszName = l.name;
            row.dwIndex = l.index;
            row.dwType = ifType(l.arpType);
            row.dwMtu = l.mtu;
            // dwSpeed is in bits per second and must fit a DWORD. 4294 Mbit/s is the largest value
            // that fits (4,294,000,000 < 4,294,967,296), so faster links report 0xFFFFFFFF.
            row.dwSpeed = l.speedMbit > 4294 ? 0xFFFFFFFFu : l.speedMbit * 1000000u;
            row.dwPhysAddrLen = DWORD(l.mac.size());
            std::copy(l.mac.begin(), l.mac.end(), row.bPhysAddr);
            // 1 means up and 2 means down in both status fields. A loopback link counts as
            // operational whenever it is up, whatever its carrier flag.
            row.dwAdminStatus = l.up ? 1 : 2;
            row.dwOperStatus = l.up && (l.carrier || l.arpType == ARPHRD_LOOPBACK) ? 1 : 2;
            // The 64-bit counters wrap into the DWORD fields modulo 2^32, so 5,000,000,000 bytes
            // shows as 705,032,704.
            row.dwInOctets = DWORD(l.rxBytes);
            row.dwInNUcastPkts = DWORD(l.rxMulticast);
            // Unicast packets are the total minus multicast, clamped at zero so that a multicast
            // count above the total cannot wrap.
            row.dwInUcastPkts = DWORD(l.rxPackets - std::min(l.rxPackets, l.rxMulticast));
            row.dwOutOctets = DWORD(l.txBytes);
            row.dwOutUcastPkts = DWORD(l.txPackets);
            row.bDescr = l.alias.empty() ? l.name : l.alias;
            table.push_back(row);
        }
        return ERROR_SUCCESS;
    }

    // Clears the table first, then fails with ERROR_NOT_SUPPORTED if the address dump fails. Each
    // row holds address, index, mask and broadcast, all in network order.
    DWORD GetIpAddrTable(std::vector<MIB_IPADDRROW> &table, bool sorted) override
    {
        table.clear();
        std::vector<Addr> addrs;
        if (!readAddrs(addrs))
            return ERROR_NOT_SUPPORTED;
        for (const Addr &a : addrs)
            table.push_back({a.addr, a.index, maskFromPrefix(a.prefix), a.broadcast});
        if (sorted)
            std::stable_sort(table.begin(), table.end(), [](const MIB_IPADDRROW &x, const MIB_IPADDRROW &y) {
                return ntohl(x.dwAddr) < ntohl(y.dwAddr);
            });
        return ERROR_SUCCESS;
    }

    DWORD GetIpForwardTable(std::vector<MIB_IPFORWARDROW> &table, bool sorted) override
    {
        table.clear();
        // Maps the names from /proc/net/route to indexes. A route on a name absent from the link
        // dump gets index 0.
        std::map<std::string, DWORD> indexOf;
        for (const Link &l : readLinks())
            indexOf[l.name] = l.index;
        for (const Route &r : readRoutes()) {
            MIB_IPFORWARDROW row;
            row.dwForwardDest = r.dest;
            row.dwForwardMask = r.mask;
            row.dwForwardNextHop = r.gateway;
            row.dwForwardIfIndex = indexOf.count(r.iface) ? indexOf[r.iface] : 0;
            // In the route flags, 0x1 is RTF_UP and 0x2 is RTF_GATEWAY. A route that is not up is
            // invalid, one through a gateway is indirect, and the rest are direct.
            row.dwForwardType = (r.flags & 0x1) == 0 ? MIB_IPROUTE_TYPE_INVALID
                              : (r.flags & 0x2) ? MIB_IPROUTE_TYPE_INDIRECT : MIB_IPROUTE_TYPE_DIRECT;
            row.dwForwardMetric1 = r.metric;
            table.push_back(row);
        }
        if (sorted)
            std::stable_sort(table.begin(), table.end(), [](const MIB_IPFORWARDROW &x, const MIB_IPFORWARDROW &y) {
                return ntohl(x.dwForwardDest) < ntohl(y.dwForwardDest);
            });
        return ERROR_SUCCESS;
    }

    // Addresses and routes are read once and matched against every link. A failed address dump
    // leaves adapters without addresses instead of failing the call.
    DWORD GetAdaptersInfo(std::vector<IP_ADAPTER_INFO> &adapters) override
    {
        adapters.clear();
        std::vector<Addr> addrs;
        readAddrs(addrs);
        const std::vector<Route> routes = readRoutes();
        for (const Link &l : readLinks()) {
            if (l.arpType == ARPHRD_LOOPBACK)
                continue; // as on Windows, the adapter list has no loopback
            IP_ADAPTER_INFO info;
            info.AdapterName = l.name;
            info.Description = l.alias.empty() ? l.name : l.alias;
            info.AddressLength = DWORD(l.mac.size());
            std::copy(l.mac.begin(), l.mac.end(), info.Address);
            info.Index = l.index;
            info.Type = ifType(l.arpType);
            bool dynamic = false;
            for (const Addr &a : addrs) {
                if (a.index != l.index)
                    continue;
                info.IpAddressList.push_back({dotted(a.addr), dotted(maskFromPrefix(a.prefix))});
                dynamic = dynamic || isDynamic(a);
            }
            for (const Route &r : routes) {
                // Only default routes on this link that carry the gateway flag count as gateways,
                // each with a fixed all-ones mask string.
                if (r.iface == l.name && r.dest == 0 && r.mask == 0 && (r.flags & 0x2))
                    info.GatewayList.push_back({dotted(r.gateway), "255.255.255.255"});
            }
            info.DhcpEnabled = dynamic ? 1 : 0;
            const std::string server = dynamic ? dhcpServerOf(l) : std::string();
            info.DhcpServer = {server.empty() ? std::string("0.0.0.0") : server, "255.255.255.255"};
            adapters.push_back(info);
        }
        // A host whose only link is the loopback yields IP_ERROR_NO_DATA.
        return adapters.empty() ? IP_ERROR_NO_DATA : ERROR_SUCCESS;
    }

    // An index missing from the link dump gives ERROR_INVALID_PARAMETER, with info reset to its
    // defaults.
    DWORD GetPerAdapterInfo(DWORD ifIndex, IP_PER_ADAPTER_INFO &info) override
    {
        info = IP_PER_ADAPTER_INFO();
        bool found = false;
        for (const Link &l : readLinks())
            found = found || l.index == ifIndex;
        if (!found)
            return ERROR_INVALID_PARAMETER;
        std::vector<Addr> addrs;
        readAddrs(addrs);
        for (const Addr &a : addrs) {
            // An address from 169.254/16: automatic private addressing.
            if (a.index == ifIndex && (ntohl(a.addr) >> 16) == 0xA9FE)
                info.AutoconfigEnabled = info.AutoconfigActive = 1;
        }
        // The list is the host-wide resolv.conf list, so every adapter reports the same servers.
        for (const std::string &server : readResolvConf().servers)
            info.DnsServerList.push_back({server, std::string()});
        return ERROR_SUCCESS;
    }

    DWORD GetAdaptersAddresses(ULONG, ULONG, std::vector<IP_ADAPTER_ADDRESSES> &list) override
    {
        list.clear();
        // Both flag arguments are ignored. Every link, loopback included, is listed, with its
        // alias (or its name when it has none) in both description fields.
        for (const Link &l : readLinks())
            list.push_back({l.name, l.index, l.alias.empty() ? l.name : l.alias, l.alias.empty() ? l.name : l.alias});
        return ERROR_SUCCESS;
    }

    DWORD GetNetworkParams(FIXED_INFO &info) override
    {
        // gethostname gets one byte less than the buffer, so the zeroed last byte always ends the
        // name even when it is cut.
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0)
            return ERROR_NOT_SUPPORTED;
        info.HostName = host;
        info.DomainName.clear();
        // A qualified name is split at its first dot, so "box.home.lan" gives host "box" and
        // domain "home.lan". Otherwise the domain comes from resolv.conf and may stay empty.
        const auto dot = info.HostName.find('.');
        if (dot != std::string::npos) {
            info.DomainName = info.HostName.substr(dot + 1);
            info.HostName.resize(dot);
        }
        if (info.DomainName.empty())
            info.DomainName = readResolvConf().domain;
        return ERROR_SUCCESS;
    }

    DWORD NdisQueryGlobalStats(const std::string &adapterName, DWORD oid, void *out, DWORD outSize,
                               DWORD *written) override
    {
        if (written)
            *written = 0;
        Link link;
        // Names the kernel would reject are refused before any dump, with the same error as an
        // unknown link.
        if (!safeName(adapterName) || !findLink(adapterName, link))
            return ERROR_FILE_NOT_FOUND;
        unsigned long long value = 0;
        // Most OIDs answer in 4 bytes, the two byte counters in 8. An unknown OID fails before the
        // buffer is checked.
        DWORD size = 4;
        switch (oid) {
        case OID_GEN_MEDIA_CONNECT_STATUS:
            value = link.carrier ? NdisMediaStateConnected : NdisMediaStateDisconnected;
            break;
        case OID_GEN_RCV_OK: value = link.rxPackets; break;
        case OID_GEN_XMIT_OK: value = link.txPackets; break;
        case OID_GEN_DIRECTED_BYTES_RCV: value = link.rxBytes; size = 8; break;
        case OID_GEN_DIRECTED_BYTES_XMIT: value = link.txBytes; size = 8; break;
        default: return ERROR_NOT_SUPPORTED;
        }
        // Too small or missing a buffer is reported only for a supported OID, and *written then
        // stays 0.
        if (!out || outSize < size)
            return ERROR_INSUFFICIENT_BUFFER;
        if (size == 4) {
            // 4-byte answers keep only the low 32 bits, so packet counts wrap modulo 2^32.
            const DWORD v = DWORD(value);
            std::memcpy(out, &v, 4);
        } else {
            std::memcpy(out, &value, 8);
        }
        if (written)
            *written = size;
        return ERROR_SUCCESS;
    }

    ICMP_ECHO_REPLY IcmpSendEcho(DWORD destination, const std::string &data, const IP_OPTION_INFORMATION &options,
                                 DWORD timeoutMs) override
    {
        // Only when nothing was sent and the refusal was an access error is the raw socket tried,
        // so a probe that already left is never repeated.
        ICMP_ECHO_REPLY reply = echoThrough(SOCK_DGRAM, destination, data, options, timeoutMs);
        if (!reply.Probed && (reply.Error == ERROR_ACCESS_DENIED))
            reply = echoThrough(SOCK_RAW, destination, data, options, timeoutMs);
        return reply;
    }

    DWORD VdhcpReadTable(std::vector<BYTE> &table) override
    {
        table.clear();
        return ERROR_FILE_NOT_FOUND; // Linux has no Windows 9x DHCP driver
    }

private:
    // Permission errors map to ERROR_ACCESS_DENIED, which IcmpSendEcho tests to choose the
    // raw-socket retry. Every other errno becomes a generic network error.
    static LONG errnoToWin32(int e)
    {
        return e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED : ERROR_UNEXP_NET_ERR;
    }

    // One echo through a ping socket (SOCK_DGRAM) or a raw socket.
    static ICMP_ECHO_REPLY echoThrough(int type, DWORD destination, const std::string &data,
                                       const IP_OPTION_INFORMATION &options, DWORD timeoutMs)
    {
        ICMP_ECHO_REPLY reply;
        Fd s(::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP));
        if (s.fd < 0) {
            reply.Error = errnoToWin32(errno);
            return reply;
        }
        // Failures of these options are ignored, and the echo then goes out with the system
        // defaults.
        const int ttl = options.Ttl, tos = options.Tos, on = 1;
        ::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        ::setsockopt(s.fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
        // IP_RECVERR queues ICMP errors about this socket's packets for the POLLERR branch. A raw
        // socket instead receives those errors as ordinary packets.
        if (type == SOCK_DGRAM)
            ::setsockopt(s.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);

        // The counter is shared by every call in the process and wraps after 65535, so a late
        // reply to an earlier echo does not match the current one.
        static uint16_t sequence = 0;
        const uint16_t seq = ++sequence;
        // The low 16 bits of the process id. matchRaw compares them on a raw socket.
        const uint16_t id = uint16_t(::getpid());
        // An 8-byte echo header comes first, then the payload. The type is at byte 0, code and
        // checksum start at zero, and identifier and sequence are big-endian at bytes 4 to 7.
        std::vector<unsigned char> packet(8 + data.size());
        packet[0] = ICMP_ECHO;
        packet[4] = id >> 8;
        packet[5] = id & 0xFF;
        packet[6] = seq >> 8;
        packet[7] = seq & 0xFF;
        std::memcpy(packet.data() + 8, data.data(), data.size());
        // The checksum is computed while its own field is still zero, then stored as icmpChecksum
        // returns it, already in network order.
        const uint16_t sum = icmpChecksum(packet.data(), packet.size());
        std::memcpy(packet.data() + 2, &sum, 2);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;
        if (::sendto(s.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
            // Nothing left this host (no route, a refusing route, no
            // permission): the target was not probed, so its silence means
            // nothing.
            reply.Error = errno == EHOSTUNREACH || errno == ENETUNREACH ? LONG(IP_DEST_HOST_UNREACHABLE)
                                                                       : errnoToWin32(errno);
            return reply;
        }
        // From here on, a missing answer means the target was probed and stayed silent.
        reply.Probed = true;

        // One deadline covers every wait, so unrelated packets and interrupted polls cannot
        // stretch the total past timeoutMs. A zero timeout returns right after sending.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return reply; // timed out
            pollfd p{s.fd, POLLIN, 0};
            const int r = ::poll(&p, 1, int(left));
            if (r < 0 && errno == EINTR)
                continue;
            // A poll failure other than EINTR ends the wait like a timeout.
            if (r <= 0)
                return reply;
            // On a ping socket an ICMP error about the echo shows up as POLLERR. If the queued
            // error is not an ICMP one, the loop keeps waiting.
            if (p.revents & POLLERR) {
                if (readError(s.fd, reply))
                    return reply;
                continue;
            }
            unsigned char buf[1500];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            // Replies longer than the 1500-byte buffer are cut, and so is their data.
            const ssize_t n = ::recvfrom(s.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n < 0)
                continue;
            // A ping socket delivers the ICMP message without its IP header, so the type sits at
            // byte 0 and the sequence at bytes 6 and 7. Replies carrying another sequence are
            // skipped.
            if (type == SOCK_DGRAM) {
                // The kernel matches the identifier of a ping socket.
                if (n >= 8 && buf[0] == ICMP_ECHOREPLY && (buf[6] << 8 | buf[7]) == seq) {
                    reply.Address = from.sin_addr.s_addr;
                    reply.Status = IP_SUCCESS;
                    reply.Data.assign(reinterpret_cast<char *>(buf) + 8, size_t(n - 8));
                    return reply;
                }
                continue;
            }
            // A raw socket delivers whole IP packets, including every other ICMP message the host
            // receives, and matchRaw picks out the one belonging to this echo.
            if (matchRaw(buf, size_t(n), id, seq, reply))
                return reply;
        }
    }

    // Time exceeded or unreachable, reported on a ping socket's error queue.
    static bool readError(int fd, ICMP_ECHO_REPLY &reply)
    {
        // The queued packet's data is not used; only the control messages are examined.
        char data[1500], control[512];
        iovec iov{data, sizeof data};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (::recvmsg(fd, &msg, MSG_ERRQUEUE) < 0)
            return false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                continue;
            const sock_extended_err *ee = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
            // Errors that did not come from a received ICMP message, such as locally raised ones,
            // are skipped.
            if (ee->ee_origin != SO_EE_ORIGIN_ICMP)
                continue;
            // SO_EE_OFFENDER points just past the extended error, at the address of the host or
            // router that sent the ICMP error.
            const sockaddr_in *offender = reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(ee));
            reply.Address = offender->sin_family == AF_INET ? offender->sin_addr.s_addr : 0;
            // Time exceeded becomes the TTL status, and every other ICMP error counts as
            // unreachable.
            reply.Status = ee->ee_type == ICMP_TIME_EXCEEDED ? IP_TTL_EXPIRED_TRANSIT : IP_DEST_HOST_UNREACHABLE;
            return true;
        }
        return false;
    }

    // A raw socket sees every ICMP packet: keep the answer to our echo.
public:
    DWORD GetInterfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP> &list) override { return ip_linux::interfaceInfo(list); }
    // Writes to a link NetworkManager manages go through it; the rest
    // through netlink, dhclient and the resolver.
    DWORD IpRenewAddress(const IP_ADAPTER_INDEX_MAP &adapter) override
    {
        return ip_nm::manages(adapter.Index) ? ip_nm::renew(adapter.Index) : ip_linux::renew(adapter);
    }
    DWORD IpReleaseAddress(const IP_ADAPTER_INDEX_MAP &adapter) override
    {
        return ip_nm::manages(adapter.Index) ? ip_nm::release(adapter.Index) : ip_linux::release(adapter);
    }
    DWORD SendARP(DWORD destination, DWORD source, BYTE *mac, ULONG *length) override
    {
        // ARP never goes through NetworkManager; it reads and triggers the neighbour table
        // directly.
        return ip_linux::sendArp(destination, source, mac, length);
    }
    DWORD AddIPAddress(DWORD address, DWORD mask, DWORD ifIndex) override
    {
        return ip_nm::manages(ifIndex) ? ip_nm::addAddress(ifIndex, address, mask)
                                       : ip_linux::addAddress(address, mask, ifIndex);
    }
    DWORD DeleteIPAddress(DWORD address, DWORD mask, DWORD ifIndex) override
    {
        return ip_nm::manages(ifIndex) ? ip_nm::deleteAddress(ifIndex, address, mask)
                                       : ip_linux::deleteAddress(address, mask, ifIndex);
    }
    DWORD CreateIpForwardEntry(const MIB_IPFORWARDROW &route) override
    {
        // On a NetworkManager link only a default route can change, as that link's gateway: set on
        // create, cleared on delete. Any other route gives ERROR_NOT_SUPPORTED.
        if (ip_nm::manages(route.dwForwardIfIndex))
            return isDefault(route) ? ip_nm::setGateway(route.dwForwardIfIndex, route.dwForwardNextHop, true)
                                    : DWORD(ERROR_NOT_SUPPORTED);
        return ip_linux::addRoute(route);
    }
    DWORD DeleteIpForwardEntry(const MIB_IPFORWARDROW &route) override
    {
        if (ip_nm::manages(route.dwForwardIfIndex))
            return isDefault(route) ? ip_nm::setGateway(route.dwForwardIfIndex, route.dwForwardNextHop, false)
                                    : DWORD(ERROR_NOT_SUPPORTED);
        return ip_linux::deleteRoute(route);
    }
    DWORD SetDnsServerList(DWORD ifIndex, const std::vector<std::string> &servers) override
    {
        return ip_nm::manages(ifIndex) ? ip_nm::setDnsServers(ifIndex, servers)
                                       : ip_linux::setDnsServers(ifIndex, servers);
    }
    DWORD SetDhcpEnabled(DWORD ifIndex, bool enabled) override
    {
        return ip_nm::manages(ifIndex) ? ip_nm::setDhcp(ifIndex, enabled) : ip_linux::setDhcp(ifIndex, enabled);
    }
    IpLinkOwner GetLinkOwner(DWORD ifIndex) override
    {
        // When NetworkManager does not manage the link, ip_linux::linkOwner decides whether
        // netlink writes can work.
        return ip_nm::manages(ifIndex) ? IpLinkOwner::NetworkManager : ip_linux::linkOwner(ifIndex);
    }

private:
    static bool isDefault(const MIB_IPFORWARDROW &route)
    {
        return route.dwForwardDest == 0 && route.dwForwardMask == 0;
    }

    static bool matchRaw(const unsigned char *buf, size_t n, uint16_t id, uint16_t seq, ICMP_ECHO_REPLY &reply)
    {
        // 20 bytes is the smallest IPv4 header, so shorter reads cannot hold one.
        if (n < 20)
            return false;
        // The header length is the low nibble counted in 32-bit words, so a first byte of 0x45
        // gives 20 bytes. A full 8-byte ICMP header must follow it.
        const size_t ihl = size_t(buf[0] & 0x0F) * 4;
        if (ihl < 20 || n < ihl + 8)
            return false;
        DWORD source;
        // Bytes 12 to 15 of the IP header are the source address, copied in network order.
        std::memcpy(&source, buf + 12, 4);
        const unsigned char *icmp = buf + ihl;
        const size_t icmpLen = n - ihl;
        // Compares the big-endian identifier and sequence at bytes 4 to 7 of an echo header.
        const auto ours = [&](const unsigned char *echo) {
            return (echo[4] << 8 | echo[5]) == id && (echo[6] << 8 | echo[7]) == seq;
        };
        if (icmp[0] == ICMP_ECHOREPLY && ours(icmp)) {
            reply.Address = source;
            reply.Status = IP_SUCCESS;
            // icmpLen is at least 8 here, so the payload length cannot wrap.
            reply.Data.assign(reinterpret_cast<const char *>(icmp) + 8, icmpLen - 8);
            return true;
        }
        if (icmp[0] == ICMP_TIME_EXCEEDED || icmp[0] == ICMP_DEST_UNREACH) {
            // The original IP header and 8 bytes of our echo follow.
            if (icmpLen < 8 + 20)
                return false;
            // Inside the error sit the 8-byte ICMP header, the inner IP header, and the first 8
            // bytes of the original echo, which hold identifier and sequence. With a 20-byte inner
            // header, icmpLen must therefore be at least 36.
            const unsigned char *inner = icmp + 8;
            const size_t innerIhl = size_t(inner[0] & 0x0F) * 4;
            if (innerIhl < 20 || icmpLen < 8 + innerIhl + 8)
                return false;
            const unsigned char *echo = inner + innerIhl;
            // Errors about other packets or about other processes' echoes are ignored, so the wait
            // goes on.
            if (echo[0] != ICMP_ECHO || !ours(echo))
                return false;
            reply.Address = source;
            reply.Status = icmp[0] == ICMP_TIME_EXCEEDED ? IP_TTL_EXPIRED_TRANSIT : IP_DEST_HOST_UNREACHABLE;
            return true;
        }
        return false;
    }
};

} // namespace

std::string ip_linux::dotted(DWORD netOrder)
{
    // The buffer starts zeroed, so a failed conversion gives an empty string.
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a;
    a.s_addr = netOrder;
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::vector<ip_linux::Address> ip_linux::readAddresses()
{
    // Exports the addresses to the write side. A failed dump gives an empty list, and permanent is
    // true for addresses without a lifetime.
    std::vector<Addr> addrs;
    readAddrs(addrs);
    std::vector<Address> out;
    for (const Addr &a : addrs)
        out.push_back({a.index, a.addr, a.prefix, !isDynamic(a)});
    return out;
}

std::unique_ptr<IpBackend> IpCreateLinuxBackend()
{
    // Each backend keeps no state between calls apart from the echo sequence counter, which is
    // shared by all instances.
    return std::make_unique<LinuxIpBackend>();
}
