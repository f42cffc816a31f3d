#pragma once
// HostDevice.USBDevice: one node per USB host controller with the modems
// found in its topology (DiscoverService), its description (USBInfoService)
// and the topology table (USBTopologyService); and SerialToIndex, which maps
// every device serial number that a device list's DiscoverService tables name
// to the number of the entry it was found under.
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcsearchvisitor.h"
#include "TuvoDc/TuvoDcFramework/tuvodctable.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostpackage.h"

class CTuvoDcHostDeviceManager;

class CTuvoDcHostSerialNumberIndexMappingDTB : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    CTuvoDcHostSerialNumberIndexMappingDTB(CTuvoDcDataPackage &rPackage, CTuvoDcDataPackage &rDeviceList);
    void Build(bool bFirstBuild) override;

public slots:
    void DeviceUpdateVisitFinished();

private:
    void VisitNextEntry();

    CTuvoDcUpdateVisitor m_UpdateVisitor;
    CTuvoDcGetValueCommand m_GetValueCommand;
    int m_iCounter = 0;
    CTuvoDcDataElement *m_pEntry = nullptr;
    bool m_bEntryWasVisited = false;
    CTuvoDcDataPackage &m_rDeviceList;
};
using CTuvoDcHostSerialToIndexPackage = CTuvoDcHostPackage<CTuvoDcHostSerialNumberIndexMappingDTB>;

class CTuvoDcHostUSBDiscoverDataTreeBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    CTuvoDcHostUSBDiscoverDataTreeBuilder(CTuvoDcDataPackage &rPackage, CTuvoDcHostDeviceManager &rDeviceManager);
    void Build(bool bFirstBuild) override;

    static const QString s_sVendorID; // "1721"

public slots:
    void SlotExecuteFinished();

private:
    CTuvoDcASyncGetValueCommand m_GetValueCommand;
    CTuvoDcTable m_Table;
    CTuvoDcHostDeviceManager &m_rDeviceManager;
};
using CTuvoDcHostUSBDiscoverPackage = CTuvoDcHostPackage<CTuvoDcHostUSBDiscoverDataTreeBuilder>;

class CTuvoDcUSBDeviceDataTreeBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    CTuvoDcUSBDeviceDataTreeBuilder(CTuvoDcDataPackage &rPackage, CTuvoDcHostDeviceManager &rDeviceManager);
    ~CTuvoDcUSBDeviceDataTreeBuilder() override;
    void Build(bool bFirstBuild) override;

private:
    CTuvoDcHostSerialToIndexPackage m_SerialToIndex;
    CTuvoDcHostDeviceManager &m_rDeviceManager;
};
using CTuvoDcHostUSBDevicePackage = CTuvoDcHostPackage<CTuvoDcUSBDeviceDataTreeBuilder>;
