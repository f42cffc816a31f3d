/*
 * Builds the data tree of a UPnP Internet gateway from its device description. The factory makes
 * one package per element ID. Once authentication is granted, the package's builder asks the
 * device for the description file and parses the text that comes back in ActionFinished. Parsing
 * turns the root's embedded LAN and WAN devices and its DeviceInfo and Layer3Forwarding services
 * into packages. Each device package constructor then turns its own embedded devices and services
 * into child packages or table entries, matched by exact type text.
 */
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigdgateway.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcIGDSupport/tuvodcigddefs.h"

using DDD = CTuvoDcIGDDDDDefinitions;
using IDs = CTuvoDcIGDDataElementIDs;
using IGD = CTuvoDcIGDDefinitions;
using Reader = CTuvoDcIGDDescriptionReader;

namespace {
// GetDeviceParts always fills both lists, and this helper keeps only one of them. A caller that
// needs both calls it twice, and the description is walked each time.
TuvoDcDomNodeList DeviceParts(const QDomNode &rDevice, bool bServices)
{
    TuvoDcDomNodeList services;
    TuvoDcDomNodeList devices;
    Reader::GetDeviceParts(rDevice, services, devices);
    return bServices ? services : devices;
}
} // namespace

// ---- embedded devices --------------------------------------------------------

CTuvoDcIGDWANConnectionDevice::CTuvoDcIGDWANConnectionDevice(const QDomNode &rDevice, CTuvoDcIGDDevice &rIGDDevice,
                                                             CTuvoDcDataNode &rWANDevice)
    : CTuvoDcIGDDevicePackage(IDs::s_sElementIDWANConnectionDevice, rDevice, UPDATEMODE_BUILD_ONCE),
      m_PPPConnections(IDs::s_sElementIDWANPPPConnection, *this),
      m_IPConnections(IDs::s_sElementIDWANIPConnection, *this),
      m_PPPTransports(IDs::s_sElementIDWANPPPTransport, *this)
{
    // Services are matched by their exact type text, and a type not listed here is ignored. DSL
    // link config becomes a single child package. PPP connections, IP connections and PPP
    // transports each go into their own table, one entry per service.
    for (const QDomNode &rService : DeviceParts(rDevice, true)) {
        const QString sType = Reader::GetServiceType(rService);
        if (sType == IGD::s_sServiceTypeWANDSLLinkConfig) {
            auto *pPackage = new CTuvoDcIGDWANDSLLinkConfig(rService, rIGDDevice);
            GetBuilder().AddDataElement(pPackage);
            AddChild(*pPackage);
        } else if (sType == IGD::s_sServiceTypeWANPPPConnection) {
            // PPP connections are also given the enclosing WAN device.
            m_PPPConnections.Table().AddEntry(new CTuvoDcIGDWANPPPConnection(rService, rIGDDevice, rWANDevice));
        } else if (sType == IGD::s_sServiceTypeWANIPConnection) {
            m_IPConnections.Table().AddEntry(new CTuvoDcIGDWANIPConnection(rService, rIGDDevice));
        } else if (sType == IGD::s_sServiceTypeWANPPPTransport) {
            m_PPPTransports.Table().AddEntry(new CTuvoDcIGDWANPPPTransport(rService, rIGDDevice, rWANDevice));
        }
    }
}

CTuvoDcIGDWANConnectionDevice::~CTuvoDcIGDWANConnectionDevice() = default;

CTuvoDcIGDWANDevice::CTuvoDcIGDWANDevice(const QDomNode &rDevice, CTuvoDcIGDDevice &rIGDDevice)
    : CTuvoDcIGDDevicePackage(IDs::s_sElementIDWANDevice, rDevice, UPDATEMODE_BUILD_ONCE),
      m_ConnectionDevices(IDs::s_sElementIDWANConnectionDevice, *this)
{
    // Only embedded devices of the WAN connection type are kept, and each is handed this WAN
    // device.
    for (const QDomNode &rEmbedded : DeviceParts(rDevice, false)) {
        if (Reader::GetDeviceType(rEmbedded) == IGD::s_sDeviceTypeWANConnectionDevice)
            m_ConnectionDevices.Table().AddEntry(new CTuvoDcIGDWANConnectionDevice(rEmbedded, rIGDDevice, *this));
    }
    // Each WANCommonInterfaceConfig service found becomes a child package of this WAN device.
    for (const QDomNode &rService : DeviceParts(rDevice, true)) {
        if (Reader::GetServiceType(rService) == IGD::s_sServiceTypeWANCommonInterfaceConfig) {
            auto *pPackage = new CTuvoDcIGDWANCommonInterfaceConfig(rService, rIGDDevice);
            GetBuilder().AddDataElement(pPackage);
            AddChild(*pPackage);
        }
    }
}

CTuvoDcIGDWANDevice::~CTuvoDcIGDWANDevice() = default;

CTuvoDcIGDLANDevice::CTuvoDcIGDLANDevice(const QDomNode &rDevice, CTuvoDcIGDDevice &rIGDDevice)
    : CTuvoDcIGDDevicePackage(IDs::s_sElementIDLANDevice, rDevice, UPDATEMODE_BUILD_ONCE),
      m_EthernetLinks(IDs::s_sElementIDLANEthernetLinkConfig, *this)
{
    for (const QDomNode &rService : DeviceParts(rDevice, true)) {
        const QString sType = Reader::GetServiceType(rService);
        if (sType == IGD::s_sServiceTypeLANHostConfigManagement) {
            auto *pPackage = new CTuvoDcIGDLANHostConfigManagement(rService, rIGDDevice);
            GetBuilder().AddDataElement(pPackage);
            AddChild(*pPackage);
        } else if (sType == IGD::s_sServiceTypeLANEthernetLinkConfig) {
            m_EthernetLinks.Table().AddEntry(new CTuvoDcIGDLANEthernetLinkConfig(rService, rIGDDevice));
        }
    }
}

CTuvoDcIGDLANDevice::~CTuvoDcIGDLANDevice() = default;

// ---- the gateway -------------------------------------------------------------

CTuvoDcIGDInternetGatewayDeviceDTB::CTuvoDcIGDInternetGatewayDeviceDTB(CTuvoDcDataPackage &rPackage,
                                                                       CTuvoDcIGDDevice &rDevice)
    : CTuvoDcDataTreeBuilder(rPackage),
      m_Authentication(rDevice),
      m_LANDevices(IDs::s_sElementIDLANDevice),  // joins with the first description that has a LAN device
      m_rDevice(rDevice)
{
    // This is decided once, at construction: the authentication node is added only when the device
    // requires authentication.
    if (m_rDevice.IsAuthenticationRequired())
        rPackage.AddChild(m_Authentication);
}

CTuvoDcIGDInternetGatewayDeviceDTB::~CTuvoDcIGDInternetGatewayDeviceDTB()
{
    Clear();
}

// With access granted, the description file is requested with this builder as receiver, and
// BuildFinished is emitted later by ActionFinished. Without access, BuildFinished is emitted at
// once and nothing is built.
void CTuvoDcIGDInternetGatewayDeviceDTB::Build(bool)
{
    if (m_rDevice.GetAuthenticationState() == AUTHENTICATION_GRANTED) {
        m_rDevice.GetFile(*this, DDD::s_sDeviceDescriptionFile);
        return;
    }
    emit BuildFinished();
}

void CTuvoDcIGDInternetGatewayDeviceDTB::ActionFinished(const bool bOk, const QString &rsActionResult)
{
    // A failed fetch skips parsing. The mode then becomes build per use, so the next use runs
    // Build and fetches the description again.
    const bool bRead = bOk && ParseDeviceDescription(rsActionResult);
    // Built for good only once a description was read; otherwise it is fetched again at the next use.
    SetUpdateMode(bRead ? UPDATEMODE_BUILD_ONCE : UPDATEMODE_BUILD_PER_USE);
    emit BuildFinished();
}

bool CTuvoDcIGDInternetGatewayDeviceDTB::ParseDeviceDescription(const QString &rsDescription)
{
    Clear();  // what an earlier description made
    QDomDocument document;
    // A text that fails to load, or whose root has no device, yields false.
    if (!Reader::Load(rsDescription, document))
        return false;
    QDomNode root = document.documentElement();
    if (root.isNull() || !Reader::FindDevice(root))
        return false;

    CTuvoDcDataPackage &rPackage = GetDataPackage();
    TuvoDcDomNodeList services;
    TuvoDcDomNodeList devices;
    Reader::GetDeviceParts(root, services, devices);

    // Only the first WAN device in the description is used, and later ones are skipped. This
    // pointer also decides below whether Layer3Forwarding is built.
    CTuvoDcIGDWANDevice *pWANDevice = nullptr;
    for (const QDomNode &rEmbedded : qAsConst(devices)) {
        const QString sType = Reader::GetDeviceType(rEmbedded);
        if (sType == IGD::s_sDeviceTypeLANDevice) {
            // The LAN device node is added to the package only once. The table is cleared before
            // each entry, so it holds a single LAN device: with LAN devices A then B, only B
            // remains.
            if (!rPackage.ChildPresent(IDs::s_sElementIDLANDevice))
                rPackage.AddChild(m_LANDevices.Node());
            m_LANDevices.Table().Clear();
            m_LANDevices.Table().AddEntry(new CTuvoDcIGDLANDevice(rEmbedded, m_rDevice));
        } else if (sType == IGD::s_sDeviceTypeWANDevice && !pWANDevice) {
            pWANDevice = new CTuvoDcIGDWANDevice(rEmbedded, m_rDevice);
            AddDataElement(pWANDevice);
            rPackage.AddChild(*pWANDevice);
        }
    }
    // Services are read after devices so that Layer3Forwarding can be given the WAN device; with
    // no WAN device it is not built. The ChildPresent checks keep at most one DeviceInfo and one
    // Layer3Forwarding.
    for (const QDomNode &rService : qAsConst(services)) {
        const QString sType = Reader::GetServiceType(rService);
        CTuvoDcDataElement *pService = nullptr;
        if (sType == IGD::s_sServiceTypeDeviceInfo && !rPackage.ChildPresent(IDs::s_sElementIDDeviceInfo))
            pService = new CTuvoDcIGDDeviceInfo(rService, m_rDevice);
        else if (sType == IGD::s_sServiceTypeLayer3Forwarding && pWANDevice
                 && !rPackage.ChildPresent(IDs::s_sElementIDLayer3Forwarding))
            pService = new CTuvoDcIGDLayer3Forwarding(rService, m_rDevice, *pWANDevice);
        if (pService) {
            AddDataElement(pService);
            rPackage.AddChild(*pService);
        }
    }
    // Returns true once the root device is found, even if no known device or service was built.
    return true;
}

// The package starts as build per use. ActionFinished switches the mode to build once only after a
// description is read.
CTuvoDcIGDInternetGatewayDevice::CTuvoDcIGDInternetGatewayDevice(CTuvoDcIGDDevice &rDevice)
    : CTuvoDcDataPackage(CTuvoDcIGDDeviceFactory::GetElementID(rDevice), UPDATEMODE_BUILD_PER_USE),
      m_Builder(*this, rDevice)
{
    SetDataTreeBuilder(&m_Builder);
}

CTuvoDcIGDInternetGatewayDevice::~CTuvoDcIGDInternetGatewayDevice() = default;

// ---- factory -----------------------------------------------------------------

QString CTuvoDcIGDDeviceFactory::GetElementID(const CTuvoDcIGDDevice &rDevice)
{
    return TuvoDcSafeElementID(rDevice.GetID());
}

CTuvoDcDataElement *CTuvoDcIGDDeviceFactory::AddDevice(CTuvoDcIGDDevice &rDevice)
{
    const QString sID = GetElementID(rDevice);
    // Devices whose IDs give the same element ID share one package. A known ID returns the
    // existing element and builds nothing.
    if (CTuvoDcDataElement *pKnown = m_Devices.value(sID, nullptr))
        return pKnown;
    auto *pPackage = new CTuvoDcIGDInternetGatewayDevice(rDevice);
    AddElement(pPackage);
    m_Devices.insert(sID, pPackage);
    return GetElement(sID);
}
