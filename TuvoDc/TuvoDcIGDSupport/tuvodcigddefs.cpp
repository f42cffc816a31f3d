/*
 * Defines the texts declared in the vocabulary header and the All() lists that gather them. Most
 * texts come from X-macro lists in the header. For each name, one macro there declares a member,
 * another here defines it from the name's own spelling, and a third appends it to a QStringList. A
 * name added to a list therefore shows up in all three places, in the same order. The description
 * names, URN types and fault texts are written out by hand, and each must also be added to All()
 * by hand.
 */
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigddefs.h"

// #name stringizes the token, so the text is the name itself:
// TUVODC_IGD_DEFINE(CTuvoDcIGDDataElementIDs, s_sElementID, UserName) defines s_sElementIDUserName
// as "UserName".
#define TUVODC_IGD_DEFINE(cls, prefix, name) const QString cls::prefix##name = QStringLiteral(#name);
// Expands to one "<< member" step, so a whole X-macro list becomes a chain of appends that must
// follow an initial list.
#define TUVODC_IGD_LIST(prefix, name) << prefix##name

#define TUVODC_IGD_DEFINE_ID(name) TUVODC_IGD_DEFINE(CTuvoDcIGDDataElementIDs, s_sElementID, name)
TUVODC_IGD_ELEMENT_IDS(TUVODC_IGD_DEFINE_ID)

QStringList CTuvoDcIGDDataElementIDs::All()
{
#define TUVODC_IGD_LIST_ID(name) TUVODC_IGD_LIST(s_sElementID, name)
    // The chain follows the macro order, so the list starts with WANConnectionDevice and ends with
    // ResponseErrorStatus.
    return QStringList() TUVODC_IGD_ELEMENT_IDS(TUVODC_IGD_LIST_ID);
}

const QString CTuvoDcIGDDDDDefinitions::s_sDeviceDescriptionFile = QStringLiteral("TUVO.xml");
const QString CTuvoDcIGDDDDDefinitions::s_sElementNameDevice = QStringLiteral("device");
const QString CTuvoDcIGDDDDDefinitions::s_sElementNameDeviceType = QStringLiteral("deviceType");
const QString CTuvoDcIGDDDDDefinitions::s_sElementNameDeviceId = QStringLiteral("deviceId");
const QString CTuvoDcIGDDDDDefinitions::s_sElementNameUDN = QStringLiteral("UDN");
const QString CTuvoDcIGDDDDDefinitions::s_sElementNameDeviceList = QStringLiteral("deviceList");
const QString CTuvoDcIGDDDDDefinitions::s_sElementNameService = QStringLiteral("service");
const QString CTuvoDcIGDDDDDefinitions::s_sElementNameServiceType = QStringLiteral("serviceType");
const QString CTuvoDcIGDDDDDefinitions::s_sElementNameServiceId = QStringLiteral("serviceId");
const QString CTuvoDcIGDDDDDefinitions::s_sElementNameControlURL = QStringLiteral("controlURL");
const QString CTuvoDcIGDDDDDefinitions::s_sElementNameServiceList = QStringLiteral("serviceList");

QStringList CTuvoDcIGDDDDDefinitions::All()
{
    // The order here is kept by hand: the file name first, then the element names as declared.
    return {s_sDeviceDescriptionFile, s_sElementNameDevice,      s_sElementNameDeviceType, s_sElementNameDeviceId,
            s_sElementNameUDN,        s_sElementNameDeviceList,  s_sElementNameService,    s_sElementNameServiceType,
            s_sElementNameServiceId,  s_sElementNameControlURL,  s_sElementNameServiceList};
}

const QString CTuvoDcIGDDefinitions::s_sResponse = QStringLiteral("Response");
const QString CTuvoDcIGDDefinitions::s_sNotImplemented = QStringLiteral("_N/I_");
const QString CTuvoDcIGDDefinitions::s_sNotAvailable = QStringLiteral("_N/A_");
const QString CTuvoDcIGDDefinitions::s_sVersion = QStringLiteral("1.1");

// kind must be a string literal, because it is joined with the other literals at compile time. For
// example, ("service", DeviceInfo) gives "urn:schemas-upnp-org:service:DeviceInfo:1".
#define TUVODC_IGD_URN(kind, name) QStringLiteral("urn:schemas-upnp-org:" kind ":" #name ":1")
const QString CTuvoDcIGDDefinitions::s_sDeviceTypeInternetGatewayDevice = TUVODC_IGD_URN("device", InternetGatewayDevice);
const QString CTuvoDcIGDDefinitions::s_sDeviceTypeLANDevice = TUVODC_IGD_URN("device", LANDevice);
const QString CTuvoDcIGDDefinitions::s_sDeviceTypeWANDevice = TUVODC_IGD_URN("device", WANDevice);
const QString CTuvoDcIGDDefinitions::s_sDeviceTypeWANConnectionDevice = TUVODC_IGD_URN("device", WANConnectionDevice);

const QString CTuvoDcIGDDefinitions::s_sServiceTypeDeviceInfo = TUVODC_IGD_URN("service", DeviceInfo);
const QString CTuvoDcIGDDefinitions::s_sServiceTypeLayer3Forwarding = TUVODC_IGD_URN("service", Layer3Forwarding);
const QString CTuvoDcIGDDefinitions::s_sServiceTypeLANHostConfigManagement =
    TUVODC_IGD_URN("service", LANHostConfigManagement);
const QString CTuvoDcIGDDefinitions::s_sServiceTypeWANCommonInterfaceConfig =
    TUVODC_IGD_URN("service", WANCommonInterfaceConfig);
const QString CTuvoDcIGDDefinitions::s_sServiceTypeWANDSLLinkConfig = TUVODC_IGD_URN("service", WANDSLLinkConfig);
const QString CTuvoDcIGDDefinitions::s_sServiceTypeWANPPPConnection = TUVODC_IGD_URN("service", WANPPPConnection);
const QString CTuvoDcIGDDefinitions::s_sServiceTypeWANIPConnection = TUVODC_IGD_URN("service", WANIPConnection);
const QString CTuvoDcIGDDefinitions::s_sServiceTypeWANPPPTransport = TUVODC_IGD_URN("service", WANPPPTransport);
const QString CTuvoDcIGDDefinitions::s_sServiceTypeLANEthernetLinkConfig =
    TUVODC_IGD_URN("service", LANEthernetLinkConfig);

// Arguments, actions and plain results use different prefixes. A name in two lists, like
// TransportedPPPConnection, therefore yields two members with the same text:
// s_sArgumentTransportedPPPConnection and s_sResultTransportedPPPConnection.
#define TUVODC_IGD_DEFINE_ARGUMENT(name) TUVODC_IGD_DEFINE(CTuvoDcIGDDefinitions, s_sArgument, name)
#define TUVODC_IGD_DEFINE_ACTION(name) TUVODC_IGD_DEFINE(CTuvoDcIGDDefinitions, s_sAction, name)
#define TUVODC_IGD_DEFINE_RESULT(name) TUVODC_IGD_DEFINE(CTuvoDcIGDDefinitions, s_sResult, name)
TUVODC_IGD_TRANSPORT_ARGUMENTS(TUVODC_IGD_DEFINE_ARGUMENT)
TUVODC_IGD_ACTIONS(TUVODC_IGD_DEFINE_ACTION)
TUVODC_IGD_NEW_ARGUMENTS(TUVODC_IGD_DEFINE_ARGUMENT)
TUVODC_IGD_PLAIN_RESULTS(TUVODC_IGD_DEFINE_RESULT)

const QString CTuvoDcIGDDefinitions::s_sUPnPError501 = QStringLiteral(
    "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode xmlns=\"\">501</errorCode>"
    "<errorDescription xmlns=\"\">Action failed</errorDescription></UPnPError>");
const QString CTuvoDcIGDDefinitions::s_sFaultCodeClient = QStringLiteral("Client");
const QString CTuvoDcIGDDefinitions::s_sElementNameUPnPError = QStringLiteral("UPnPError");

QStringList CTuvoDcIGDDefinitions::All()
{
#define TUVODC_IGD_LIST_ARGUMENT(name) TUVODC_IGD_LIST(s_sArgument, name)
#define TUVODC_IGD_LIST_ACTION(name) TUVODC_IGD_LIST(s_sAction, name)
#define TUVODC_IGD_LIST_RESULT(name) TUVODC_IGD_LIST(s_sResult, name)
    // The order is: the 17 fixed, device type and service type texts; then the transport
    // arguments, actions, New arguments and plain results from their macros; then the three fault
    // texts. Repeated texts are kept, which is why the list holds 141 entries.
    return QStringList{s_sResponse, s_sNotImplemented, s_sNotAvailable, s_sVersion,
                       s_sDeviceTypeInternetGatewayDevice, s_sDeviceTypeLANDevice, s_sDeviceTypeWANDevice,
                       s_sDeviceTypeWANConnectionDevice,
                       s_sServiceTypeDeviceInfo, s_sServiceTypeLayer3Forwarding,
                       s_sServiceTypeLANHostConfigManagement, s_sServiceTypeWANCommonInterfaceConfig,
                       s_sServiceTypeWANDSLLinkConfig, s_sServiceTypeWANPPPConnection, s_sServiceTypeWANIPConnection,
                       s_sServiceTypeWANPPPTransport, s_sServiceTypeLANEthernetLinkConfig}
           TUVODC_IGD_TRANSPORT_ARGUMENTS(TUVODC_IGD_LIST_ARGUMENT) TUVODC_IGD_ACTIONS(TUVODC_IGD_LIST_ACTION)
               TUVODC_IGD_NEW_ARGUMENTS(TUVODC_IGD_LIST_ARGUMENT) TUVODC_IGD_PLAIN_RESULTS(TUVODC_IGD_LIST_RESULT)
           << s_sUPnPError501 << s_sFaultCodeClient << s_sElementNameUPnPError;
}
