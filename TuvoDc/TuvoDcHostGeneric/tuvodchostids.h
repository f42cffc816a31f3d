/*
 * Declares the host collector's element IDs, its module names and its device IDs from a single
 * name list. Each name becomes an extern QString constant, s_sId plus the name, whose text is the
 * name itself. TuvoDcHostAllIDs returns them all in list order.
 */
#pragma once
// The element IDs of the host collector, one text constant per name, and the
// module names and device IDs its device manager deals in.
#include <QString>
#include <QStringList>

// Each name is pasted into an identifier and turned into text, so it must be a valid identifier.
// Adding a name here gives it a constant and a place in the list.
#define TUVODCHOST_IDS(X)                                                                                    \
    X(tuvodckrUSB) X(tuvodckrETH) X(Dc) X(HostDevice) X(OSName) X(OSVersion) X(OSManufacturer) X(Locale)       \
    X(SystemModel) X(SystemType) X(Processor) X(BIOSVersion) X(OSInfo) X(SystemInfo) X(DiscoverService)        \
    X(Name) X(SerialNumber) X(KR120) X(KRUSB) X(KRUSBISDN) X(KRUSB260) X(KR240) X(KR260) X(KR380)             \
    X(USBDevice) X(USBInfoService) X(HCIName) X(USBTopologyService) X(NumberOfEntries) X(ProductID)            \
    X(VendorID) X(DeviceReleaseNumber) X(Status) X(CurrentTime) X(CurrentDate) X(AAA) X(Definition) X(File)    \
    X(Tree) X(LANDevice) X(Layer3Forwarding) X(ICMPEcho) X(DestIPAddress) X(EchoTimeout) X(EchoReply)          \
    X(InternetConfig) X(HTTPRequest) X(DestPort) X(RequestURI) X(RequestTimeout) X(RequestHost)                 \
    X(HTTPReplyStatus) X(DNSQuery) X(Domain) X(QueryTimeout) X(DNSAnswerCode) X(AnswerIPAddress)                \
    X(LANEthernetLinkConfig) X(PhysicalLinkStatus) X(TotalBytesSent) X(TotalBytesReceived) X(ProxyEnabled)      \
    X(HTTPProxy) X(SecureProxy) X(FTPProxy) X(GopherProxy) X(SocksProxy) X(HTTPPort) X(SecurePort) X(FTPPort)   \
    X(GopherPort) X(SocksPort) X(SerialToIndex) X(Index) X(InterfaceName) X(IPAddress) X(SubnetMask)            \
    X(DefaultGateway) X(DNSServer) X(DHCPEnabled) X(Layer3InterfaceDevice)

#define TUVODCHOST_DECLARE_ID(name) extern const QString s_sId##name;
TUVODCHOST_IDS(TUVODCHOST_DECLARE_ID)
#undef TUVODCHOST_DECLARE_ID

// Every ID above, in this order.
const QStringList &TuvoDcHostAllIDs();
