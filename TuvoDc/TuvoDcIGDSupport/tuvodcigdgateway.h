#pragma once
// One gateway in the data tree: a package named by the device's ID whose
// subtree mirrors the gateway's device description ("TUVO.xml"): the
// embedded WAN and LAN devices, their connection devices and services. A
// gateway that needs a login shows only its "Authentication" package until
// the login succeeded.
//
//   CTuvoDcIGDDeviceFactory factory;                 // owned by a device-type plug
//   plug.AddChild(*factory.AddDevice(device));       // one package per device
//
// The device package fetches the description at its first use and at every
// use until one with a root device was read; after that it keeps its
// subtree until Refresh, which reads the description anew.
#include <QHash>
#include <memory>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodctable.h"
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigdservices.h"

// A table below a node of its own.
class CTuvoDcIGDTableNode
{
public:
    explicit CTuvoDcIGDTableNode(const QString &rsID) : m_Node(rsID), m_Table(m_Node) {}
    CTuvoDcIGDTableNode(const QString &rsID, CTuvoDcDataNode &rParent) : CTuvoDcIGDTableNode(rsID)
    {
        rParent.AddChild(m_Node);
    }
    CTuvoDcDataNode &Node() { return m_Node; }
    CTuvoDcTable &Table() { return m_Table; }

private:
    CTuvoDcDataNode m_Node;
    CTuvoDcTable m_Table;
};

class CTuvoDcIGDWANConnectionDevice : public CTuvoDcIGDDevicePackage
{
public:
    CTuvoDcIGDWANConnectionDevice(const QDomNode &rDevice, CTuvoDcIGDDevice &rIGDDevice, CTuvoDcDataNode &rWANDevice);
    ~CTuvoDcIGDWANConnectionDevice() override;

private:
    CTuvoDcIGDTableNode m_PPPConnections;
    CTuvoDcIGDTableNode m_IPConnections;
    CTuvoDcIGDTableNode m_PPPTransports;
};

class CTuvoDcIGDWANDevice : public CTuvoDcIGDDevicePackage
{
public:
    CTuvoDcIGDWANDevice(const QDomNode &rDevice, CTuvoDcIGDDevice &rIGDDevice);
    ~CTuvoDcIGDWANDevice() override;

private:
    CTuvoDcIGDTableNode m_ConnectionDevices;
};

class CTuvoDcIGDLANDevice : public CTuvoDcIGDDevicePackage
{
public:
    CTuvoDcIGDLANDevice(const QDomNode &rDevice, CTuvoDcIGDDevice &rIGDDevice);
    ~CTuvoDcIGDLANDevice() override;

private:
    CTuvoDcIGDTableNode m_EthernetLinks;
};

class CTuvoDcIGDInternetGatewayDeviceDTB : public CTuvoDcDataTreeBuilder, public CTuvoDcIGDDeviceClient
{
    Q_OBJECT
public:
    CTuvoDcIGDInternetGatewayDeviceDTB(CTuvoDcDataPackage &rPackage, CTuvoDcIGDDevice &rDevice);
    ~CTuvoDcIGDInternetGatewayDeviceDTB() override;

    // Asks for the description when the device is authenticated; else done at once.
    void Build(bool bFirstBuild) override;
    // Makes the packages of the description; false when it has no root device.
    bool ParseDeviceDescription(const QString &rsDescription);

public slots:
    void ActionFinished(const bool bOk, const QString &rsActionResult) override;

private:
    CTuvoDcIGDAuthentication m_Authentication;
    CTuvoDcIGDTableNode m_LANDevices;
    CTuvoDcIGDDevice &m_rDevice;
};

class CTuvoDcIGDInternetGatewayDevice : public CTuvoDcDataPackage
{
public:
    explicit CTuvoDcIGDInternetGatewayDevice(CTuvoDcIGDDevice &rDevice);
    ~CTuvoDcIGDInternetGatewayDevice() override;
    CTuvoDcIGDInternetGatewayDeviceDTB &GetBuilder() { return m_Builder; }

private:
    CTuvoDcIGDInternetGatewayDeviceDTB m_Builder;
};

// Owns one gateway package per device, registered under the device's ID as
// one path component (TuvoDcSafeElementID).
class CTuvoDcIGDDeviceFactory : public CTuvoDcDataElementProvider
{
public:
    // The package of the device; a device already added keeps its package.
    CTuvoDcDataElement *AddDevice(CTuvoDcIGDDevice &rDevice);
    static QString GetElementID(const CTuvoDcIGDDevice &rDevice);

private:
    QHash<QString, CTuvoDcDataElement *> m_Devices;
};
