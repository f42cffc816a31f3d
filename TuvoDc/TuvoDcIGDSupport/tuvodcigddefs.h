#pragma once
// The vocabulary of the IGD support: element IDs of the nodes it makes, the
// names of a UPnP device description, and the UPnP Internet gateway device
// types, services, actions, arguments and fault texts. Every module that
// reads or emulates a gateway names them through these members; comparisons
// with them are exact and case-sensitive.
#include <QString>
#include <QStringList>

// Element IDs: the text equals the name after s_sElementID.
#define TUVODC_IGD_ELEMENT_IDS(X)                                                                       \
    X(WANConnectionDevice) X(WANPPPConnection) X(WANIPConnection) X(DeviceInfo) X(Layer3Forwarding)    \
    X(DefaultConnectionService) X(LANDevice) X(WANDevice) X(WANCommonInterfaceConfig) X(WANDSLLinkConfig) \
    X(LANHostConfigManagement) X(LANDeviceIPAddress) X(LANDeviceIPMask) X(LANDeviceIPIndex)           \
    X(LANDeviceIPNumberofEntries) X(ExternalDNSServer) X(ExternalDNSServerIndex)                      \
    X(ExternalDNSServerNumberOfEntries) X(ForwardingTable) X(ForwardIndex) X(ForwardNumberOfEntries)  \
    X(WANPPPTransport) X(PPPoEService) X(Authentication) X(UserName) X(UserInfo) X(Password) X(Access) \
    X(PPPoEServiceRefresh) X(RefreshTimeout) X(ServiceNumberOfEntries) X(LANEthernetLinkConfig)       \
    X(TransportService) X(TransportedPPPConnection) X(GetMIBRequest) X(GetMIBNextRequest)             \
    X(CommunityString) X(RequestObjectName) X(ResponseObjectName) X(ResponseObjectValue)              \
    X(ResponseErrorStatus)

#define TUVODC_IGD_DECLARE(prefix, name) static const QString prefix##name;
#define TUVODC_IGD_DECLARE_ID(name) TUVODC_IGD_DECLARE(s_sElementID, name)

class CTuvoDcIGDDataElementIDs
{
public:
    TUVODC_IGD_ELEMENT_IDS(TUVODC_IGD_DECLARE_ID)
    // Every text, in the order above.
    static QStringList All();
};

class CTuvoDcIGDDDDDefinitions
{
public:
    static const QString s_sDeviceDescriptionFile;  // "TUVO.xml"
    static const QString s_sElementNameDevice;
    static const QString s_sElementNameDeviceType;
    static const QString s_sElementNameDeviceId;     // also the ID of a device package's UDN parameter
    static const QString s_sElementNameUDN;
    static const QString s_sElementNameDeviceList;
    static const QString s_sElementNameService;
    static const QString s_sElementNameServiceType;
    static const QString s_sElementNameServiceId;    // also the ID of a service package's service ID parameter
    static const QString s_sElementNameControlURL;
    static const QString s_sElementNameServiceList;
    static QStringList All();
};

// Argument names of the refresh and transport actions (text = name).
#define TUVODC_IGD_TRANSPORT_ARGUMENTS(X)                                                              \
    X(RefreshTimeout) X(ServiceNumberOfEntries) X(TransportType) X(TransportedPPPConnection)           \
    X(TransportedPPPoEState) X(TransportedPPPoEACName) X(PPPoEACName) X(PPPoEServiceName)              \
    X(TransportedPPPoEServiceName) X(PPPoEServiceIndex) X(PPPoEServiceNumberOfEntries)

// Action names; the vendor's own begin with "X_".
#define TUVODC_IGD_ACTIONS(X)                                                                          \
    X(X_GetDeviceInfo) X(GetDefaultConnectionService) X(X_GetGenericIPAddressEntry)                    \
    X(X_GetDSLLinkProperties) X(X_GetDSLLinkStatistics) X(X_GetIPProperties) X(X_GetIPStatistics)      \
    X(X_GetPPPProperties) X(X_GetPPPStatistics) X(GetCommonLinkProperties)                             \
    X(X_GetCommonInterfaceStatistics) X(X_GetCommonInterfaceProperties) X(X_GetExternalDNSServer)      \
    X(X_GetGenericForwardingTableEntry) X(X_GetHostConfigProperties) X(X_GetTransportProperties)       \
    X(X_GetPPPoEProperties) X(X_GetGenericPPPoEServiceEntry) X(X_GetPPPoEServiceRefresh)              \
    X(X_GetInterfaceStatistics) X(X_GetMIBRequest) X(X_GetMIBNextRequest)

// Output arguments with the prefix "New" (text = name).
#define TUVODC_IGD_NEW_ARGUMENTS(X)                                                                    \
    X(NewProductName) X(NewVendorName) X(NewProductRelease) X(NewBoardName) X(NewSerialNumber)        \
    X(NewCustomizationPattern) X(NewBootloaderFlags) X(NewSoftwareRelease) X(NewASICVersion)          \
    X(NewFlashInfo) X(NewIGDModelVersion) X(NewTotalBytesSent) X(NewTotalBytesReceived)               \
    X(NewTotalPacketsSent) X(NewTotalPacketsReceived) X(NewPhysicalLinkStatus) X(NewReceiveMargin)    \
    X(NewSendMargin) X(NewReceiveAttenuation) X(NewSendAttenuation) X(NewLossOfSignal)                \
    X(NewLossOfLink) X(NewLossOfFraming) X(NewErrorredSeconds) X(NewUptime)                           \
    X(NewDefaultConnectionService) X(NewWANAccessType) X(NewLayer1UpstreamMaxBitRate)                 \
    X(NewLayer1DownstreamMaxBitRate) X(NewLocalInterfaceVendor) X(NewRemoteInterfaceVendor)           \
    X(NewChannelMode) X(NewLinkType) X(NewLinkStatus) X(NewModulationType) X(NewDestinationAddress)   \
    X(NewATMEncapsulation) X(NewFCSPreserved) X(NewAutoConfig) X(NewModemMode) X(NewATMOAMStatus)     \
    X(NewATMQoSCategory) X(NewConnectionType) X(NewRSIPAvailable) X(NewNATEnabled) X(NewDHCPEnabled)  \
    X(NewExternalIPAddress) X(NewExternalIPMask) X(NewExternalDefaultGateway) X(NewName)              \
    X(NewTotalIPPacketsSent) X(NewTotalIPPacketsReceived) X(NewTotalIPBytesSent)                      \
    X(NewTotalIPBytesReceived) X(NewConnectionStatus) X(NewLastConnectionError)                       \
    X(NewExternalDNSServer) X(NewExternalDNSServerIndex) X(NewExternalDNSServerNumberOfEntries)

// Output arguments without the prefix (text = name).
#define TUVODC_IGD_PLAIN_RESULTS(X)                                                                    \
    X(PPPAuthenticationProtocol) X(PPPMRU) X(PPPMTU) X(TotalPPPSDUSent) X(TotalPPPSDUReceived)        \
    X(TotalPPPBytesSent) X(TotalPPPBytesReceived) X(TotalATMCellsSent) X(TotalATMCellsReceived)       \
    X(TotalATMOAMCCSent) X(TotalATMOAMCCReceived) X(TotalATMLBSent) X(TotalATMLBReceived)             \
    X(TotalATMCellsDiscarded) X(TotalAAL5AbortedFrames) X(TotalAAL5ReassemblyTimeout)                 \
    X(TotalAAL5FramesTooLong) X(TotalAAL5FramesSent) X(TotalAAL5FramesReceived) X(UpstreamMaxBitRate) \
    X(DownstreamMaxBitRate) X(DefaultConnectionService) X(TransportService) X(TransportedPPPConnection) \
    X(CommunityString) X(RequestObjectName) X(ResponseObjectName) X(ResponseObjectValue)              \
    X(ResponseErrorStatus)

#define TUVODC_IGD_DECLARE_ARGUMENT(name) TUVODC_IGD_DECLARE(s_sArgument, name)
#define TUVODC_IGD_DECLARE_ACTION(name) TUVODC_IGD_DECLARE(s_sAction, name)
#define TUVODC_IGD_DECLARE_RESULT(name) TUVODC_IGD_DECLARE(s_sResult, name)

class CTuvoDcIGDDefinitions
{
public:
    // Fixed texts.
    static const QString s_sResponse;        // "Response": suffix of a response element's name
    static const QString s_sNotImplemented;  // "_N/I_"
    static const QString s_sNotAvailable;    // "_N/A_"
    static const QString s_sVersion;         // "1.1"

    static const QString s_sDeviceTypeInternetGatewayDevice;
    static const QString s_sDeviceTypeLANDevice;
    static const QString s_sDeviceTypeWANDevice;
    static const QString s_sDeviceTypeWANConnectionDevice;

    static const QString s_sServiceTypeDeviceInfo;
    static const QString s_sServiceTypeLayer3Forwarding;
    static const QString s_sServiceTypeLANHostConfigManagement;
    static const QString s_sServiceTypeWANCommonInterfaceConfig;
    static const QString s_sServiceTypeWANDSLLinkConfig;
    static const QString s_sServiceTypeWANPPPConnection;
    static const QString s_sServiceTypeWANIPConnection;
    static const QString s_sServiceTypeWANPPPTransport;
    static const QString s_sServiceTypeLANEthernetLinkConfig;

    TUVODC_IGD_TRANSPORT_ARGUMENTS(TUVODC_IGD_DECLARE_ARGUMENT)
    TUVODC_IGD_ACTIONS(TUVODC_IGD_DECLARE_ACTION)
    TUVODC_IGD_NEW_ARGUMENTS(TUVODC_IGD_DECLARE_ARGUMENT)
    // Output arguments without "New"; s_sResult, as some share a name with the transport arguments.
    TUVODC_IGD_PLAIN_RESULTS(TUVODC_IGD_DECLARE_RESULT)

    // Faults.
    static const QString s_sUPnPError501;         // the UPnPError element of error 501, as one text
    static const QString s_sFaultCodeClient;      // "Client"
    static const QString s_sElementNameUPnPError; // "UPnPError"

    // Every text, group by group.
    static QStringList All();
};
