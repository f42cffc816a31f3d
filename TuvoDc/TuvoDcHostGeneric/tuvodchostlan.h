#pragma once
// HostDevice.LANDevice: one entry per network interface (loopback aside),
// each with the supported routers found through it (DiscoverService) and its
// link state and traffic (LANEthernetLinkConfig); the router finder runs for
// the module's life and every supported router is handed to the device
// manager. HostDevice.Layer3InterfaceDevice: one entry per interface with its
// name, DHCP state, addresses and masks, gateways and DNS servers.
#include <QMap>

#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodctable.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostpackage.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostusb.h"
#include "lib/business/kestreldevfinderex.h"
#include "lib/netcfg/iphostinfo.h"

class CTuvoDcHostDeviceManager;

class CTuvoDcHostLANDiscoverDataTreeBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    CTuvoDcHostLANDiscoverDataTreeBuilder(CTuvoDcDataPackage &rPackage, const CIpInterface &rInterface,
                                          CKestrelDevFinderEx &rFinder, CTuvoDcHostDeviceManager &rDeviceManager);

public slots:
    void DeviceFound(const CKestrelDev &rDevice);
    void DeviceDied(const CKestrelDev &rDevice);

private:
    void RebuildTable();

    QMap<QString, QString> m_Routers; // router ID -> model device ID
    CTuvoDcTable m_Table;
    CMacAddress m_MacAddress;
    CKestrelDevFinderEx &m_rFinder;
    CTuvoDcHostDeviceManager &m_rDeviceManager;
};
using CTuvoDcHostLANDiscoverPackage = CTuvoDcHostPackage<CTuvoDcHostLANDiscoverDataTreeBuilder>;

// Reads the interface's counters and media state again on every request.
class CTuvoDcCommandGetLinkStatistics : public CTuvoDcCommand
{
    Q_OBJECT
public:
    explicit CTuvoDcCommandGetLinkStatistics(const CIpInterface &rInterface);
    void ExecuteCommand() override;

private:
    CIpInterface m_Interface;
};

class CTuvoDcHostLinkConfigPackage : public CTuvoDcDataPackage
{
public:
    explicit CTuvoDcHostLinkConfigPackage(const CIpInterface &rInterface);
    ~CTuvoDcHostLinkConfigPackage() override;

private:
    CTuvoDcCommandGetLinkStatistics m_Command;
    CTuvoDcHostBoundParameters m_Parameters;
    CTuvoDcDataTreeBuilder m_Builder;
};

class CTuvoDcHostLANDeviceDataTreeBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    CTuvoDcHostLANDeviceDataTreeBuilder(CTuvoDcDataPackage &rPackage, CIpHostInfo &rHostInfo,
                                        CTuvoDcHostDeviceManager &rDeviceManager);
    ~CTuvoDcHostLANDeviceDataTreeBuilder() override;

    CKestrelDevFinderEx &Finder() { return m_Finder; }

public slots:
    void InterfaceUpdated(const CKestrelDev &rDevice);

private:
    void AddInterfaceEntry(const CIpInterface &rInterface);

    CIpHostInfo &m_rHostInfo;
    CTuvoDcHostDeviceManager &m_rDeviceManager;
    CKestrelDevFinderEx m_Finder;
    CTuvoDcTable m_Table;
    CTuvoDcHostSerialToIndexPackage m_SerialToIndex;
    bool m_bFinderStarted = false;
};
using CTuvoDcHostLANDevicePackage = CTuvoDcHostPackage<CTuvoDcHostLANDeviceDataTreeBuilder>;

class CTuvoDcHostIPInterfaceDataTreeBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    CTuvoDcHostIPInterfaceDataTreeBuilder(CTuvoDcDataPackage &rPackage, const CIpInterface &rInterface);
    void Build(bool bFirstBuild) override;

private:
    CIpInterface m_Interface;
    CTuvoDcParameter m_InterfaceName;
    CTuvoDcDataNode m_IPAddress, m_DefaultGateway, m_DNSServer;
    CTuvoDcTable m_IPAddressTable, m_GatewayTable, m_DNSServerTable;
    CTuvoDcParameter m_DHCPEnabled;
};
using CTuvoDcHostIPInterfacePackage = CTuvoDcHostPackage<CTuvoDcHostIPInterfaceDataTreeBuilder>;

class CTuvoDcHostLayer3InterfaceDeviceDataTreeBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    CTuvoDcHostLayer3InterfaceDeviceDataTreeBuilder(CTuvoDcDataPackage &rPackage, CIpHostInfo &rHostInfo,
                                                    CTuvoDcDataPackage &rLANDevice);

private:
    CTuvoDcTable m_Table;
    CTuvoDcHostSerialToIndexPackage m_SerialToIndex;
};
using CTuvoDcHostLayer3InterfaceDevicePackage = CTuvoDcHostPackage<CTuvoDcHostLayer3InterfaceDeviceDataTreeBuilder>;
