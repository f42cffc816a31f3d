#pragma once
// The packages of the gateway's services, the authentication package and
// its two commands. Each service package runs the service's SOAP actions
// through its extracters: actions that give fixed facts run once, those that
// give statistics ("expirable") again at the first use after each request.
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigdpackage.h"

// Sets "Access" to "UnknownAccess", "TRUE" or "FALSE" from the device's
// authentication state; runs again after every request.
class CTuvoDcIGDIsAuthenticatedCommand : public CTuvoDcCommand
{
    Q_OBJECT
public:
    explicit CTuvoDcIGDIsAuthenticatedCommand(CTuvoDcIGDDevice &rDevice);
    void ExecuteCommand() override;

private:
    CTuvoDcIGDDevice &m_rDevice;
};

// Logs in with the inputs "UserName" and "Password"; always succeeds, as the
// outcome is read through "Access".
class CTuvoDcIGDAuthenticateCommand : public CTuvoDcCommand, public CTuvoDcIGDDeviceClient
{
    Q_OBJECT
public:
    explicit CTuvoDcIGDAuthenticateCommand(CTuvoDcIGDDevice &rDevice);
    void ExecuteCommand() override;
    void ActionFinished(const bool bOk, const QString &rsActionResult) override;

private:
    CTuvoDcIGDDevice &m_rDevice;
};

// "Authentication": UserInfo.UserName, UserInfo.Password (write-only; setting
// it logs in) and Access.
class CTuvoDcIGDAuthentication : public CTuvoDcIGDPackage
{
public:
    explicit CTuvoDcIGDAuthentication(CTuvoDcIGDDevice &rDevice);
    ~CTuvoDcIGDAuthentication() override;
};

class CTuvoDcIGDDeviceInfo : public CTuvoDcIGDServicePackage
{
public:
    CTuvoDcIGDDeviceInfo(const QDomNode &rService, CTuvoDcIGDDevice &rDevice);

private:
    void AddMIBFunction(const QString &rsID, const QString &rsActionName);
};

class CTuvoDcIGDForwardingTable : public CTuvoDcIGDServicePackage
{
public:
    CTuvoDcIGDForwardingTable(const QDomNode &rService, CTuvoDcIGDDevice &rDevice);
};

// Its DefaultConnectionService is the path of the service the gateway names
// as its default connection, below the WAN device package given.
class CTuvoDcIGDLayer3Forwarding : public CTuvoDcIGDServicePackage
{
public:
    CTuvoDcIGDLayer3Forwarding(const QDomNode &rService, CTuvoDcIGDDevice &rDevice, CTuvoDcDataNode &rWANDevice);
    ~CTuvoDcIGDLayer3Forwarding() override;

private:
    CTuvoDcIGDForwardingTable m_ForwardingTable;
};

class CTuvoDcIGDWANCommonInterfaceConfig : public CTuvoDcIGDServicePackage
{
public:
    CTuvoDcIGDWANCommonInterfaceConfig(const QDomNode &rService, CTuvoDcIGDDevice &rDevice);
};

class CTuvoDcIGDLANEthernetLinkConfig : public CTuvoDcIGDServicePackage
{
public:
    CTuvoDcIGDLANEthernetLinkConfig(const QDomNode &rService, CTuvoDcIGDDevice &rDevice);
};

class CTuvoDcIGDLANHostConfigManagement : public CTuvoDcIGDServicePackage
{
public:
    CTuvoDcIGDLANHostConfigManagement(const QDomNode &rService, CTuvoDcIGDDevice &rDevice);
};

class CTuvoDcIGDWANDSLLinkConfig : public CTuvoDcIGDServicePackage
{
public:
    CTuvoDcIGDWANDSLLinkConfig(const QDomNode &rService, CTuvoDcIGDDevice &rDevice);
};

class CTuvoDcIGDWANIPConnection : public CTuvoDcIGDServicePackage
{
public:
    CTuvoDcIGDWANIPConnection(const QDomNode &rService, CTuvoDcIGDDevice &rDevice);
};

class CTuvoDcIGDWANPPPConnection : public CTuvoDcIGDServicePackage
{
public:
    CTuvoDcIGDWANPPPConnection(const QDomNode &rService, CTuvoDcIGDDevice &rDevice, CTuvoDcDataNode &rWANDevice);
};

class CTuvoDcIGDWANPPPTransport : public CTuvoDcIGDServicePackage
{
public:
    CTuvoDcIGDWANPPPTransport(const QDomNode &rService, CTuvoDcIGDDevice &rDevice, CTuvoDcDataNode &rWANDevice);
};
