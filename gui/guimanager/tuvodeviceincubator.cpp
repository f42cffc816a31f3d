/*
 * Turns controller discovery answers into a published device list and a connection state per
 * device. The incubator follows the USB and LAN controller counts and makes one controller per
 * index. Each controller follows its DiscoverService answer and reports serials that appear or
 * vanish; the incubator keeps a serial-to-controller table and writes it as the device list after
 * every change. Each device object follows that list and, while listed, walks a chain of
 * subscriptions (access, then link, then connection service, then PPP status). Each step sets a
 * flag and re-evaluates, and the state element is written only when the derived state changes.
 */
#include "gui/guimanager/tuvodeviceincubator.h"

#include <QCoreApplication>
#include <QDomDocument>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "gui/common/tuvoauthenticationthread.h"
#include "gui/common/tuvoguidefs.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {

// Tag names of the device list XML, shared by the writer and the parser below so the two always
// agree.
const QString s_sDeviceList = QStringLiteral("device_list");
const QString s_sDevice = QStringLiteral("device");

// Rows of listed | access pending | access granted | link up | PPP service |
// PPP connected, then the state; "-" matches either value.
const QStringList &decisionTable()
{
    // Columns follow flagText's order. Rows are tried top to bottom and the first match wins;
    // anything unmatched (not listed, or access still pending) falls through to not-connected in
    // decide. Example: listed, granted, link up, no PPP service gives "1|0|1|1|0|0", which fails
    // rows one and two and matches row three: connected.
    static const QStringList s_Rows = {
        QStringLiteral("1|0|0|-|-|-|") + TuvoGui::s_sStatePasswordProtected,
        QStringLiteral("1|0|1|0|-|-|") + TuvoGui::s_sStateDisconnected,
        QStringLiteral("1|0|1|1|0|-|") + TuvoGui::s_sStateConnected,
        QStringLiteral("1|0|1|1|1|0|") + TuvoGui::s_sStatePppDisconnected,
        QStringLiteral("1|0|1|1|1|1|") + TuvoGui::s_sStatePppConnected,
    };
    return s_Rows;
}

// Example: serial "CP1" and leaf "Type" give "Gui.Device.CP1.Type".
QString deviceElement(const QString &rsSerial, const char *pszLeaf)
{
    return QStringLiteral("Gui.Device.") + rsSerial + QLatin1Char('.') + QLatin1String(pszLeaf);
}

} // namespace

// An empty serial list still yields the open and close tags, so "no device" is a parseable list
// with no entries.
QString makeDeviceListXml(const QStringList &rSerials)
{
    QString sXml = xmlOpenTag(s_sDeviceList);
    for (const QString &rsSerial : rSerials)
        sXml += xmlElement(s_sDevice, rsSerial);
    return sXml + xmlCloseTag(s_sDeviceList);
}

// The output is cleared first, so a parse failure leaves it empty and returns false. Every device
// element at any depth counts, in document order, with duplicates and empty texts kept; callers
// filter them.
bool parseDeviceListXml(const QString &rsXml, QStringList &rSerials)
{
    rSerials.clear();
    QDomDocument document;
    if (!document.setContent(rsXml))
        return false;
    const QDomNodeList devices = document.elementsByTagName(s_sDevice);
    for (int i = 0; i < devices.size(); ++i)
        rSerials << devices.at(i).toElement().text();
    return true;
}

// The serial becomes one part of dotted element names such as "Gui.Device.<serial>.State". A '.'
// would add a level to those names, so it is rejected along with slashes and control characters.
// Example: "a.b" and "" are refused, "CP0001" is accepted.
bool isUsableSerial(const QString &rsSerial)
{
    for (const QChar c : rsSerial)
        if (c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return !rsSerial.isEmpty();
}

// ---- CTuvoDeviceController ----

CTuvoDeviceController::CTuvoDeviceController(CTuvoDeviceIncubator *pIncubator, const QString &rsInterface,
                                             int iIndex, CTuvoNguiItfc *pNgui)
    : m_pIncubator(pIncubator), m_pNgui(pNgui), m_sName(rsInterface + QString::number(iIndex))
{
    // Any interface other than "USB" reads the LAN table. Example: "USB" with index 2 follows
    // "<host>.USBDevice.2.DiscoverService".
    const QString sTable = rsInterface == QLatin1String("USB") ? QStringLiteral("USBDevice") : QStringLiteral("LANDevice");
    m_pDiscover = m_pNgui->findDataElement(TuvoGui::s_sDcHostDevice + QLatin1Char('.') + sTable + QLatin1Char('.') +
                                           QString::number(iIndex) + QStringLiteral(".DiscoverService"));
    // Without the element the controller never reports a serial, so the incubator simply gets
    // nothing from this index.
    if (m_pDiscover) {
        followNguiValue(m_pDiscover, this, SLOT(controllerUpdate(QString)));
        // The current value is handled at once, so serials already discovered are reported without
        // waiting for a change.
        controllerUpdate(m_pDiscover->getValue());
    }
}

CTuvoDeviceController::~CTuvoDeviceController()
{
    releaseNguiValue(this, m_pDiscover);
}

// Each answer is diffed against the serials reported last time. Entries 0 to NumberOfEntries-1 are
// read; an unknown or empty name or an unusable serial skips the entry. A count that is not a
// number reads as 0, so every serial reported before is removed.
void CTuvoDeviceController::controllerUpdate(const QString &rsAnswer)
{
    const QString sBase = QStringLiteral("DiscoverService.");
    const int iCount = getResponseValue(sBase + QStringLiteral("NumberOfEntries"), rsAnswer).toInt();
    const QString sWatched = m_pDiscover ? m_pDiscover->getName() : QString();
    QMap<QString, QString> table;
    QStringList serials;
    for (int m = 0; m < iCount; ++m) {
        const QString sEntry = sBase + QString::number(m) + QLatin1Char('.');
        QString sName = getResponseValue(sEntry + QStringLiteral("Name"), rsAnswer);
        if (sName == TuvoGui::s_sUnknownValue || sName.isEmpty())
            continue;
        const QString sSerial = getResponseValue(sEntry + QStringLiteral("SerialNumber"), rsAnswer);
        if (sSerial == TuvoGui::s_sUnknownValue || !isUsableSerial(sSerial))
            continue;
        // The four-character prefixes "USB_" and "ETH_" are what the device constructor strips
        // with mid(4). Example: a LAN entry named "KR240" becomes "ETH_KR240", and that device
        // gets type "KR240".
        if (sWatched.contains(QLatin1String("USB")))
            sName.prepend(QStringLiteral("USB_"));
        else if (sWatched.contains(QLatin1String("LAN")))
            sName.prepend(QStringLiteral("ETH_"));
        // A serial listed twice keeps its first position, and the later name replaces the earlier
        // one in the table.
        if (!table.contains(sSerial))
            serials << sSerial;
        table.insert(sSerial, sName);
    }
    // Serials left in old after the loop were reported before but are absent now. A serial already
    // reported is not added again, so it keeps the name it first came with.
    QStringList old = m_LastSerials;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (old.contains(it.key()))
            old.removeAll(it.key());
        else
            m_pIncubator->addDevice(it.key(), it.value(), m_sName);
    }
    for (const QString &rsSerial : qAsConst(old))
        m_pIncubator->removeDevice(rsSerial, m_sName);
    m_LastSerials = serials;
}

// ---- CTuvoDeviceIncubatorDevice ----

CTuvoDeviceIncubatorDevice::CTuvoDeviceIncubatorDevice(const QString &rsSerial, const QString &rsName,
                                                       CTuvoNguiItfc *pNgui)
    : m_pNgui(pNgui), m_sSerial(rsSerial)
{
    // A name containing "USB" anywhere means USB. A name with exactly one "ETH" means LAN.
    // Anything else is taken whole as the type and leaves the interface empty.
    if (rsName.contains(QLatin1String("USB"))) {
        m_sItfc = QStringLiteral("USB");
        m_sType = rsName.mid(4);
    } else if (rsName.count(QLatin1String("ETH")) == 1) {
        m_sItfc = QStringLiteral("LAN");
        m_sType = rsName.mid(4);
    } else {
        m_sType = rsName;
    }
    // Type and Itfc are written for other readers of these elements; the device keeps its own
    // copies in m_sType and m_sItfc.
    m_pType = m_pNgui->findDataElement(deviceElement(rsSerial, "Type"));
    if (m_pType)
        m_pType->setValue(m_sType);
    m_pItfcElement = m_pNgui->findDataElement(deviceElement(rsSerial, "Itfc"));
    if (m_pItfcElement)
        m_pItfcElement->setValue(m_sItfc);
    m_pState = m_pNgui->findDataElement(deviceElement(rsSerial, "State"));
    // Only a device with a State element follows the list, and AtOnce runs updateDeviceList
    // immediately with the current list.
    if (m_pState)
        subscribe(m_pList, TuvoGui::s_sGuiDeviceList, &CTuvoDeviceIncubatorDevice::updateDeviceList, SLOT(updateDeviceList(QString)), When::AtOnce);
}

CTuvoDeviceIncubatorDevice::~CTuvoDeviceIncubatorDevice()
{
    // The authentication thread is stopped before the elements it may use are released.
    stopAuthentication();
    for (CTuvoNguiDataElement **ppElement :
         {&m_pState, &m_pType, &m_pItfcElement, &m_pList, &m_pAccess, &m_pLink, &m_pService, &m_pPppStatus})
        release(*ppElement);
}

// stop, then wait, so the thread has finished before it is destroyed.
void CTuvoDeviceIncubatorDevice::stopAuthentication()
{
    if (!m_pAuthentication)
        return;
    m_pAuthentication->stop();
    m_pAuthentication->wait();
    m_pAuthentication.reset();
    // Its events name this object: none may arrive after it is gone.
    QCoreApplication::removePostedEvents(this, CTuvoAccessGrantedEvent::s_iType);
    QCoreApplication::removePostedEvents(this, CTuvoAccessDeniedEvent::s_iType);
    QCoreApplication::removePostedEvents(this, CTuvoAuthenticationDoneEvent::s_iType);
}

QString CTuvoDeviceIncubatorDevice::dcPath(const QString &rsSuffix) const
{
    return makeDcPath(m_sType, m_sSerial, rsSuffix);
}

// When AtOnce is given, the slot runs at once even if the element has no value yet. With
// WhenItHasAValue it runs only if a value is already there; otherwise it waits for the first
// change.
void CTuvoDeviceIncubatorDevice::subscribe(CTuvoNguiDataElement *&rpElement, const QString &rsName, Slot slot,
                                           const char *pszSlot, When when)
{
    // The new reference is taken before the old one goes, so an element
    // held again keeps its value.
    CTuvoNguiDataElement *pElement = m_pNgui->findDataElement(rsName);
    release(rpElement);
    rpElement = pElement;
    if (!pElement)
        return;
    followNguiValue(pElement, this, pszSlot);
    if (when == When::AtOnce || pElement->hasValue())
        (this->*slot)(pElement->getValue());
}

// A listed LAN device must pass authentication before its link is followed. Any other listed
// device follows its link at once and counts as granted. Leaving the list tears the whole chain
// down.
void CTuvoDeviceIncubatorDevice::updateDeviceList(const QString &rsList)
{
    QStringList serials;
    if (parseDeviceListXml(rsList, serials) && serials.contains(m_sSerial)) {
        m_bListed = true;
        if (isLanDevice(m_sSerial, m_pNgui)) {
            // The guard keeps a repeated list from re-subscribing access while it is already
            // followed.
            if (!m_pAccess)
                subscribe(m_pAccess, dcPath(QStringLiteral(".Authentication.Access")),
                          &CTuvoDeviceIncubatorDevice::updateAuthorization, SLOT(updateAuthorization(QString)), When::WhenItHasAValue);
        } else {
            subscribe(m_pLink, dcPath(QStringLiteral(".WANDevice.WANCommonInterfaceConfig.PhysicalLinkStatus")),
                      &CTuvoDeviceIncubatorDevice::updateLinkStatus, SLOT(updateLinkStatus(QString)), When::AtOnce);
            m_bAccessPending = false;
            m_bAccessGranted = true;
        }
        evaluate();
        return;
    }
    // Releases every later step of the chain and resets the flags, so decide gives not-connected
    // for a device that is no longer listed.
    release(m_pAccess);
    release(m_pLink);
    release(m_pService);
    release(m_pPppStatus);
    // stop only asks the thread to end; customEvent waits for it and drops it when its done event
    // arrives.
    if (m_pAuthentication)
        m_pAuthentication->stop();
    m_bListed = false;
    m_bAccessGranted = false;
    m_bLinkUp = false;
    m_bAccessPending = true;
    evaluate();
}

// "True" grants access once and starts following the link. "False" drops service and PPP, giving
// the password-protected row (1|0|0). An unknown access starts one authentication thread at a
// time. Any other answer changes nothing.
void CTuvoDeviceIncubatorDevice::updateAuthorization(const QString &rsAnswer)
{
    const QString sAccess = getResponseValue(QStringLiteral("Access"), rsAnswer);
    if (sAccess == TuvoGui::s_sTrue) {
        m_bAccessPending = false;
        if (!m_bAccessGranted) {
            subscribe(m_pLink, dcPath(QStringLiteral(".WANDevice.WANCommonInterfaceConfig.PhysicalLinkStatus")),
                      &CTuvoDeviceIncubatorDevice::updateLinkStatus, SLOT(updateLinkStatus(QString)), When::AtOnce);
            m_bAccessGranted = true;
            evaluate();
        }
    } else if (sAccess == TuvoGui::s_sFalse) {
        m_bAccessPending = false;
        release(m_pService);
        release(m_pPppStatus);
        m_bAccessGranted = false;
        evaluate();
    } else if (sAccess == TuvoGui::s_sUnknownAccess) {
        m_bAccessPending = true;
        if (m_pAuthentication)
            return;
        // "user<TAB>password"; nothing saved gives empty credentials.
        QString sSaved = readNguiValue(TuvoGui::s_sSettingsPasswordList + m_sSerial, m_pNgui);
        if (sSaved == TuvoGui::s_sUnknownValue)
            sSaved.clear();
        // value() gives an empty string for a missing part, so a single word or nothing saved
        // yields an empty password.
        const QStringList credentials = m_pNgui->split(sSaved);
        const QString sUser = credentials.value(0);
        const QString sPassword = credentials.value(1);
        m_pAuthentication = std::make_unique<CTuvoAuthenticationThread>(this, m_pNgui, sUser, sPassword,
                                                                        dcPath(QStringLiteral(".Authentication.")));
        m_pAuthentication->start();
    }
}

// Only the done event is handled here. Dropping the finished thread lets a later unknown access
// start a new one.
void CTuvoDeviceIncubatorDevice::customEvent(QEvent *pEvent)
{
    if (pEvent->type() != QEvent::Type(CTuvoAuthenticationDoneEvent::s_iType) || !m_pAuthentication)
        return;
    m_pAuthentication->wait();
    m_pAuthentication.reset();
}

// "Up" subscribes the service only on the transition. "Down" or "Initializing" drops service and
// PPP, which leads to the disconnected row. Any other answer re-subscribes the service but leaves
// m_bLinkUp as it was.
void CTuvoDeviceIncubatorDevice::updateLinkStatus(const QString &rsAnswer)
{
    const QString sLink = getResponseValue(QStringLiteral("PhysicalLinkStatus"), rsAnswer);
    const QString sService = dcPath(QStringLiteral(".Layer3Forwarding.DefaultConnectionService"));
    if (sLink == TuvoGui::s_sLinkUp) {
        if (!m_bLinkUp) {
            subscribe(m_pService, sService, &CTuvoDeviceIncubatorDevice::updateConnectionService, SLOT(updateConnectionService(QString)), When::AtOnce);
            m_bLinkUp = true;
            evaluate();
        }
    } else if (sLink == TuvoGui::s_sLinkDown || sLink == TuvoGui::s_sLinkInitializing) {
        release(m_pService);
        release(m_pPppStatus);
        m_bLinkUp = false;
        evaluate();
    } else {
        subscribe(m_pService, sService, &CTuvoDeviceIncubatorDevice::updateConnectionService, SLOT(updateConnectionService(QString)), When::AtOnce);
    }
}

// An unknown service marks it missing, and evaluate then forces disconnected while the device is
// listed. The service value is split on dots and its components are compared whole. A service
// naming neither connection kind leaves m_bPppService as it was.
void CTuvoDeviceIncubatorDevice::updateConnectionService(const QString &rsAnswer)
{
    m_bServiceMissing = false;
    const QString sService = getResponseValue(QStringLiteral("DefaultConnectionService"), rsAnswer);
    if (sService == TuvoGui::s_sUnknownValue) {
        m_bServiceMissing = true;
        evaluate();
        return;
    }
    const QStringList components = sService.split(QLatin1Char('.'));
    if (components.contains(TuvoGui::s_sWanPppConnection)) {
        m_bPppService = true;
        // Example: service "A.B" is followed at dcPath(".A.B.ConnectionStatus").
        subscribe(m_pPppStatus, dcPath(QLatin1Char('.') + sService + QStringLiteral(".ConnectionStatus")),
                  &CTuvoDeviceIncubatorDevice::updatePPPStatus, SLOT(updatePPPStatus(QString)), When::AtOnce);
    } else {
        release(m_pPppStatus);
        if (components.contains(TuvoGui::s_sWanIpConnection))
            m_bPppService = false;
    }
    evaluate();
}

// Statuses other than the four listed keep the previous flag, but the state is still re-evaluated.
void CTuvoDeviceIncubatorDevice::updatePPPStatus(const QString &rsAnswer)
{
    const QString sStatus = getResponseValue(QStringLiteral("ConnectionStatus"), rsAnswer);
    if (sStatus == TuvoGui::s_sConnected)
        m_bPppConnected = true;
    else if (sStatus == TuvoGui::s_sDisconnected || sStatus == TuvoGui::s_sUnconfigured ||
             sStatus == TuvoGui::s_sConnecting)
        m_bPppConnected = false;
    evaluate();
}

// Example: listed, granted, link up, PPP service, PPP not connected gives "1|0|1|1|1|0".
QString CTuvoDeviceIncubatorDevice::flagText() const
{
    QStringList flags;
    for (bool bFlag : {m_bListed, m_bAccessPending, m_bAccessGranted, m_bLinkUp, m_bPppService, m_bPppConnected})
        flags << (bFlag ? QStringLiteral("1") : QStringLiteral("0"));
    return flags.join(QLatin1Char('|'));
}

// A flag string without exactly six fields matches no row. Example: "1|0|1|1|1|0" fails rows one
// to three and matches row four, giving the PPP-disconnected state.
QString CTuvoDeviceIncubatorDevice::decide(const QString &rsFlags)
{
    const QStringList flags = rsFlags.split(QLatin1Char('|'));
    for (const QString &rsRow : decisionTable()) {
        const QStringList patterns = rsRow.split(QLatin1Char('|'));
        bool bMatch = flags.size() == 6;
        for (int i = 0; bMatch && i < 6; ++i)
            bMatch = patterns.at(i) == QLatin1String("-") || patterns.at(i) == flags.at(i);
        if (bMatch)
            return patterns.at(6);
    }
    return TuvoGui::s_sStateNotConnected;
}

void CTuvoDeviceIncubatorDevice::evaluate()
{
    // A missing connection service overrides the table, but only while the device is listed.
    const QString sState =
        m_bServiceMissing && m_bListed ? TuvoGui::s_sStateDisconnected : decide(flagText());
    // Plain elements signal every write; the plug-ins that follow the state
    // expect a signal only when it changes.
    if (m_pState && m_pState->getValue() != sState)
        m_pState->setValue(sState);
}

// ---- CTuvoDeviceIncubator ----

CTuvoDeviceIncubator::CTuvoDeviceIncubator(const QString &rsId, CTuvoNguiItfc *pNgui)
    : CTuvoWidget(rsId, pNgui)
{
    // Without the list element the incubator follows nothing, and publishList stays a no-op.
    m_pList = m_pNgui->findDataElement(TuvoGui::s_sGuiDeviceList);
    if (!m_pList)
        return;
    m_pActive = m_pNgui->findDataElement(TuvoGui::s_sGuiDeviceActive);
    // An empty list at once, so that "no device" is a list and not a missing one.
    publishList();
    // Each count is followed for changes and also read now if it already has a value.
    m_pUsbCount = m_pNgui->findDataElement(QStringLiteral("Dc.HostDevice.USBDevice.NumberOfEntries"));
    if (m_pUsbCount) {
        followNguiValue(m_pUsbCount, this, SLOT(discoveredUSBControllers(QString)));
        if (m_pUsbCount->hasValue())
            discoveredUSBControllers(m_pUsbCount->getValue());
    }
    m_pLanCount = m_pNgui->findDataElement(QStringLiteral("Dc.HostDevice.LANDevice.NumberOfEntries"));
    if (m_pLanCount) {
        followNguiValue(m_pLanCount, this, SLOT(discoveredLANControllers(QString)));
        if (m_pLanCount->hasValue())
            discoveredLANControllers(m_pLanCount->getValue());
    }
}

// Count follows end first, so no new controller appears while devices and controllers are
// destroyed. The list is released last, after every device has dropped its own reference to it.
CTuvoDeviceIncubator::~CTuvoDeviceIncubator()
{
    releaseNguiValue(this, m_pUsbCount);
    releaseNguiValue(this, m_pLanCount);
    m_Devices.clear();
    m_Controllers.clear();
    releaseNguiValue(this, m_pActive);
    releaseNguiValue(this, m_pList);
}

// A non-numeric, zero or negative count gives 0 controllers.
int CTuvoDeviceIncubator::readCount(const QString &rsAnswer)
{
    bool bOk = false;
    const int iCount = getResponseValue(QStringLiteral("NumberOfEntries"), rsAnswer).toInt(&bOk, 10);
    return bOk && iCount > 0 ? iCount : 0;
}

// The count is released before the answer is read, so a fault answer leaves this incubator with no
// USB controllers at all.
void CTuvoDeviceIncubator::discoveredUSBControllers(const QString &rsAnswer)
{
    // USB controllers are made from the first answer only.
    releaseNguiValue(this, m_pUsbCount);
    if (rsAnswer == CTuvoDcXMLInterfaceDefinitions::s_sFaultClient)
        return;
    const int iCount = readCount(rsAnswer);
    for (int i = 0; i < iCount; ++i)
        m_Controllers.push_back(std::make_unique<CTuvoDeviceController>(this, QStringLiteral("USB"), i, m_pNgui));
}

// Only indexes not made yet are added, and a smaller count removes none. Example: counts 2, then
// 3, then 1 make controllers 0 and 1, then 2, then nothing.
void CTuvoDeviceIncubator::discoveredLANControllers(const QString &rsAnswer)
{
    if (rsAnswer == CTuvoDcXMLInterfaceDefinitions::s_sFaultClient)
        return;
    const int iCount = readCount(rsAnswer);
    for (int i = m_iLanControllersMade; i < iCount; ++i)
        m_Controllers.push_back(std::make_unique<CTuvoDeviceController>(this, QStringLiteral("LAN"), i, m_pNgui));
    m_iLanControllersMade = qMax(m_iLanControllersMade, iCount);
}

CTuvoDeviceIncubatorDevice *CTuvoDeviceIncubator::device(const QString &rsSerial) const
{
    auto it = m_Devices.find(rsSerial);
    return it == m_Devices.end() ? nullptr : it->second.get();
}

// A device object is made on the first report of its serial and stays in m_Devices after removal.
// The table maps the serial to the controller that reported it last.
void CTuvoDeviceIncubator::addDevice(const QString &rsSerial, const QString &rsName, const QString &rsController)
{
    if (!m_Devices.count(rsSerial))
        m_Devices[rsSerial] = std::make_unique<CTuvoDeviceIncubatorDevice>(rsSerial, rsName, m_pNgui);
    m_Table.insert(rsSerial, rsController);
    publishList();
}

// The serial is removed only if the table still names this controller. Example: LAN0 then USB0
// report S, so S maps to USB0; LAN0 dropping S leaves it listed.
void CTuvoDeviceIncubator::removeDevice(const QString &rsSerial, const QString &rsController)
{
    if (m_Table.value(rsSerial) == rsController)
        m_Table.remove(rsSerial);
    publishList();
}

// Every add and remove rewrites the whole list from the table's keys.
void CTuvoDeviceIncubator::publishList()
{
    if (m_pList)
        m_pList->setValue(makeDeviceListXml(m_Table.keys()));
}
