/*
 * Builds the authentication package and one package for each kind of gateway service. Each
 * constructor makes the service's commands, which its package owns, binds parameters to command
 * arguments and results, and registers extracters, whose order is the order in which a build runs
 * them. A command made with ONCE is not expirable, so its extracter leaves the builder after its
 * first success; EXPIRABLE commands are fetched again once they have been expired. Argument names
 * are element IDs with s_sNew in front.
 */
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigdservices.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigddefs.h"

using IDs = CTuvoDcIGDDataElementIDs;
using IGD = CTuvoDcIGDDefinitions;

namespace {
// The prefix put in front of an element ID to give the name of the action argument.
const QString s_sNew = QStringLiteral("New");
// The values passed as bExpirable to AddSoapCommand.
constexpr bool EXPIRABLE = true;
constexpr bool ONCE = false;
} // namespace

// ---- authentication ----------------------------------------------------------

CTuvoDcIGDIsAuthenticatedCommand::CTuvoDcIGDIsAuthenticatedCommand(CTuvoDcIGDDevice &rDevice)
    : CTuvoDcCommand(true), m_rDevice(rDevice)
{
}

void CTuvoDcIGDIsAuthenticatedCommand::ExecuteCommand()
{
    // Answers from the device's state without any network call, and finishes synchronously with
    // success whatever the state.
    switch (m_rDevice.GetAuthenticationState()) {
    case AUTHENTICATION_UNKNOWN:
        SetResult(IDs::s_sElementIDAccess, QStringLiteral("UnknownAccess"));
        break;
    case AUTHENTICATION_GRANTED:
        SetResult(IDs::s_sElementIDAccess, s_sTrue);
        break;
    case AUTHENTICATION_DENIED:
        SetResult(IDs::s_sElementIDAccess, s_sFalse);
        break;
    default:
        TUVODC_ASSERT(0);
        break;
    }
    FinishExecution(true);
}

CTuvoDcIGDAuthenticateCommand::CTuvoDcIGDAuthenticateCommand(CTuvoDcIGDDevice &rDevice)
    : CTuvoDcCommand(false), m_rDevice(rDevice)
{
}

void CTuvoDcIGDAuthenticateCommand::ExecuteCommand()
{
    // When no login is required, the command succeeds at once without calling the device.
    if (!m_rDevice.IsAuthenticationRequired()) {
        FinishExecution(true);  // nobody would answer
        return;
    }
    QString sUserName;
    QString sPassword;
    // A user name or password that was never set is sent as an empty string.
    if (!GetParameter(IDs::s_sElementIDUserName, sUserName, DIRECTION_INPUT))
        sUserName.clear();
    if (!GetParameter(IDs::s_sElementIDPassword, sPassword, DIRECTION_INPUT))
        sPassword.clear();
    // The command passes itself as the client, so the device's answer arrives in ActionFinished.
    m_rDevice.Authenticate(*this, sUserName, sPassword);
}

void CTuvoDcIGDAuthenticateCommand::ActionFinished(const bool, const QString &)
{
    // Finishes with success whatever bOk says, so this command carries no outcome, while Access
    // reports the device's authentication state; a reply that comes when no execution is under way
    // is ignored.
    if (IsExecuting())
        FinishExecution(true);
}

CTuvoDcIGDAuthentication::CTuvoDcIGDAuthentication(CTuvoDcIGDDevice &rDevice)
    : CTuvoDcIGDPackage(IDs::s_sElementIDAuthentication, UPDATEMODE_BUILD_ONCE)
{
    // No extracters are added, so the builder's list is empty and a build finishes at once in
    // build-once mode.
    CTuvoDcCommand &rAuthenticate = AddCommand(new CTuvoDcIGDAuthenticateCommand(rDevice));
    CTuvoDcCommand &rIsAuthenticated = AddCommand(new CTuvoDcIGDIsAuthenticatedCommand(rDevice));
    CTuvoDcDataNode &rUserInfo = AddNode(new CTuvoDcFunctionNode(IDs::s_sElementIDUserInfo), *this);
    // The user name is only stored; setting the password executes the authenticate command, so the
    // user name must be written first.
    AddBound(rUserInfo, IDs::s_sElementIDUserName, IDs::s_sElementIDUserName, rAuthenticate, ACCESS_READ_WRITE);
    AddBound(rUserInfo, IDs::s_sElementIDPassword, IDs::s_sElementIDPassword, rAuthenticate, ACCESS_WRITE_ONLY,
             true);
    // Access is read-only and comes from the state command, not from the login command.
    AddBound(*this, IDs::s_sElementIDAccess, IDs::s_sElementIDAccess, rIsAuthenticated, ACCESS_READ_ONLY);
}

CTuvoDcIGDAuthentication::~CTuvoDcIGDAuthentication() = default;

// ---- services ----------------------------------------------------------------

CTuvoDcIGDDeviceInfo::CTuvoDcIGDDeviceInfo(const QDomNode &rService, CTuvoDcIGDDevice &rDevice)
    : CTuvoDcIGDServicePackage(IDs::s_sElementIDDeviceInfo, rService, UPDATEMODE_BUILD_ONCE, rDevice)
{
    // Only the device-info command is extracted; a MIB command runs only when a client sets its
    // request object name.
    CTuvoDcCommand &rDeviceInfo = AddSoapCommand(IGD::s_sActionX_GetDeviceInfo, ONCE);
    AddMIBFunction(IDs::s_sElementIDGetMIBRequest, IGD::s_sActionX_GetMIBRequest);
    AddMIBFunction(IDs::s_sElementIDGetMIBNextRequest, IGD::s_sActionX_GetMIBNextRequest);
    AddCommandExtracter(*this, rDeviceInfo);
}

void CTuvoDcIGDDeviceInfo::AddMIBFunction(const QString &rsID, const QString &rsActionName)
{
    CTuvoDcCommand &rCommand = AddSoapCommand(rsActionName, ONCE);
    CTuvoDcDataNode &rNode = AddNode(new CTuvoDcFunctionNode(rsID), *this);
    // The request parameters take values from clients, so a client can start a request.
    AddBound(rNode, IDs::s_sElementIDCommunityString, s_sNew + IDs::s_sElementIDCommunityString, rCommand,
             ACCESS_READ_WRITE);
    // Setting the object name executes the request with the community string written before it, so
    // the community string must be set first.
    AddBound(rNode, IDs::s_sElementIDRequestObjectName, s_sNew + IDs::s_sElementIDRequestObjectName, rCommand,
             ACCESS_READ_WRITE, true);
    // The three results are read-only values of the same command, filled once it has run.
    for (const QString &sResult : {IDs::s_sElementIDResponseObjectName, IDs::s_sElementIDResponseObjectValue,
                                   IDs::s_sElementIDResponseErrorStatus})
        AddBound(rNode, sResult, sResult, rCommand, ACCESS_READ_ONLY);
}

CTuvoDcIGDForwardingTable::CTuvoDcIGDForwardingTable(const QDomNode &rService, CTuvoDcIGDDevice &rDevice)
    : CTuvoDcIGDServicePackage(IDs::s_sElementIDForwardingTable, rService, UPDATEMODE_BUILD_PER_USE, rDevice)
{
    // The table extracter is given the names of the entry-index argument and of the entry-count
    // argument, each with the s_sNew prefix.
    CTuvoDcCommand &rEntry = AddSoapCommand(IGD::s_sActionX_GetGenericForwardingTableEntry, EXPIRABLE);
    AddTableExtracter(*this, rEntry, s_sNew + IDs::s_sElementIDForwardIndex,
                      s_sNew + IDs::s_sElementIDForwardNumberOfEntries);
}

CTuvoDcIGDLayer3Forwarding::CTuvoDcIGDLayer3Forwarding(const QDomNode &rService, CTuvoDcIGDDevice &rDevice,
                                                       CTuvoDcDataNode &rWANDevice)
    : CTuvoDcIGDServicePackage(IDs::s_sElementIDLayer3Forwarding, rService, UPDATEMODE_BUILD_PER_USE, rDevice),
      m_ForwardingTable(rService, rDevice)
{
    // The forwarding table is a child package with its own builder, not an extracter of this
    // package.
    AddChild(m_ForwardingTable);
    CTuvoDcCommand &rDefault = AddSoapCommand(IGD::s_sActionGetDefaultConnectionService, EXPIRABLE);
    // The default connection service is written as a path below rWANDevice into a parameter of
    // that ID under this package.
    AddPathExtracter(rWANDevice, rDefault, s_sNew + IDs::s_sElementIDDefaultConnectionService,
                     IDs::s_sElementIDDefaultConnectionService);
}

CTuvoDcIGDLayer3Forwarding::~CTuvoDcIGDLayer3Forwarding() = default;

CTuvoDcIGDWANCommonInterfaceConfig::CTuvoDcIGDWANCommonInterfaceConfig(const QDomNode &rService,
                                                                       CTuvoDcIGDDevice &rDevice)
    : CTuvoDcIGDServicePackage(IDs::s_sElementIDWANCommonInterfaceConfig, rService, UPDATEMODE_BUILD_ONCE, rDevice)
{
    // Statistics are registered before properties, so they are fetched first in each walk.
    AddCommandExtracter(*this, AddSoapCommand(IGD::s_sActionX_GetCommonInterfaceStatistics, EXPIRABLE));
    AddCommandExtracter(*this, AddSoapCommand(IGD::s_sActionX_GetCommonInterfaceProperties, ONCE));
}

CTuvoDcIGDLANEthernetLinkConfig::CTuvoDcIGDLANEthernetLinkConfig(const QDomNode &rService,
                                                                 CTuvoDcIGDDevice &rDevice)
    : CTuvoDcIGDServicePackage(IDs::s_sElementIDLANEthernetLinkConfig, rService, UPDATEMODE_BUILD_PER_USE, rDevice)
{
    // The package is filled by a single expirable statistics command.
    AddCommandExtracter(*this, AddSoapCommand(IGD::s_sActionX_GetInterfaceStatistics, EXPIRABLE));
}

CTuvoDcIGDLANHostConfigManagement::CTuvoDcIGDLANHostConfigManagement(const QDomNode &rService,
                                                                     CTuvoDcIGDDevice &rDevice)
    : CTuvoDcIGDServicePackage(IDs::s_sElementIDLANHostConfigManagement, rService, UPDATEMODE_BUILD_PER_USE,
                               rDevice)
{
    // The address table is filled below a node of its own, not directly under the package.
    CTuvoDcDataNode &rAddresses = AddNode(new CTuvoDcDataNode(IDs::s_sElementIDLANDeviceIPAddress), *this);
    CTuvoDcCommand &rEntry = AddSoapCommand(IGD::s_sActionX_GetGenericIPAddressEntry, EXPIRABLE);
    AddTableExtracter(rAddresses, rEntry, s_sNew + IDs::s_sElementIDLANDeviceIPIndex,
                      s_sNew + IDs::s_sElementIDLANDeviceIPNumberofEntries);
    AddCommandExtracter(*this, AddSoapCommand(IGD::s_sActionX_GetHostConfigProperties, ONCE));
}

CTuvoDcIGDWANDSLLinkConfig::CTuvoDcIGDWANDSLLinkConfig(const QDomNode &rService, CTuvoDcIGDDevice &rDevice)
    : CTuvoDcIGDServicePackage(IDs::s_sElementIDWANDSLLinkConfig, rService, UPDATEMODE_BUILD_ONCE, rDevice)
{
    AddCommandExtracter(*this, AddSoapCommand(IGD::s_sActionX_GetDSLLinkProperties, ONCE));
    AddCommandExtracter(*this, AddSoapCommand(IGD::s_sActionX_GetDSLLinkStatistics, EXPIRABLE));
}

CTuvoDcIGDWANIPConnection::CTuvoDcIGDWANIPConnection(const QDomNode &rService, CTuvoDcIGDDevice &rDevice)
    : CTuvoDcIGDServicePackage(IDs::s_sElementIDWANIPConnection, rService, UPDATEMODE_BUILD_ONCE, rDevice)
{
    // DNS servers fill a node of their own, below this package.
    CTuvoDcDataNode &rDNS = AddNode(new CTuvoDcDataNode(IDs::s_sElementIDExternalDNSServer), *this);
    AddCommandExtracter(*this, AddSoapCommand(IGD::s_sActionX_GetIPProperties, ONCE));
    AddCommandExtracter(*this, AddSoapCommand(IGD::s_sActionX_GetIPStatistics, EXPIRABLE));
    AddTableExtracter(rDNS, AddSoapCommand(IGD::s_sActionX_GetExternalDNSServer, EXPIRABLE),
                      s_sNew + IDs::s_sElementIDExternalDNSServerIndex,
                      s_sNew + IDs::s_sElementIDExternalDNSServerNumberOfEntries);
}

CTuvoDcIGDWANPPPConnection::CTuvoDcIGDWANPPPConnection(const QDomNode &rService, CTuvoDcIGDDevice &rDevice,
                                                       CTuvoDcDataNode &rWANDevice)
    : CTuvoDcIGDServicePackage(IDs::s_sElementIDWANPPPConnection, rService, UPDATEMODE_BUILD_ONCE, rDevice)
{
    CTuvoDcDataNode &rDNS = AddNode(new CTuvoDcDataNode(IDs::s_sElementIDExternalDNSServer), *this);
    CTuvoDcCommand &rProperties = AddSoapCommand(IGD::s_sActionX_GetPPPProperties, ONCE);
    CTuvoDcCommand &rStatistics = AddSoapCommand(IGD::s_sActionX_GetPPPStatistics, EXPIRABLE);
    CTuvoDcCommand &rServers = AddSoapCommand(IGD::s_sActionX_GetExternalDNSServer, EXPIRABLE);
    // The path extracter is registered before the command extracter that shares rProperties, so in
    // each walk it runs first and executes the command when the command has no result.
    AddPathExtracter(rWANDevice, rProperties, s_sNew + IDs::s_sElementIDTransportService,
                     IDs::s_sElementIDTransportService);
    AddCommandExtracter(*this, rProperties);
    AddCommandExtracter(*this, rStatistics);
    AddTableExtracter(rDNS, rServers, s_sNew + IDs::s_sElementIDExternalDNSServerIndex,
                      s_sNew + IDs::s_sElementIDExternalDNSServerNumberOfEntries);
}

CTuvoDcIGDWANPPPTransport::CTuvoDcIGDWANPPPTransport(const QDomNode &rService, CTuvoDcIGDDevice &rDevice,
                                                     CTuvoDcDataNode &rWANDevice)
    : CTuvoDcIGDServicePackage(IDs::s_sElementIDWANPPPTransport, rService, UPDATEMODE_BUILD_ONCE, rDevice)
{
    CTuvoDcCommand &rTransport = AddSoapCommand(IGD::s_sActionX_GetTransportProperties, ONCE);
    CTuvoDcCommand &rPPPoE = AddSoapCommand(IGD::s_sActionX_GetPPPoEProperties, ONCE);
    CTuvoDcCommand &rServices = AddSoapCommand(IGD::s_sActionX_GetGenericPPPoEServiceEntry, EXPIRABLE);
    CTuvoDcCommand &rRefresh = AddSoapCommand(IGD::s_sActionX_GetPPPoEServiceRefresh, ONCE);

    // The refresh node is made with new and handed to AddNode, which takes ownership of it.
    auto *pRefreshNode = new CTuvoDcFunctionNode(IDs::s_sElementIDPPPoEServiceRefresh);
    AddNode(pRefreshNode, *this);
    // Writing the timeout executes the refresh command; the number of services is that command's
    // read-only result.
    AddBound(*pRefreshNode, IDs::s_sElementIDRefreshTimeout, s_sNew + IDs::s_sElementIDRefreshTimeout, rRefresh,
             ACCESS_READ_WRITE, true);
    AddBound(*pRefreshNode, IDs::s_sElementIDServiceNumberOfEntries, s_sNew + IDs::s_sElementIDServiceNumberOfEntries,
             rRefresh, ACCESS_READ_ONLY);
    CTuvoDcDataNode &rServiceNode = AddNode(new CTuvoDcDataNode(IDs::s_sElementIDPPPoEService), *this);

    // As in the PPP connection, the path extracter comes before the command extracter that shares
    // rTransport.
    AddPathExtracter(rWANDevice, rTransport, s_sNew + IDs::s_sElementIDTransportedPPPConnection,
                     IDs::s_sElementIDTransportedPPPConnection);
    AddCommandExtracter(*this, rTransport);
    AddCommandExtracter(*this, rPPPoE);
    // The names of the index and count arguments come from IGD argument constants with the s_sNew
    // prefix, not from element IDs.
    AddTableExtracter(rServiceNode, rServices, s_sNew + IGD::s_sArgumentPPPoEServiceIndex,
                      s_sNew + IGD::s_sArgumentPPPoEServiceNumberOfEntries);
}
