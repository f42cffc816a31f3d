#pragma once
// The host's IP configuration and ICMP echo, as IP Helper, the NDIS statistics
// query, ICMP.DLL and the Windows 9x DHCP driver give them to the system.
//
// Tables come back as vectors instead of caller-sized buffers; the records
// keep the Windows names and the fields the system reads. Addresses are in
// network byte order where Windows has them so (MIB rows), dotted text where
// Windows has text (adapter records).
//
// One back-end serves the process: the Linux one (rtnetlink, /proc/net,
// /sys/class/net, resolv.conf, ping sockets) unless a test injects its own
// with IpSetBackend. Every call answers a Win32 error code; none throws.
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/windef.h"

// Interface types of the interface table.
constexpr DWORD MIB_IF_TYPE_OTHER = 1;
constexpr DWORD MIB_IF_TYPE_ETHERNET = 6;
constexpr DWORD MIB_IF_TYPE_PPP = 23;
constexpr DWORD MIB_IF_TYPE_LOOPBACK = 24;

// Route types of the forward table.
constexpr DWORD MIB_IPROUTE_TYPE_INVALID = 2;
constexpr DWORD MIB_IPROUTE_TYPE_DIRECT = 3;
constexpr DWORD MIB_IPROUTE_TYPE_INDIRECT = 4;

constexpr DWORD MAXLEN_PHYSADDR = 8;

struct MIB_IFROW {
    std::string wszName; // the system's interface name
    DWORD dwIndex = 0;
    DWORD dwType = MIB_IF_TYPE_OTHER;
    DWORD dwMtu = 0;
    DWORD dwSpeed = 0;
    DWORD dwPhysAddrLen = 0;
    BYTE bPhysAddr[MAXLEN_PHYSADDR] = {};
    DWORD dwAdminStatus = 0; // 1 up, 2 down
    DWORD dwOperStatus = 0;  // 1 up, 2 down
    DWORD dwInOctets = 0;
    DWORD dwInUcastPkts = 0;
    DWORD dwInNUcastPkts = 0;
    DWORD dwOutOctets = 0;
    DWORD dwOutUcastPkts = 0;
    DWORD dwOutNUcastPkts = 0;
    std::string bDescr; // description bytes; dwDescrLen is its size
};

struct MIB_IPADDRROW {
    DWORD dwAddr = 0; // network byte order
    DWORD dwIndex = 0;
    DWORD dwMask = 0; // network byte order
    DWORD dwBCastAddr = 0;
};

struct MIB_IPFORWARDROW {
    DWORD dwForwardDest = 0; // network byte order
    DWORD dwForwardMask = 0;
    DWORD dwForwardNextHop = 0;
    DWORD dwForwardIfIndex = 0;
    DWORD dwForwardType = MIB_IPROUTE_TYPE_DIRECT;
    DWORD dwForwardMetric1 = 0;
};

// One entry of an address list of an adapter record: dotted texts.
struct IP_ADDR_STRING {
    std::string IpAddress;
    std::string IpMask;
};

struct IP_ADAPTER_INFO {
    std::string AdapterName; // the name the system knows the adapter by
    std::string Description;
    DWORD AddressLength = 0;
    BYTE Address[MAXLEN_PHYSADDR] = {};
    DWORD Index = 0;
    UINT Type = MIB_IF_TYPE_OTHER;
    UINT DhcpEnabled = 0;
    std::vector<IP_ADDR_STRING> IpAddressList;
    std::vector<IP_ADDR_STRING> GatewayList;
    IP_ADDR_STRING DhcpServer;
};

struct IP_PER_ADAPTER_INFO {
    UINT AutoconfigEnabled = 0;
    UINT AutoconfigActive = 0;
    std::vector<IP_ADDR_STRING> DnsServerList;
};

struct IP_ADAPTER_ADDRESSES {
    std::string AdapterName;
    DWORD IfIndex = 0;
    std::string FriendlyName; // UTF-8
    std::string Description;
};

struct FIXED_INFO {
    std::string HostName;
    std::string DomainName;
};

// Address families and flags of GetAdaptersAddresses.
constexpr ULONG AF_INET_FAMILY = 2;
constexpr ULONG GAA_FLAG_SKIP_ANYCAST = 0x2;
constexpr ULONG GAA_FLAG_SKIP_MULTICAST = 0x4;
constexpr ULONG GAA_FLAG_SKIP_DNS_SERVER = 0x8;

// NDIS statistics objects answered by NdisQueryGlobalStats.
constexpr DWORD OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114;
constexpr DWORD OID_GEN_XMIT_OK = 0x00020101;
constexpr DWORD OID_GEN_RCV_OK = 0x00020102;
constexpr DWORD OID_GEN_DIRECTED_BYTES_XMIT = 0x00020201;
constexpr DWORD OID_GEN_DIRECTED_BYTES_RCV = 0x00020207;
constexpr DWORD NdisMediaStateConnected = 0;
constexpr DWORD NdisMediaStateDisconnected = 1;

// GetAdaptersInfo with no adapter (Win32 ERROR_NO_DATA).
constexpr LONG IP_ERROR_NO_DATA = 232;

// ICMP echo.
constexpr DWORD IP_SUCCESS = 0;
constexpr DWORD IP_REQ_TIMED_OUT = 11010;
constexpr DWORD IP_TTL_EXPIRED_TRANSIT = 11013;
constexpr DWORD IP_DEST_HOST_UNREACHABLE = 11003;
constexpr LONG ERROR_UNEXP_NET_ERR = 59;

struct IP_OPTION_INFORMATION {
    BYTE Ttl = 1;
    BYTE Tos = 0;
    BYTE Flags = 0;
};

// Outcome of one echo. Probed false means no request left this host (no
// socket, no permission, send failure): nothing is known about the target.
struct ICMP_ECHO_REPLY {
    bool Probed = false;
    DWORD Address = 0; // who answered (network byte order), 0 when nobody
    DWORD Status = IP_REQ_TIMED_OUT;
    std::string Data;  // the payload that came back
    LONG Error = ERROR_SUCCESS; // why the probe failed when Probed is false
};

// ---- Adapter control and writes ----
// An entry of the interface information list: the index and the name the
// DHCP calls take.
struct IP_ADAPTER_INDEX_MAP {
    DWORD Index = 0;
    std::string Name;
};

constexpr LONG ERROR_GEN_FAILURE = 31;
constexpr LONG ERROR_INVALID_INDEX = 1413;

// Who may change a link's TCP/IP settings: nobody (no CAP_NET_ADMIN, or the
// resolver file cannot be written), the netlink and dhclient writer (a link
// nothing manages), or NetworkManager (a link it manages: writes behind its
// back would be undone).
enum class IpLinkOwner { None, Netlink, NetworkManager };

class IpBackend
{
public:
    virtual ~IpBackend();
    virtual DWORD GetIfTable(std::vector<MIB_IFROW> &table, bool sorted) = 0;
    virtual DWORD GetIpAddrTable(std::vector<MIB_IPADDRROW> &table, bool sorted) = 0;
    virtual DWORD GetIpForwardTable(std::vector<MIB_IPFORWARDROW> &table, bool sorted) = 0;
    virtual DWORD GetAdaptersInfo(std::vector<IP_ADAPTER_INFO> &adapters) = 0;
    virtual DWORD GetPerAdapterInfo(DWORD ifIndex, IP_PER_ADAPTER_INFO &info) = 0;
    virtual DWORD GetAdaptersAddresses(ULONG family, ULONG flags, std::vector<IP_ADAPTER_ADDRESSES> &list) = 0;
    virtual DWORD GetNetworkParams(FIXED_INFO &info) = 0;
    // The NDIS global statistics query of one adapter (by adapter name):
    // ERROR_FILE_NOT_FOUND when no such adapter; *written bytes of out used.
    virtual DWORD NdisQueryGlobalStats(const std::string &adapterName, DWORD oid, void *out, DWORD outSize,
                                       DWORD *written) = 0;
    // One echo request with the given payload; blocks for at most timeoutMs.
    virtual ICMP_ECHO_REPLY IcmpSendEcho(DWORD destination, const std::string &data,
                                         const IP_OPTION_INFORMATION &options, DWORD timeoutMs) = 0;
    // The Windows 9x DHCP driver's lease table (device-control code 1), as
    // raw bytes. ERROR_FILE_NOT_FOUND where there is no such driver.
    virtual DWORD VdhcpReadTable(std::vector<BYTE> &table) = 0;

    // The rest answer ERROR_NOT_SUPPORTED unless a back-end has them.
    virtual DWORD GetInterfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP> &list);
    // A new lease, or the lease given back (the adapter keeps DHCP on).
    // Bounded: ERROR_TIMEOUT when the DHCP client does not finish.
    virtual DWORD IpRenewAddress(const IP_ADAPTER_INDEX_MAP &adapter);
    virtual DWORD IpReleaseAddress(const IP_ADAPTER_INDEX_MAP &adapter);
    // The hardware address of a neighbour on a directly attached network:
    // one probe datagram from source (0: any) makes the system ask, then the
    // neighbour table is read for a bounded time. ERROR_GEN_FAILURE when
    // nobody answers.
    virtual DWORD SendARP(DWORD destination, DWORD source, BYTE macAddress[MAXLEN_PHYSADDR], ULONG *length);
    // Addresses and masks in network byte order. Unlike Windows, an added
    // address is named for deletion by itself rather than by a context.
    virtual DWORD AddIPAddress(DWORD address, DWORD mask, DWORD ifIndex);
    virtual DWORD DeleteIPAddress(DWORD address, DWORD mask, DWORD ifIndex);
    // Routes: destination, mask, next hop and interface of the row count.
    virtual DWORD CreateIpForwardEntry(const MIB_IPFORWARDROW &route);
    virtual DWORD DeleteIpForwardEntry(const MIB_IPFORWARDROW &route);
    // The DNS servers (dotted texts) the adapter's resolver uses. On Linux
    // the resolver is one for all links: its file is replaced atomically
    // with every other line kept, or the resolver service's tool is used.
    virtual DWORD SetDnsServerList(DWORD ifIndex, const std::vector<std::string> &servers);
    // DHCP on drops the static addresses and gateways and waits (bounded)
    // for a lease; off gives the lease back and stops the client.
    virtual DWORD SetDhcpEnabled(DWORD ifIndex, bool enabled);
    virtual IpLinkOwner GetLinkOwner(DWORD ifIndex);
};

// The Linux back-end (a fresh instance each call).
std::unique_ptr<IpBackend> IpCreateLinuxBackend();
// Replaces the process's back-end (nullptr restores the Linux one). Tests only.
void IpSetBackend(std::shared_ptr<IpBackend> backend);
// The process's back-end.
std::shared_ptr<IpBackend> IpCurrentBackend();

// The calls, on the current back-end.
DWORD GetIfTable(std::vector<MIB_IFROW> &table, bool sorted);
DWORD GetIpAddrTable(std::vector<MIB_IPADDRROW> &table, bool sorted);
DWORD GetIpForwardTable(std::vector<MIB_IPFORWARDROW> &table, bool sorted);
DWORD GetAdaptersInfo(std::vector<IP_ADAPTER_INFO> &adapters);
DWORD GetPerAdapterInfo(DWORD ifIndex, IP_PER_ADAPTER_INFO &info);
DWORD GetAdaptersAddresses(ULONG family, ULONG flags, std::vector<IP_ADAPTER_ADDRESSES> &list);
DWORD GetNetworkParams(FIXED_INFO &info);
DWORD NdisQueryGlobalStats(const std::string &adapterName, DWORD oid, void *out, DWORD outSize, DWORD *written);
ICMP_ECHO_REPLY IcmpSendEcho(DWORD destination, const std::string &data, const IP_OPTION_INFORMATION &options,
                             DWORD timeoutMs);
DWORD VdhcpReadTable(std::vector<BYTE> &table);
DWORD GetInterfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP> &list);
DWORD IpRenewAddress(const IP_ADAPTER_INDEX_MAP &adapter);
DWORD IpReleaseAddress(const IP_ADAPTER_INDEX_MAP &adapter);
DWORD SendARP(DWORD destination, DWORD source, BYTE macAddress[MAXLEN_PHYSADDR], ULONG *length);
DWORD AddIPAddress(DWORD address, DWORD mask, DWORD ifIndex);
DWORD DeleteIPAddress(DWORD address, DWORD mask, DWORD ifIndex);
DWORD CreateIpForwardEntry(const MIB_IPFORWARDROW &route);
DWORD DeleteIpForwardEntry(const MIB_IPFORWARDROW &route);
DWORD SetDnsServerList(DWORD ifIndex, const std::vector<std::string> &servers);
DWORD SetDhcpEnabled(DWORD ifIndex, bool enabled);
IpLinkOwner GetLinkOwner(DWORD ifIndex);

// ---- UDP sockets ----
// On Linux a socket bound to an interface's own address hears no multicast or
// broadcast. These sockets are bound to the wildcard address and the port with
// address reuse; every datagram read tells the address it was sent to and the
// interface it came in on, so callers can keep one socket per interface
// address. Addresses here are host-order 32-bit values; calls answer 0 or a
// WinSock error number.
constexpr LONG WSAEACCES = 10013;
constexpr LONG WSAEFAULT = 10014;
constexpr LONG WSAEINVAL = 10022;
constexpr LONG WSAEWOULDBLOCK = 10035;
constexpr LONG WSAEINPROGRESS = 10036;
constexpr LONG WSAENOTSOCK = 10038;
constexpr LONG WSAEMSGSIZE = 10040;
constexpr LONG WSAENOPROTOOPT = 10042;
constexpr LONG WSAEADDRINUSE = 10048;
constexpr LONG WSAEADDRNOTAVAIL = 10049;
constexpr LONG WSAENETDOWN = 10050;
constexpr LONG WSAENETUNREACH = 10051;
constexpr LONG WSAENETRESET = 10052;
constexpr LONG WSAECONNRESET = 10054;
constexpr LONG WSAENOBUFS = 10055;
constexpr LONG WSAENOTCONN = 10057;
constexpr LONG WSAEHOSTUNREACH = 10065;
constexpr LONG WSANOTINITIALISED = 10093;

// A non-blocking datagram socket, or -1 (*error set).
int IpUdpOpen(LONG *error);
void IpUdpClose(int fd);
// Binds to the wildcard address and the port; multicast leaves through the
// interface holding localAddress (when not 0).
LONG IpUdpBind(int fd, DWORD localAddress, WORD port, bool reuseAddress);
// The index of the interface holding a local address, 0 when none does.
DWORD IpInterfaceIndexOf(DWORD localAddress);
LONG IpUdpSetBroadcast(int fd, bool on);
LONG IpUdpSetMulticastInterface(int fd, DWORD interfaceAddress);
LONG IpUdpJoinGroup(int fd, DWORD group, DWORD interfaceAddress);
LONG IpUdpLeaveGroup(int fd, DWORD group, DWORD interfaceAddress);
// Bytes sent, or -1 (*error set). With a source address (not 0) the datagram
// leaves from that address; a broadcast or group datagram also leaves through
// the interface holding it, as from a socket bound to that address.
long IpUdpSendTo(int fd, const void *data, std::size_t length, DWORD address, WORD port, DWORD source,
                 LONG *error);
// Bytes read (0 for an empty datagram), or -1 (*error set; WSAEWOULDBLOCK when
// nothing is waiting). destination: the address the datagram was sent to;
// ifIndex: the interface it came in on (the loopback one for this host's own
// unicast).
long IpUdpRecvFrom(int fd, void *buffer, std::size_t size, DWORD *from, WORD *fromPort, DWORD *destination,
                   DWORD *ifIndex, LONG *error);
LONG IpUdpLocalName(int fd, DWORD *address, WORD *port);

// ---- Address-change notification ----
// A descriptor that becomes readable when an IPv4 address or a link of this
// host changes (rtnetlink on Linux). IpDrainAddressChange reads what is
// waiting and answers whether anything was a change; IpCloseAddressChange
// closes the descriptor. -1 (*error set) when notification is not available.
int NotifyAddrChange(LONG *error);
bool IpDrainAddressChange(int fd);
void IpCloseAddressChange(int fd);

// Waits for an address or link change; another thread may cancel the wait.
// Built on NotifyAddrChange.
class IpAddressChangeWait
{
public:
    enum Result { Changed, Cancelled, TimedOut, Failed };
    IpAddressChangeWait();
    ~IpAddressChangeWait();
    IpAddressChangeWait(const IpAddressChangeWait &) = delete;
    IpAddressChangeWait &operator=(const IpAddressChangeWait &) = delete;

    // False when the system gives no notification (Wait then answers Failed).
    bool IsArmed() const { return m_notifyFd >= 0; }
    // timeoutMs < 0: no limit.
    Result Wait(int timeoutMs);
    // Ends the current and every later Wait with Cancelled.
    void Cancel();

private:
    int m_notifyFd = -1;
    int m_cancelFd = -1;
};
