/*
 * Finds routers, turns each new one into a data package of the device-type plug, and refreshes
 * packages when the UI reports changes. CTuvoDcKR240DeviceFinder filters the router finder's
 * results by name and keeps one device per ID. The data tree builder counts outstanding device
 * requests across all builders in s_iPendingRequests: each new request searches every second, and
 * once none are left the search slows to every five seconds. For each found device the builder
 * adds the factory's package and watches two UI data elements; their value changes lead to a
 * refresh of the whole plug or of one package.
 */
#include "TuvoDc/TuvoDcKR240Support/tuvodckr240plug.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "gui/systray/tuvosystray.h"
#include "lib/business/kestreldevfinderex.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {
constexpr int s_iSearchMs = 1000;
constexpr int s_iIdleSearchMs = 5000;
const QString s_sPlugID = QStringLiteral("KR240");
const QString s_sStateTail = QStringLiteral(".State");
const QString s_sDevicePrefix = QStringLiteral("Device.");
const QString s_sDDDUpdatedTail = QStringLiteral(".WANDevice.WANCommonInterfaceConfig.DDDUpdated");
const QString s_sPlugPrefix = QStringLiteral("KR240.");

// Shared by all builders; each builder takes back its own outstanding requests in its destructor.
int s_iPendingRequests = 0;
TuvoDcKR240NguiItfcSource s_pNguiItfcSource = &getSystrayNguiItfc;

// The text between a prefix and a suffix that it starts and ends with; empty otherwise.
QString Between(const QString &rsName, const QString &rsPrefix, const QString &rsSuffix)
{
    if (!rsName.startsWith(rsPrefix) || !rsName.endsWith(rsSuffix)
        || rsName.size() <= rsPrefix.size() + rsSuffix.size())
        return QString();
    return rsName.mid(rsPrefix.size(), rsName.size() - rsPrefix.size() - rsSuffix.size());
}
} // namespace

void SetKR240NguiItfcSource(TuvoDcKR240NguiItfcSource pSource)
{
    // A null source restores the default.
    s_pNguiItfcSource = pSource ? pSource : &getSystrayNguiItfc;
}

// ---- CTuvoDcKR240DeviceFinder ------------------------------------------------

CTuvoDcKR240DeviceFinder::CTuvoDcKR240DeviceFinder() : m_pKestrelDeviceFinder(new CKestrelDevFinderEx)
{
    // deviceAdded may repeat for a known router after a restart; DeviceFound ignores repeats.
    connect(m_pKestrelDeviceFinder, &CKestrelDevFinderEx::deviceAdded, this, &CTuvoDcKR240DeviceFinder::DeviceFound);
}

CTuvoDcKR240DeviceFinder::~CTuvoDcKR240DeviceFinder()
{
    Stop();
    // The finder is stopped before it is deleted; the devices go last, after nothing can report
    // them any more.
    delete m_pKestrelDeviceFinder;
    m_Devices.clear();
}

void CTuvoDcKR240DeviceFinder::Start()
{
    // A finder whose init fails is not started, and the assertion below then fires.
    if (!m_bActive && m_pKestrelDeviceFinder->init()) {
        m_pKestrelDeviceFinder->start(s_iSearchMs);
        m_iInterval = s_iSearchMs;
        m_bActive = true;
    }
    TUVODC_ASSERT(IsActive());
}

void CTuvoDcKR240DeviceFinder::Stop()
{
    if (m_bActive) {
        m_pKestrelDeviceFinder->stop();
        m_bActive = false;
        m_iInterval = 0;
    }
    TUVODC_ASSERT(!IsActive());
}

void CTuvoDcKR240DeviceFinder::Restart(int iIntervalMs)
{
    // Searching goes on at the new interval, so the finder stays active:
    // Start leaves it alone and Stop ends it.
    if (!m_bActive)
        return;
    m_pKestrelDeviceFinder->stop();
    m_pKestrelDeviceFinder->start(iIntervalMs);
    m_iInterval = iIntervalMs;
}

CTuvoDcKR240Device *CTuvoDcKR240DeviceFinder::GetDevice(const QString &rsID) const
{
    const auto it = m_Devices.find(rsID);
    // Null for an unknown ID; the pointer stays valid while the finder holds the device.
    return it == m_Devices.end() ? nullptr : it->second.get();
}

void CTuvoDcKR240DeviceFinder::DeviceFound(const CKestrelDev &rDevice)
{
    const QString sName = rDevice.deviceName();
    // A name without either accepted marker is reported as refused, so that a request for it stops
    // counting as pending.
    if (!sName.contains(QLatin1String("Kestrel 2")) && !sName.contains(QLatin1String("Kestrel 3"))) {
        emit KR240DeviceRefused(rDevice.id());
        return;
    }
    if (m_Devices.count(rDevice.id()))
        return;  // found again after the search restarted
    auto &pDevice = m_Devices[rDevice.id()];
    // One device per ID, created only on the first report.
    pDevice = std::make_unique<CTuvoDcKR240Device>(rDevice);
    emit KR240DeviceFound(*pDevice);
}

// ---- CTuvoDcKR240DataTreeBuilder ---------------------------------------------

CTuvoDcKR240DataTreeBuilder::CTuvoDcKR240DataTreeBuilder(CTuvoDcDeviceTypePlug &rPlug,
                                                         CTuvoDcIGDDeviceFactory &rFactory)
    : CTuvoDcDataTreeBuilder(rPlug),
      m_pFinder(std::make_unique<CTuvoDcKR240DeviceFinder>()),
      m_rFactory(rFactory),
      m_rPlug(rPlug)
{
    connect(m_pFinder.get(), &CTuvoDcKR240DeviceFinder::KR240DeviceFound, this,
            &CTuvoDcKR240DataTreeBuilder::KR240DeviceFound);
    connect(m_pFinder.get(), &CTuvoDcKR240DeviceFinder::KR240DeviceRefused, this,
            &CTuvoDcKR240DataTreeBuilder::KR240DeviceRefused);
}

CTuvoDcKR240DataTreeBuilder::~CTuvoDcKR240DataTreeBuilder()
{
    // Each watched element is disconnected and released before this builder goes.
    for (CTuvoNguiDataElement *pElement : qAsConst(m_Watched)) {
        disconnect(pElement, nullptr, this, nullptr);
        pElement->release();
    }
    m_Watched.clear();
    s_iPendingRequests -= m_Requested.count();
    m_Requested.clear();
    m_pFinder->Stop();
    // Reset explicitly so that the finder and its devices go before the remaining members.
    m_pFinder.reset();
}

int CTuvoDcKR240DataTreeBuilder::GetPendingCount()
{
    return s_iPendingRequests;
}

void CTuvoDcKR240DataTreeBuilder::RequestDevice(const QString &rsDeviceID)
{
    // A device whose package already exists needs no search.
    if (m_rPlug.ChildPresent(TuvoDcSafeElementID(rsDeviceID)))
        return;
    // A repeated request is counted once but still speeds the search up again.
    if (!m_Requested.contains(rsDeviceID)) {
        m_Requested.insert(rsDeviceID);
        ++s_iPendingRequests;
    }
    // A new request searches every second again.
    if (m_pFinder->IsActive())
        m_pFinder->Restart(s_iSearchMs);
    else
        m_pFinder->Start();
}

void CTuvoDcKR240DataTreeBuilder::Found(const QString &rsID)
{
    if (m_Requested.remove(rsID))
        --s_iPendingRequests;
    // When nothing is pending, the search slows to every five seconds; Restart does nothing if the
    // finder is inactive.
    if (s_iPendingRequests == 0 && m_pFinder->GetInterval() != s_iIdleSearchMs)
        m_pFinder->Restart(s_iIdleSearchMs);
}

void CTuvoDcKR240DataTreeBuilder::KR240DeviceRefused(const QString &rsID)
{
    // A refused router that was requested ends its request the same way a found one does.
    if (m_Requested.contains(rsID))
        Found(rsID);
}

void CTuvoDcKR240DataTreeBuilder::KR240DeviceFound(CTuvoDcKR240Device &rDevice)
{
    const QString sID = rDevice.GetID();
    Found(sID);
    // The factory may return no package; the watches are then set up only if a child of that
    // element ID is present anyway.
    CTuvoDcDataElement *pPackage = m_rFactory.AddDevice(rDevice);
    if (pPackage)
        m_rPlug.AddChild(*pPackage);
    const QString sElementID = CTuvoDcIGDDeviceFactory::GetElementID(rDevice);
    CTuvoNguiItfc *pNgui = s_pNguiItfcSource ? s_pNguiItfcSource() : nullptr;
    // Without a UI interface, the package is added but nothing is watched.
    if (!m_rPlug.ChildPresent(sElementID) || !pNgui)
        return;
    Watch(*pNgui, QStringLiteral("Gui.Device.") + sElementID + s_sStateTail);
    Watch(*pNgui, QStringLiteral("Dc.") + s_sPlugPrefix + sElementID + s_sDDDUpdatedTail);
}

void CTuvoDcKR240DataTreeBuilder::Watch(CTuvoNguiItfc &rNgui, const QString &rsName)
{
    CTuvoNguiDataElement *pElement = rNgui.findDataElement(rsName);
    if (!pElement)
        return;
    m_Watched.append(pElement);
    // A watched element that cannot be found is skipped.
    connect(pElement, &CTuvoNguiDataElement::value, this, &CTuvoDcKR240DataTreeBuilder::DeviceUpdate);
}

void CTuvoDcKR240DataTreeBuilder::Refresh(const QString &rsElementID)
{
    CTuvoDcDataElement *pPackage = nullptr;
    // Only an existing package is refreshed.
    if (m_rPlug.GetChild(rsElementID, pPackage) && pPackage)
        pPackage->Refresh();
}

void CTuvoDcKR240DataTreeBuilder::DeviceUpdate()
{
    auto *pSender = qobject_cast<CTuvoNguiDataElement *>(sender());
    if (!pSender)
        return;
    const QString sName = pSender->getName();
    if (sName.contains(QLatin1String("State"))) {
        // "Device.<ID>.State": only the leading and the trailing part go, an ID may hold either.
        const QString sID = Between(sName, s_sDevicePrefix, s_sStateTail);
        CTuvoNguiItfc *pNgui = s_pNguiItfcSource ? s_pNguiItfcSource() : nullptr;
        CTuvoNguiDataElement *pActive = pNgui ? pNgui->findDataElement(QStringLiteral("Gui.Device.Active")) : nullptr;
        if (!sID.isEmpty() && m_rPlug.ChildPresent(sID) && pActive) {
            // A change to the active device refreshes the whole plug; a change to any other device
            // refreshes only its package.
            if (pActive->getValue() == sID)
                m_rPlug.Refresh();
            else
                Refresh(sID);
        }
        if (pActive)
            pActive->release();
        return;
    }
    if (!sName.contains(QLatin1String("DDDUpdated")))
        return;
    const QString sValue = pSender->getValue();
    const QString sOpen = QStringLiteral("<DataValue>");
    const int iStart = sValue.indexOf(sOpen);
    const int iEnd = sValue.indexOf(QLatin1String("</DataValue>"));
    // Only a value whose first character after the open tag is '1' counts:
    // "<DataValue>1</DataValue>" refreshes, "<DataValue>0</DataValue>" does not.
    if (iStart < 0 || iEnd < 0 || iEnd < iStart || sValue.mid(iStart + sOpen.size(), 1) != QLatin1String("1"))
        return;
    // "KR240.abc.WANDevice.WANCommonInterfaceConfig.DDDUpdated" gives "abc".
    const QString sID = Between(sName, s_sPlugPrefix, s_sDDDUpdatedTail);
    if (!sID.isEmpty())
        Refresh(sID);
}

// ---- CTuvoDcKR240Plug --------------------------------------------------------

CTuvoDcKR240Plug::CTuvoDcKR240Plug()
    : CTuvoDcDeviceTypePlug(s_sPlugID, UPDATEMODE_BUILD_ONCE),
      m_pBuilder(std::make_unique<CTuvoDcKR240DataTreeBuilder>(*this, m_Factory))
{
    // The builder is built with this plug and m_Factory, so m_Factory must already exist when it
    // is constructed.
    SetDataTreeBuilder(m_pBuilder.get());
}

CTuvoDcKR240Plug::~CTuvoDcKR240Plug()
{
    // The routers go before the packages that ask them.
    m_pBuilder.reset();
}

void CTuvoDcKR240Plug::RequestDevice(const QString &rsDeviceID)
{
    m_pBuilder->RequestDevice(rsDeviceID);
}
