/*
 * Builds the LANDevice and Layer3InterfaceDevice subtrees of the host model from one CIpHostInfo.
 * The LANDevice builder owns a router finder that polls once a second. Each interface entry gets a
 * discovery builder that listens to that shared finder and keeps its own map, keyed by finder ID,
 * of the routers seen through its interface's MAC. The builder rewrites its table whenever a
 * router arrives or is lost. When the finder reports a device on an interface that has no entry
 * yet, the host info is read again and that interface gets an entry. The Layer3 builders re-read
 * each interface's addresses, gateways and DNS servers on every build.
 */
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostlan.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostdevicemanager.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostids.h"
#include "lib/netcfg/ipconfig.h"

namespace {
// Poll interval passed to the finder's start(), in milliseconds.
constexpr int s_iFinderIntervalMs = 1000;
// Info key whose value must be non-empty for DeviceFound to consider a device at all.
const QString s_sIgdxVersionKey = QStringLiteral("_IGDXVERSION");
} // namespace

// ---- DiscoverService of one interface ----------------------------------------

CTuvoDcHostLANDiscoverDataTreeBuilder::CTuvoDcHostLANDiscoverDataTreeBuilder(CTuvoDcDataPackage &rPackage,
                                                                             const CIpInterface &rInterface,
                                                                             CKestrelDevFinderEx &rFinder,
                                                                             CTuvoDcHostDeviceManager &rDeviceManager)
    : CTuvoDcDataTreeBuilder(rPackage),
      m_Table(rPackage),
      m_MacAddress(rInterface.macAddress()),
      m_rFinder(rFinder),
      m_rDeviceManager(rDeviceManager)
{
    // The column order matches RebuildTable's records: the finder's device ID goes under
    // SerialNumber and the device manager's ID goes under Name.
    m_Table.AddColumn(s_sIdSerialNumber);
    m_Table.AddColumn(s_sIdName);
    // Every discovery builder is connected to the same finder, so each one sees every device and
    // must filter by its own MAC in DeviceFound. deviceDied is connected through the base finder
    // class.
    connect(&m_rFinder, &CKestrelDevFinderEx::deviceAdded, this, &CTuvoDcHostLANDiscoverDataTreeBuilder::DeviceFound);
    connect(&m_rFinder, &CKestrelDevFinder::deviceDied, this, &CTuvoDcHostLANDiscoverDataTreeBuilder::DeviceDied);
}

void CTuvoDcHostLANDiscoverDataTreeBuilder::DeviceFound(const CKestrelDev &rDevice)
{
    // Only devices reached through this builder's interface are kept; the others belong to a
    // sibling entry's builder.
    if (rDevice.hostInterface().macAddress() != m_MacAddress)
        return;
    if (rDevice.info().value(s_sIgdxVersionKey).isEmpty())
        return;
    const QString sName = rDevice.deviceName();
    QString sDeviceId;
    // A device with no name, or whose name the device manager can't map to an ID, is neither
    // listed nor added to the manager.
    if (sName.isEmpty() || !m_rDeviceManager.GetDeviceId(sName, QString(), sDeviceId))
        return;
    // A repeated report of the same finder ID replaces that key's value instead of adding a second
    // row.
    m_Routers.insert(rDevice.id(), sDeviceId);
    RebuildTable();
    m_rDeviceManager.AddDevice(rDevice.id(), sName);
}

void CTuvoDcHostLANDiscoverDataTreeBuilder::DeviceDied(const CKestrelDev &rDevice)
{
    // QMap::remove returns the number of keys removed, so a device never listed here (other
    // interface, unsupported) leaves the table untouched.
    if (m_Routers.remove(rDevice.id()) > 0)
        RebuildTable();
}

void CTuvoDcHostLANDiscoverDataTreeBuilder::RebuildTable()
{
    // Clears the table and then re-adds every map entry, so rows come out sorted by finder ID
    // because QMap iterates in key order. For example, a map {b→M2, a→M1} yields rows (a, M1) then
    // (b, M2).
    m_Table.Clear();
    for (auto it = m_Routers.cbegin(); it != m_Routers.cend(); ++it) {
        QStringList record{it.key(), it.value()};
        m_Table.AddRecord(record);
    }
}

// ---- LANEthernetLinkConfig ---------------------------------------------------

CTuvoDcCommandGetLinkStatistics::CTuvoDcCommandGetLinkStatistics(const CIpInterface &rInterface)
    : CTuvoDcCommand(true), m_Interface(rInterface)
{
}

void CTuvoDcCommandGetLinkStatistics::ExecuteCommand()
{
    // Counters and link state are read again on each execution from this command's own copy of the
    // interface.
    m_Interface.refreshStatistics();
    SetResult(s_sIdPhysicalLinkStatus, m_Interface.linkStatusText());
    // Only the low 32 bits of each counter are reported, so the values wrap: 5,000,000,000 bytes
    // sent reads as 705032704.
    SetResult(s_sIdTotalBytesSent, QString::number(quint32(m_Interface.bytesSent() & 0xFFFFFFFFu)));
    SetResult(s_sIdTotalBytesReceived, QString::number(quint32(m_Interface.bytesReceived() & 0xFFFFFFFFu)));
    FinishExecution(true);
}

CTuvoDcHostLinkConfigPackage::CTuvoDcHostLinkConfigPackage(const CIpInterface &rInterface)
    : CTuvoDcDataPackage(s_sIdLANEthernetLinkConfig, UPDATEMODE_BUILD_ONCE),
      m_Command(rInterface),
      m_Builder(*this)
{
    // The package uses a plain CTuvoDcDataTreeBuilder; its three parameters are attached once here
    // and are not built per use.
    SetDataTreeBuilder(&m_Builder);
    // Each read-only parameter is bound by name to the result that ExecuteCommand sets under the
    // same ID.
    for (const QString *pName : {&s_sIdPhysicalLinkStatus, &s_sIdTotalBytesSent, &s_sIdTotalBytesReceived})
        AddChild(m_Parameters.Add(*pName, m_Command, ACCESS_READ_ONLY));
}

// Detaches the parameters while they still exist, because the m_Parameters member deletes them
// after this body has run.
CTuvoDcHostLinkConfigPackage::~CTuvoDcHostLinkConfigPackage() { RemoveAllChildren(); }

// ---- LANDevice ---------------------------------------------------------------

CTuvoDcHostLANDeviceDataTreeBuilder::CTuvoDcHostLANDeviceDataTreeBuilder(CTuvoDcDataPackage &rPackage,
                                                                         CIpHostInfo &rHostInfo,
                                                                         CTuvoDcHostDeviceManager &rDeviceManager)
    : CTuvoDcDataTreeBuilder(rPackage),
      m_rHostInfo(rHostInfo),
      m_rDeviceManager(rDeviceManager),
      m_Table(rPackage),
      m_SerialToIndex(s_sIdSerialToIndex, UPDATEMODE_BUILD_PER_USE, rPackage)
{
    // SerialToIndex is given this package as its device list, so it indexes the LANDevice entries
    // themselves.
    rPackage.AddChild(m_SerialToIndex);
    for (const CIpInterface &rInterface : m_rHostInfo.interfaces()) {
        if (rInterface.type() != CIpInterface::TypeLoopback)
            AddInterfaceEntry(rInterface);
    }
    connect(&m_Finder, &CKestrelDevFinderEx::updateDeviceItfc, this,
            &CTuvoDcHostLANDeviceDataTreeBuilder::InterfaceUpdated);
    // If init fails, the finder is never started and no routers are discovered. m_bFinderStarted
    // makes the destructor stop only a finder that was started.
    if (m_Finder.init()) {
        m_Finder.start(s_iFinderIntervalMs);
        m_bFinderStarted = true;
    }
}

CTuvoDcHostLANDeviceDataTreeBuilder::~CTuvoDcHostLANDeviceDataTreeBuilder()
{
    if (m_bFinderStarted)
        m_Finder.stop();
    // The discovery packages listen to the finder: they go while it lives.
    Clear();
}

void CTuvoDcHostLANDeviceDataTreeBuilder::AddInterfaceEntry(const CIpInterface &rInterface)
{
    // The node's ID is left empty. setObjectName below stores the interface's MAC text, which
    // InterfaceUpdated compares against to tell whether an entry already exists.
    auto *pNode = new CTuvoDcDataNode(QString());
    auto *pDiscover = new CTuvoDcHostLANDiscoverPackage(s_sIdDiscoverService, UPDATEMODE_BUILD_PER_USE, rInterface,
                                                        m_Finder, m_rDeviceManager);
    auto *pLink = new CTuvoDcHostLinkConfigPackage(rInterface);
    // Registering both packages with the builder lets Clear in the destructor delete them before
    // the m_Finder member they listen to.
    AddDataElement(pDiscover);
    AddDataElement(pLink);
    pNode->AddChild(*pDiscover);
    pNode->AddChild(*pLink);
    pNode->setObjectName(rInterface.macAddress().toString());
    m_Table.AddEntry(pNode);
}

void CTuvoDcHostLANDeviceDataTreeBuilder::InterfaceUpdated(const CKestrelDev &rDevice)
{
    const QString sMac = rDevice.hostInterface().macAddress().toString();
    // An entry for this MAC already exists, so there is nothing to add.
    for (CTuvoDcDataElement *pEntry = m_Table.GetFirstEntry(); pEntry; pEntry = m_Table.GetNextEntry()) {
        if (pEntry->objectName() == sMac)
            return;
    }
    // An unknown MAC means the interface appeared after construction. Host info is read fresh, and
    // the matching interface is added to the shared host info and given its own entry.
    CIpConfig config;
    CIpHostInfo fresh = config.hostInfo(false);
    for (const CIpInterface &rInterface : fresh.interfaces()) {
        if (rInterface.macAddress().toString() != sMac)
            continue;
        CIpInterface copy(rInterface);
        m_rHostInfo.addInterface(copy);
        AddInterfaceEntry(copy);
    }
}

// ---- Layer3InterfaceDevice ---------------------------------------------------

CTuvoDcHostIPInterfaceDataTreeBuilder::CTuvoDcHostIPInterfaceDataTreeBuilder(CTuvoDcDataPackage &rPackage,
                                                                             const CIpInterface &rInterface)
    : CTuvoDcDataTreeBuilder(rPackage),
      m_Interface(rInterface),
      m_InterfaceName(s_sIdInterfaceName),
      m_IPAddress(s_sIdIPAddress),
      m_DefaultGateway(s_sIdDefaultGateway),
      m_DNSServer(s_sIdDNSServer),
      m_IPAddressTable(m_IPAddress),
      m_GatewayTable(m_DefaultGateway),
      m_DNSServerTable(m_DNSServer),
      m_DHCPEnabled(s_sIdDHCPEnabled)
{
    // Each table is built under its own node rather than under the package, so the package's
    // children are the two parameters and the three nodes.
    m_IPAddressTable.AddColumn(s_sIdIPAddress);
    m_IPAddressTable.AddColumn(s_sIdSubnetMask);
    m_GatewayTable.AddColumn(s_sIdDefaultGateway);
    m_DNSServerTable.AddColumn(s_sIdDNSServer);
    for (CTuvoDcDataElement *pChild : {static_cast<CTuvoDcDataElement *>(&m_InterfaceName),
                                       static_cast<CTuvoDcDataElement *>(&m_IPAddress),
                                       static_cast<CTuvoDcDataElement *>(&m_DefaultGateway),
                                       static_cast<CTuvoDcDataElement *>(&m_DNSServer),
                                       static_cast<CTuvoDcDataElement *>(&m_DHCPEnabled)})
        rPackage.AddChild(*pChild);
}

void CTuvoDcHostIPInterfaceDataTreeBuilder::Build(bool)
{
    // Re-reads the interface on each build and rebuilds all three tables from scratch, so
    // addresses or servers that were removed disappear.
    m_Interface.refresh(false);
    m_InterfaceName.SetValue(m_Interface.description());
    m_DHCPEnabled.SetValue(m_Interface.isDhcpEnabled() ? s_sTrue : s_sFalse);
    m_IPAddressTable.Clear();
    for (int i = 0; i < m_Interface.addressCount(); ++i) {
        const CIpAddress &rAddress = m_Interface.address(quint16(i));
        // Each address row holds the address text and the mask text derived from that address's
        // prefix length.
        QStringList record{rAddress.toString(false), CIpAddress::maskTextFromPrefix(rAddress.prefixLength())};
        m_IPAddressTable.AddRecord(record);
    }
    m_GatewayTable.Clear();
    for (int i = 0; i < m_Interface.gatewayCount(); ++i) {
        QStringList record{m_Interface.gateway(quint16(i)).toString(false)};
        m_GatewayTable.AddRecord(record);
    }
    m_DNSServerTable.Clear();
    for (int i = 0; i < m_Interface.dnsServerCount(); ++i) {
        QStringList record{m_Interface.dnsServer(quint16(i)).toString(false)};
        m_DNSServerTable.AddRecord(record);
    }
    // The build completes synchronously; BuildFinished is emitted before returning.
    emit BuildFinished();
}

CTuvoDcHostLayer3InterfaceDeviceDataTreeBuilder::CTuvoDcHostLayer3InterfaceDeviceDataTreeBuilder(
    CTuvoDcDataPackage &rPackage, CIpHostInfo &rHostInfo, CTuvoDcDataPackage &rLANDevice)
    : CTuvoDcDataTreeBuilder(rPackage),
      m_Table(rPackage),
      m_SerialToIndex(s_sIdSerialToIndex, UPDATEMODE_BUILD_PER_USE, rLANDevice)
{
    // This SerialToIndex reads LANDevice's entries, not this package's, so the numbers it stores
    // are LANDevice entry numbers.
    rPackage.AddChild(m_SerialToIndex);
    for (const CIpInterface &rInterface : rHostInfo.interfaces()) {
        // Uses the same loopback filter and interface order as the LANDevice builder's
        // constructor.
        if (rInterface.type() == CIpInterface::TypeLoopback)
            continue;
        m_Table.AddEntry(new CTuvoDcHostIPInterfacePackage(s_sIdLayer3InterfaceDevice, UPDATEMODE_BUILD_PER_USE,
                                                           rInterface));
    }
}
