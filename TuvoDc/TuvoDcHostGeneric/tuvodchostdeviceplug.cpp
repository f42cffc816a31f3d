/*
 * Builds the HostDevice plug. The provider owns the commands, their bound parameters and the
 * sub-packages, and registers each under its ID. The tree builder fetches them back by ID and
 * arranges them into OSInfo, SystemInfo and the package's first level. The plug creates the device
 * manager, the provider and the builder in that order, each handed the one before it, and destroys
 * them in reverse.
 */
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostdeviceplug.h"

#include "TuvoDc/TuvoDcHostGeneric/tuvodchostids.h"
#include "lib/kernel/winkernel/osversioninfo.h"
#include "platform/wmi/wmi.h"

// ---- Provider ----------------------------------------------------------------

CTuvoDcHostDeviceDataElementProvider::CTuvoDcHostDeviceDataElementProvider(CTuvoDcHostDeviceManager &rDeviceManager)
    : m_HostInfo(m_IpConfig.hostInfo(false)),
      m_USBDevice(s_sIdUSBDevice, UPDATEMODE_BUILD_ONCE, rDeviceManager),
      m_LANDevice(s_sIdLANDevice, UPDATEMODE_BUILD_ONCE, m_HostInfo, rDeviceManager),
      m_InternetConfig(m_HostInfo),
      m_Layer3InterfaceDevice(s_sIdLayer3InterfaceDevice, UPDATEMODE_BUILD_ONCE, m_HostInfo, m_LANDevice)
{
    // Pairs each parameter name with the command that produces it; several names share one
    // command.
    const struct {
        const QString &rsName;
        CTuvoDcCommand &rCommand;
    } results[] = {
        {s_sIdOSName, m_OSInfo},           {s_sIdOSManufacturer, m_OSInfo},
        {s_sIdOSVersion, m_OSInfo},        {s_sIdLocale, m_Locale},
        {s_sIdBIOSVersion, m_SystemInformation}, {s_sIdSystemModel, m_SystemInformation},
        {s_sIdSystemType, m_SystemInformation},  {s_sIdProcessor, m_SystemInformation},
        {s_sIdCurrentTime, m_CurrentTime}, {s_sIdCurrentDate, m_CurrentTime},
    };
    // The lookup lets registration follow its own order, which differs from the table's.
    QHash<QString, CTuvoDcParameter *> byName;
    for (const auto &rResult : results)
        byName.insert(rResult.rsName, &m_Parameters.Add(rResult.rsName, rResult.rCommand, ACCESS_READ_ONLY));
    for (const QString *pName : {&s_sIdOSVersion, &s_sIdOSName, &s_sIdOSManufacturer, &s_sIdLocale, &s_sIdBIOSVersion,
                                 &s_sIdSystemModel, &s_sIdSystemType, &s_sIdProcessor, &s_sIdCurrentTime,
                                 &s_sIdCurrentDate})
        RegisterElement(*byName.value(*pName));
    RegisterElement(m_USBDevice);
    RegisterElement(m_LANDevice);
    RegisterElement(m_AAA);
    RegisterElement(m_Layer3Forwarding);
    RegisterElement(m_InternetConfig);
    RegisterElement(m_Layer3InterfaceDevice);
}

CTuvoDcHostDeviceDataElementProvider::~CTuvoDcHostDeviceDataElementProvider() = default;

// ---- Tree builder ------------------------------------------------------------

CTuvoDcHostDeviceDataTreeBuilder::CTuvoDcHostDeviceDataTreeBuilder(CTuvoDcDataPackage &rPackage,
                                                                   CTuvoDcDataElementProvider &rProvider)
    : CTuvoDcDataTreeBuilder(rPackage, rProvider), m_OSInfo(s_sIdOSInfo), m_SystemInfo(s_sIdSystemInfo)
{
    // An ID the provider does not return is skipped rather than dereferenced.
    auto add = [&rProvider](CTuvoDcDataElement &rParent, const QString &rsID) {
        if (CTuvoDcDataElement *pElement = rProvider.GetElement(rsID))
            rParent.AddChild(*pElement);
    };
    rPackage.AddChild(m_OSInfo);
    for (const QString *pID : {&s_sIdOSName, &s_sIdOSVersion, &s_sIdOSManufacturer, &s_sIdLocale})
        add(m_OSInfo, *pID);
    rPackage.AddChild(m_SystemInfo);
    for (const QString *pID : {&s_sIdCurrentTime, &s_sIdCurrentDate, &s_sIdSystemModel, &s_sIdSystemType,
                               &s_sIdProcessor, &s_sIdBIOSVersion})
        add(m_SystemInfo, *pID);
    // USBDevice hangs only where the system offers the topology and a bus exists.
    if (IsUSBTopologyOffered() && !WmiCurrentBackend()->UsbControllers().empty())
        add(rPackage, s_sIdUSBDevice);
    for (const QString *pID : {&s_sIdLANDevice, &s_sIdAAA, &s_sIdLayer3Forwarding, &s_sIdInternetConfig,
                               &s_sIdLayer3InterfaceDevice})
        add(rPackage, *pID);
}

// Detaches the provider's elements from both nodes and from the package before those elements are
// destroyed.
CTuvoDcHostDeviceDataTreeBuilder::~CTuvoDcHostDeviceDataTreeBuilder()
{
    m_OSInfo.RemoveAllChildren();
    m_SystemInfo.RemoveAllChildren();
    GetDataPackage().RemoveAllChildren();
}

bool CTuvoDcHostDeviceDataTreeBuilder::IsUSBTopologyOffered()
{
    const COsVersionInfo version;
    // NT 4 gives false and Windows 2000 (NT 5) gives true; 98 and ME are accepted by name.
    return (version.isWinNT() && version.majorVersion() >= 5) || version.isWin98() || version.isWinMe();
}

// ---- Plug --------------------------------------------------------------------

CTuvoDcHostDevicePlug::CTuvoDcHostDevicePlug()
    : CTuvoDcDataPackagePlug(s_sIdHostDevice, UPDATEMODE_BUILD_ONCE),
      m_pDeviceManager(std::make_unique<CTuvoDcHostDeviceManager>(*this)),
      m_pProvider(std::make_unique<CTuvoDcHostDeviceDataElementProvider>(*m_pDeviceManager)),
      m_pTreeBuilder(std::make_unique<CTuvoDcHostDeviceDataTreeBuilder>(*this, *m_pProvider))
{
    SetDataTreeBuilder(m_pTreeBuilder.get());
}

// Reverse order: the builder detaches the first level, the provider's
// packages go, then the device manager unloads the device-type plug-ins.
CTuvoDcHostDevicePlug::~CTuvoDcHostDevicePlug()
{
    m_pTreeBuilder.reset();
    m_pProvider.reset();
    m_pDeviceManager.reset();
}
