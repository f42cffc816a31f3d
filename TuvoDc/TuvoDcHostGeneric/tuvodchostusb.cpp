/*
 * Builds the USBDevice subtree and the SerialToIndex mapping. USBDevice's Build creates one
 * numbered node for each USB controller that WMI reports, up to ten, each holding a discovery
 * package, an info node and a topology package. The discovery builder first asks its sibling
 * topology for the entry count asynchronously, then reads each entry synchronously. It lists the
 * entries from the expected vendor that the device manager recognises. SerialToIndex walks a
 * device list's numbered entries one at a time through an update visitor; after each visit it adds
 * one parameter per serial found in that entry's DiscoverService table, valued with the entry
 * number.
 */
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostusb.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostdevicemanager.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostids.h"
#include "TuvoDc/TuvoDcHostWintel/tuvodchostwintelusbtopologyservicedatatreebuilder.h"
#include "platform/wmi/wmi.h"

using CTuvoDcHostUSBTopologyPackage = CTuvoDcHostPackage<CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder>;

namespace {
// The programs open \\.\HCD0 to \\.\HCD9.
constexpr int s_iMaxControllers = 10;
} // namespace

// ---- SerialToIndex ----------------------------------------------------------

CTuvoDcHostSerialNumberIndexMappingDTB::CTuvoDcHostSerialNumberIndexMappingDTB(CTuvoDcDataPackage &rPackage,
                                                                               CTuvoDcDataPackage &rDeviceList)
    : CTuvoDcDataTreeBuilder(rPackage), m_rDeviceList(rDeviceList)
{
    // Rebuilt on every use, so the mapping follows the device list's current content.
    SetUpdateMode(UPDATEMODE_BUILD_PER_USE);
    connect(&m_UpdateVisitor, &CTuvoDcUpdateVisitor::VisitFinished, this,
            &CTuvoDcHostSerialNumberIndexMappingDTB::DeviceUpdateVisitFinished);
}

// Entries are visited one after another: each visit's VisitFinished starts the next one, and the
// build ends at the first missing number.
void CTuvoDcHostSerialNumberIndexMappingDTB::Build(bool)
{
    m_iCounter = 0;
    VisitNextEntry();
}

void CTuvoDcHostSerialNumberIndexMappingDTB::VisitNextEntry()
{
    CTuvoDcDataElement *pEntry = nullptr;
    // The walk stops at the first number that has no child, so a gap ends it. For example, with
    // entries 0, 1 and 3, only serials under 0 and 1 are mapped.
    if (!m_rDeviceList.GetChild(QString::number(m_iCounter), pEntry) || !pEntry) {
        // A null m_pEntry also turns a late VisitFinished into a no-op.
        m_pEntry = nullptr;
        emit BuildFinished();
        return;
    }
    m_pEntry = pEntry;
    // Recorded before Visit marks the entry visited, so that afterwards only an entry that this
    // walk was the first to visit gets released.
    m_bEntryWasVisited = pEntry->IsVisited();
    m_UpdateVisitor.Visit(*pEntry);
}

void CTuvoDcHostSerialNumberIndexMappingDTB::DeviceUpdateVisitFinished()
{
    if (!m_pEntry)
        return;
    int iCount = 0;
    // A missing or unreadable count is treated as zero entries.
    if (!m_GetValueCommand.GetIntValue(s_sIdDiscoverService + QStringLiteral(".NumberOfEntries"), *m_pEntry, iCount))
        iCount = 0;
    for (int j = 0; j < iCount; ++j) {
        const QString sSerial = m_GetValueCommand.GetValue(
            QStringLiteral("%1.%2.%3").arg(s_sIdDiscoverService).arg(j).arg(s_sIdSerialNumber), *m_pEntry);
        // A serial is one path component; a device without one gets no element.
        if (sSerial.isEmpty() || sSerial == s_sUnknownValue)
            continue;
        const QString sID = TuvoDcSafeElementID(sSerial);
        if (GetDataPackage().ChildPresent(sID))
            continue; // listed once, with the first entry's number
        // For example, a serial found under entry 2 becomes a parameter named after the safe ID of
        // that serial, with the value "2".
        auto *pParameter = new CTuvoDcParameter(sID, QString::number(m_iCounter));
        AddDataElement(pParameter);
        GetDataPackage().AddChild(*pParameter);
    }
    // An entry outside the subtree a request walks (Layer3InterfaceDevice
    // indexes LANDevice) is released here, or its values would stay as read
    // now; one the request has walked already is released with the request.
    if (!m_bEntryWasVisited)
        m_pEntry->ReleaseVisited();
    ++m_iCounter;
    VisitNextEntry();
}

// ---- USB discovery ----------------------------------------------------------

const QString CTuvoDcHostUSBDiscoverDataTreeBuilder::s_sVendorID = QStringLiteral("1721");

CTuvoDcHostUSBDiscoverDataTreeBuilder::CTuvoDcHostUSBDiscoverDataTreeBuilder(CTuvoDcDataPackage &rPackage,
                                                                             CTuvoDcHostDeviceManager &rDeviceManager)
    : CTuvoDcDataTreeBuilder(rPackage), m_Table(rPackage), m_rDeviceManager(rDeviceManager)
{
    // Rebuilt per use, so the discovery table follows the current topology.
    SetUpdateMode(UPDATEMODE_BUILD_PER_USE);
    m_Table.AddColumn(s_sIdSerialNumber);
    m_Table.AddColumn(s_sIdName);
    connect(&m_GetValueCommand, &CTuvoDcASyncGetValueCommand::ExecuteFinished, this,
            &CTuvoDcHostUSBDiscoverDataTreeBuilder::SlotExecuteFinished);
}

void CTuvoDcHostUSBDiscoverDataTreeBuilder::Build(bool)
{
    // The parent is the controller node that holds the USBTopologyService sibling. Without a
    // parent the table is left as it was and the build ends at once.
    CTuvoDcDataElement *pController = GetDataPackage().GetParent();
    if (!pController) {
        emit BuildFinished();
        return;
    }
    // Updates the sibling topology on the way, which rescans when due.
    m_GetValueCommand.Execute(s_sIdUSBTopologyService + QStringLiteral(".NumberOfEntries"), *pController);
}

void CTuvoDcHostUSBDiscoverDataTreeBuilder::SlotExecuteFinished()
{
    m_Table.Clear();
    CTuvoDcDataElement *pController = GetDataPackage().GetParent();
    CTuvoDcGetValueCommand get;
    // toInt gives 0 for a non-numeric result, so the loop runs zero times and the table stays
    // empty.
    const int iCount = m_GetValueCommand.GetResult().toInt();
    for (int i = 0; pController && i < iCount; ++i) {
        const QString sEntry = QStringLiteral("%1.%2.").arg(s_sIdUSBTopologyService).arg(i);
        // Only entries whose vendor ID text equals s_sVendorID are considered.
        if (get.GetValue(sEntry + s_sIdVendorID, *pController) != s_sVendorID)
            continue;
        const QString sProduct = get.GetValue(sEntry + s_sIdProductID, *pController);
        const QString sRelease = get.GetValue(sEntry + s_sIdDeviceReleaseNumber, *pController);
        QString sDeviceId;
        // The device manager maps product and release to a model ID. Entries with no product, or
        // with no mapping, are skipped.
        if (sProduct.isEmpty() || !m_rDeviceManager.GetDeviceId(sProduct, sRelease, sDeviceId))
            continue;
        const QString sSerial = get.GetValue(sEntry + s_sIdSerialNumber, *pController);
        QStringList record{sSerial, sDeviceId};
        m_Table.AddRecord(record);
        // Each listed device is also handed to the device manager under its serial.
        m_rDeviceManager.AddDevice(sSerial, sProduct);
    }
    emit BuildFinished();
}

// ---- USBDevice --------------------------------------------------------------

CTuvoDcUSBDeviceDataTreeBuilder::CTuvoDcUSBDeviceDataTreeBuilder(CTuvoDcDataPackage &rPackage,
                                                                 CTuvoDcHostDeviceManager &rDeviceManager)
    : CTuvoDcDataTreeBuilder(rPackage),
      m_SerialToIndex(s_sIdSerialToIndex, UPDATEMODE_BUILD_PER_USE, rPackage),
      m_rDeviceManager(rDeviceManager)
{
    // This SerialToIndex indexes this USBDevice package's own numbered controller nodes.
    rPackage.AddChild(m_SerialToIndex);
}

// Deletes the elements that Build registered with AddDataElement.
CTuvoDcUSBDeviceDataTreeBuilder::~CTuvoDcUSBDeviceDataTreeBuilder() { Clear(); }

void CTuvoDcUSBDeviceDataTreeBuilder::Build(bool)
{
    CTuvoDcDataPackage &rUSBDevice = GetDataPackage();
    // The count parameter is created first and filled after the loop, once the number of nodes is
    // known. For example, twelve controllers give ten nodes and NumberOfEntries "10".
    auto *pCount = new CTuvoDcParameter(s_sIdNumberOfEntries);
    AddDataElement(pCount);
    rUSBDevice.AddChild(*pCount);

    const std::vector<WMI_USB_CONTROLLER> controllers = WmiCurrentBackend()->UsbControllers();
    int iCount = 0;
    for (const WMI_USB_CONTROLLER &rController : controllers) {
        if (iCount >= s_iMaxControllers)
            break;
        // Nodes are named 0, 1, … in WMI order, which are the numbers that SerialToIndex walks.
        auto *pNode = new CTuvoDcDataNode(QString::number(iCount));
        auto *pDiscover = new CTuvoDcHostUSBDiscoverPackage(s_sIdDiscoverService, UPDATEMODE_BUILD_PER_USE,
                                                            m_rDeviceManager);
        auto *pInfo = new CTuvoDcDataNode(s_sIdUSBInfoService);
        auto *pHCIName = new CTuvoDcParameter(s_sIdHCIName, rController.Description);
        // The topology builder receives the controller's root hub name.
        auto *pTopology = new CTuvoDcHostUSBTopologyPackage(s_sIdUSBTopologyService, UPDATEMODE_BUILD_PER_USE,
                                                            rController.RootHubName);
        // Children before parents, so that deleting them in order detaches cleanly.
        for (CTuvoDcDataElement *pElement : {static_cast<CTuvoDcDataElement *>(pHCIName),
                                             static_cast<CTuvoDcDataElement *>(pDiscover),
                                             static_cast<CTuvoDcDataElement *>(pInfo),
                                             static_cast<CTuvoDcDataElement *>(pTopology),
                                             static_cast<CTuvoDcDataElement *>(pNode)})
            AddDataElement(pElement);
        rUSBDevice.AddChild(*pNode);
        pNode->AddChild(*pDiscover);
        pNode->AddChild(*pInfo);
        pNode->AddChild(*pTopology);
        pInfo->AddChild(*pHCIName);
        ++iCount;
    }
    pCount->SetValue(QString::number(iCount));
    emit BuildFinished();
}
