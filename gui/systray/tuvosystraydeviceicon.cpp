/*
 * Runs the notification-area icon and menu for the active device, plus the minimized window that
 * parents the log file dialog. The constructor builds the menus, starts the icon blinking and
 * follows the GUI elements for focus, lock, sink, user level, active device and selection; their
 * update slots feed repository values in. Selection and device-list values become Events that next
 * maps through a fixed table to a State, and transition calls enterState only when the table has
 * an entry. enterState and setupActiveDevice set the icon, tooltip, enabled and bold menu entries,
 * the double-click action and which per-device State element is followed.
 */
#include "gui/systray/tuvosystraydeviceicon.h"

#include <QDomDocument>
#include <QFile>

#include "gui/common/tuvoguidefs.h"
#include "gui/systray/tuvosystraydialogs.h"
#include "gui/systray/tuvosystrayicon.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {
// The blink phase, one for the module.
bool s_bBlink = false;
const QString s_sStatusAction = QStringLiteral("status");
const QString s_sSelectAction = QStringLiteral("select");
} // namespace

// ---- CTuvoWriteLogDialog ----

CTuvoWriteLogDialog::CTuvoWriteLogDialog()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("writelog"));
    setWindowTitle(tr("Save As"));
    // Shown minimized so it gives the file dialog an owner window without showing a window of its
    // own.
    showMinimized();
}

QString CTuvoWriteLogDialog::fileName(const QString &rsStart)
{
    return CTuvoSystrayDialogs::current().fileName(this, rsStart);
}

// ---- CTuvoSystrayDeviceIcon ----

CTuvoSystrayDeviceIcon::CTuvoSystrayDeviceIcon(const QString &rsId, CTuvoNguiItfc *pNgui)
    : CTuvoWidget(rsId, pNgui)
{
    setObjectName(QStringLiteral("SystrayIcon"));

    // 1. The menus.
    m_pMainMenu = new QMenu(this);
    m_pMainMenu->setObjectName(QStringLiteral("SystrayMenu"));
    m_pAdvancedMenu = new QMenu(tr("Advanced"), this);
    m_pAdvancedMenu->setObjectName(QStringLiteral("SystrayAdvancedMenu"));
    m_pShowStatus = m_pMainMenu->addAction(tr("Show Kestrel Status"), this, &CTuvoSystrayDeviceIcon::showStatus);
    m_pSelectDevice = m_pMainMenu->addAction(tr("Select Device"), this, &CTuvoSystrayDeviceIcon::selectDevice);
    m_pMainMenu->addAction(tr("Diagnostics"), this, &CTuvoSystrayDeviceIcon::showDiagnostics);
    m_pMainMenu->addSeparator();
    m_pMainMenu->addMenu(m_pAdvancedMenu);
    m_pAdvancedMenu->addAction(tr("Write log file to disk"), this, &CTuvoSystrayDeviceIcon::writeLog);
    m_pAdvancedMenu->addAction(tr("Properties"), this, &CTuvoSystrayDeviceIcon::showProperties);
    m_pMainMenu->addAction(tr("Help"), this, &CTuvoSystrayDeviceIcon::showHelp);
    m_pMainMenu->addAction(tr("About"), this, &CTuvoSystrayDeviceIcon::showAbout);
    m_pMainMenu->addSeparator();
    m_pExit = m_pMainMenu->addAction(tr("Exit"), this, &CTuvoSystrayDeviceIcon::quit);
    setBold(m_pShowStatus, false);
    setBold(m_pSelectDevice, false);

    // 2. The icon, blinking while the search runs.
    m_pIcon = new CTuvoSystrayIcon(QStringLiteral("deviceGrey"), QString(QLatin1String("")), m_pMainMenu, this);
    m_pIcon->show();
    // qOverload<> picks the parameterless slot, since QObject also has timerEvent(QTimerEvent *).
    connect(&m_BlinkTimer, &QTimer::timeout, this, qOverload<>(&CTuvoSystrayDeviceIcon::timerEvent));
    m_BlinkTimer.start(500);

    // 3. The elements it follows.
    m_pSetFocus = follow(TuvoGui::s_sGuiSetFocus, SLOT(updateFocus(QString)));
    m_pLock = follow(TuvoGui::s_sGuiLock, SLOT(updateLock(QString)));
    // Resets the shared lock element to false when the icon starts.
    if (m_pLock)
        m_pLock->setValue(TuvoGui::s_sFalse);
    m_pSink = follow(sinkName(), SLOT(updateSink(QString)));
    m_pUserLevel = follow(TuvoGui::s_sGuiUserLevel, SLOT(updateUserLevel(QString)));
    if (m_pUserLevel)
        updateUserLevel(m_pUserLevel->getValue());
    m_pActive = follow(TuvoGui::s_sGuiDeviceActive, SLOT(updateActiveDevice(QString)));
    // Seeded with the unknown value so the first real active id differs and goes through
    // setupActiveDevice.
    m_sActiveId = TuvoGui::s_sUnknownValue;
    if (m_pActive)
        updateActiveDevice(m_pActive->getValue());
    m_pSelection = follow(TuvoGui::s_sGuiDeviceSelection, SLOT(updateSelection(QString)));
}

CTuvoSystrayDeviceIcon::~CTuvoSystrayDeviceIcon()
{
    for (CTuvoNguiDataElement **ppElement : {&m_pLock, &m_pSelection, &m_pActive, &m_pUserLevel, &m_pDeviceState,
                                            &m_pDeviceList, &m_pSink, &m_pSetFocus})
        releaseNguiValue(this, *ppElement);
    m_BlinkTimer.stop();
    delete m_pIcon; // leaves the notification area
    m_pIcon = nullptr;
}

CTuvoNguiDataElement *CTuvoSystrayDeviceIcon::follow(const QString &rsName, const char *pszSlot)
{
    // Returns null when the element does not exist, and the callers check for that before using
    // it.
    CTuvoNguiDataElement *pElement = m_pNgui->findDataElement(rsName);
    if (pElement)
        followNguiValue(pElement, this, pszSlot);
    return pElement;
}

void CTuvoSystrayDeviceIcon::setBold(QAction *pAction, bool bBold)
{
    QFont font = m_pMainMenu->font();
    font.setWeight(bBold ? QFont::Bold : QFont::Normal);
    pAction->setFont(font);
}

void CTuvoSystrayDeviceIcon::setDoubleClick(const QString &rsAction)
{
    // Drops every earlier double-click connection first, so only one action runs. Any action other
    // than status or select leaves double-clicks doing nothing.
    disconnect(m_pIcon, &CTuvoSystrayIcon::doubleClicked, this, nullptr);
    m_sDoubleClick = rsAction;
    if (rsAction == s_sStatusAction)
        connect(m_pIcon, &CTuvoSystrayIcon::doubleClicked, this, &CTuvoSystrayDeviceIcon::showStatus);
    else if (rsAction == s_sSelectAction)
        connect(m_pIcon, &CTuvoSystrayIcon::doubleClicked, this, &CTuvoSystrayDeviceIcon::selectDevice);
}

QString CTuvoSystrayDeviceIcon::modelText(const QString &rsType)
{
    const QChar last = rsType.isEmpty() ? QChar() : rsType.at(rsType.size() - 1);
    // A trailing lowercase letter keeps four characters, anything else three: "AB1234x" gives
    // "234x", "AB1234" gives "234", and an empty type gives an empty string.
    return rsType.right(last >= QLatin1Char('a') && last <= QLatin1Char('z') ? 4 : 3);
}

void CTuvoSystrayDeviceIcon::updateLock(const QString &rsValue)
{
    // Only the exact true and false values count; anything else leaves the menu as it is.
    if (rsValue != TuvoGui::s_sTrue && rsValue != TuvoGui::s_sFalse)
        return;
    // The Advanced submenu's own action is in this list, so locking also makes the submenu
    // unreachable.
    for (QAction *pAction : m_pMainMenu->actions())
        pAction->setEnabled(rsValue == TuvoGui::s_sFalse);
}

void CTuvoSystrayDeviceIcon::updateSink(const QString &)
{
}

void CTuvoSystrayDeviceIcon::updateActiveDevice(const QString &rsValue)
{
    // Repeats of the same id are ignored, so the per-device element is not followed again.
    if (rsValue == m_sActiveId)
        return;
    m_sActiveId = rsValue;
    setupActiveDevice();
}

void CTuvoSystrayDeviceIcon::updateDeviceList(const QString &rsValue)
{
    QDomDocument document;
    // Content that does not parse is ignored. Every "device" element anywhere in the document is
    // counted.
    if (!document.setContent(rsValue))
        return;
    const QDomNodeList devices = document.elementsByTagName(QStringLiteral("device"));
    if (devices.isEmpty()) {
        transition(NoDeviceListed);
    } else if (devices.size() == 1) {
        // With exactly one device listed, its text becomes the active device before the
        // transition, so setupActiveDevice sees the new id.
        if (m_pActive)
            m_pActive->setValue(devices.at(0).toElement().text());
        transition(OneDeviceListed);
    } else {
        transition(SeveralDevicesListed);
    }
}

void CTuvoSystrayDeviceIcon::updateSelection(const QString &rsValue)
{
    if (rsValue == TuvoGui::s_sSelectionMan) {
        transition(ManualSelectionRequested);
    } else if (!m_pDeviceList) {
        m_pDeviceList = follow(TuvoGui::s_sGuiDeviceList, SLOT(updateDeviceList(QString)));
        if (m_pDeviceList)
            updateDeviceList(m_pDeviceList->getValue());
    }
}

void CTuvoSystrayDeviceIcon::updateUserLevel(const QString &rsValue)
{
    // Adds the explorer entry once, at the technician level only; any other level deletes it,
    // which also removes it from the menu.
    if (rsValue == TuvoGui::s_sUserLevelTEC) {
        if (!m_pExplorer)
            m_pExplorer =
                m_pAdvancedMenu->addAction(tr("Data Collector Explorer"), this, &CTuvoSystrayDeviceIcon::showStatusEx);
    } else if (m_pExplorer) {
        delete m_pExplorer;
        m_pExplorer = nullptr;
    }
}

void CTuvoSystrayDeviceIcon::timerEvent()
{
    // Called every 500 ms by the blink timer and alternates between the grey and OK icons.
    m_pIcon->setIcon(s_bBlink ? QStringLiteral("deviceGrey") : QStringLiteral("deviceOK"));
    s_bBlink = !s_bBlink;
}

void CTuvoSystrayDeviceIcon::showStatus()
{
    requestWidgetCreate(QStringLiteral("Status"), TuvoGui::s_sShowStatus, sinkName(), m_pNgui);
}

void CTuvoSystrayDeviceIcon::showStatusEx()
{
    requestWidgetCreate(QStringLiteral("StatusEx"), TuvoGui::s_sShowAll, sinkName(), m_pNgui);
}

void CTuvoSystrayDeviceIcon::selectDevice()
{
    requestWidgetCreate(QStringLiteral("DeviceSelector"), TuvoGui::s_sEmpty, sinkName(), m_pNgui);
}

void CTuvoSystrayDeviceIcon::showDiagnostics()
{
    requestWidgetCreate(QStringLiteral("Diagnostics"), TuvoGui::s_sEmpty, sinkName(), m_pNgui);
}

void CTuvoSystrayDeviceIcon::showProperties()
{
    requestWidgetCreate(QStringLiteral("Systray"), TuvoGui::s_sShowProperties, sinkName(), m_pNgui);
}

void CTuvoSystrayDeviceIcon::showHelp()
{
    writeNguiValue(TuvoGui::s_sGuiHelpDisplayContext, QStringLiteral("<help><topic>kestrel</topic></help>"), m_pNgui);
}

void CTuvoSystrayDeviceIcon::showAbout()
{
    requestWidgetCreate(QStringLiteral("Systray"), TuvoGui::s_sShowAbout, sinkName(), m_pNgui);
}

void CTuvoSystrayDeviceIcon::quit()
{
    m_pIcon->hide();
    requestExit(QStringLiteral("quit via trayicon"), m_pNgui);
}

void CTuvoSystrayDeviceIcon::writeLog()
{
    CTuvoNguiDataElement *pFileName = m_pNgui->findDataElement(TuvoGui::s_sGuiLogFileName);
    if (!pFileName)
        return;
    // The file dialog starts from the value of the LOG argument. Nothing is asked unless
    // prepareLogFile succeeds.
    const QString sStart = getArgValue(QStringLiteral("LOG"), m_pNgui);
    if (prepareLogFile(sStart, m_pNgui)) {
        lockGui(m_pNgui);
        for (;;) {
            QString sName;
            {
                // The dialog is scoped so its window is gone before any overwrite question.
                CTuvoWriteLogDialog dialog;
                sName = dialog.fileName(sStart);
            }
            if (sName.isEmpty())
                break;
            // An existing file needs confirmation; declining asks for a name again, and an empty
            // name ends the loop without writing anything.
            if (!QFile::exists(sName) || CTuvoSystrayDialogs::current().overwrite(sName)) {
                pFileName->setValue(sName);
                break;
            }
        }
        unlockGui(m_pNgui);
    }
    // Released on every path after the lookup, as with the type element in setupActiveDevice.
    pFileName->release();
}

void CTuvoSystrayDeviceIcon::updateStatus(const QString &rsState)
{
    struct Row
    {
        const QString &rsState;
        const char *pszTip;
        const char *pszIcon;
    };
    // QT_TR_NOOP only marks the tips; tr() below translates them. A state not in the table leaves
    // the icon and tooltip unchanged.
    const Row rows[] = {
        {TuvoGui::s_sStateNotConnected, QT_TR_NOOP("Device not found"), "deviceGrey"},
        {TuvoGui::s_sStatePasswordProtected, QT_TR_NOOP("Password protected"), "devicePass"},
        {TuvoGui::s_sStateDisconnected, QT_TR_NOOP("Disconnected"), "deviceErr"},
        {TuvoGui::s_sStateConnected, QT_TR_NOOP("Connected"), "deviceOK"},
        {TuvoGui::s_sStatePppDisconnected, QT_TR_NOOP("PPP disconnected"), "deviceOK"},
        {TuvoGui::s_sStatePppConnected, QT_TR_NOOP("PPP connected"), "deviceOK"},
    };
    for (const Row &rRow : rows) {
        if (rRow.rsState != rsState)
            continue;
        // The tooltip is the model text and active id on one line, then the state tip.
        const QString sPrefix = tr("Status") + QStringLiteral(" - ") + QStringLiteral("Kestrel ") + modelText(m_sType) +
                                tr(": #") + m_sActiveId + QLatin1Char('\n');
        m_pIcon->setToolTip(sPrefix + tr(rRow.pszTip));
        m_pIcon->setIcon(QString::fromLatin1(rRow.pszIcon));
        return;
    }
}

void CTuvoSystrayDeviceIcon::updateFocus(const QString &)
{
    // The value is ignored; whichever of status or selection is currently the bold entry is opened
    // again.
    if (isBold(m_pShowStatus))
        showStatus();
    else if (isBold(m_pSelectDevice))
        selectDevice();
}

CTuvoSystrayDeviceIcon::State CTuvoSystrayDeviceIcon::next(State eState, Event eEvent, bool *pbChanged)
{
    // Rows: states; columns: NoDeviceListed, OneDeviceListed,
    // SeveralDevicesListed, ManualSelectionRequested; -1 leaves the state.
    static const int s_Table[5][4] = {
        {NoDevice, DeviceActive, NoDeviceSelected, NoDeviceSelected},
        {-1, DeviceActive, NoDeviceSelected, -1},
        {-1, DeviceActive, -1, ManualSelection},
        {-1, -1, -1, ManualSelection},
        {NoDevice, DeviceActive, NoDeviceSelected, ManualSelection},
    };
    // A negative entry keeps the state and reports no change. A target equal to the current state
    // still counts as a change, so enterState runs again; setupActiveDevice then returns early if
    // the id is the same.
    const int iNext = s_Table[eState][eEvent];
    *pbChanged = iNext >= 0;
    return iNext >= 0 ? State(iNext) : eState;
}

void CTuvoSystrayDeviceIcon::transition(Event eEvent)
{
    bool bChanged = false;
    const State eNext = next(m_eState, eEvent, &bChanged);
    if (!bChanged)
        return;
    m_eState = eNext;
    enterState();
}

void CTuvoSystrayDeviceIcon::enterState()
{
    switch (m_eState) {
    case NoDevice:
        // With no device, the blinking stops and status becomes the default and double-click
        // action.
        m_BlinkTimer.stop();
        releaseNguiValue(this, m_pDeviceState);
        m_pShowStatus->setEnabled(true);
        m_pIcon->setIcon(QStringLiteral("deviceGrey"));
        m_pIcon->setToolTip(tr("Status") + QStringLiteral(" - ") + tr("No device found"));
        setBold(m_pShowStatus, true);
        setBold(m_pSelectDevice, false);
        setDoubleClick(s_sStatusAction);
        break;
    case NoDeviceSelected:
        releaseNguiValue(this, m_pDeviceState);
        // Status is disabled, selection becomes the default, and blinking resumes until a device
        // is chosen.
        m_pShowStatus->setEnabled(false);
        m_pIcon->setToolTip(tr("Status") + QStringLiteral(" - ") + tr("No device selected"));
        setDoubleClick(s_sSelectAction);
        setBold(m_pShowStatus, false);
        setBold(m_pSelectDevice, true);
        m_BlinkTimer.start(500);
        break;
    case ManualSelection:
        // Manual selection stops following the device list before setting up the chosen device.
        releaseNguiValue(this, m_pDeviceList);
        setupActiveDevice();
        break;
    case DeviceActive:
        setupActiveDevice();
        break;
    case Searching:
        break;
    }
}

void CTuvoSystrayDeviceIcon::setupActiveDevice()
{
    // Only a new id changes the menu, the icon and the followed State element.
    if (m_sActiveId == m_sCurrentId)
        return;
    m_sCurrentId = m_sActiveId;
    m_BlinkTimer.stop();
    m_pShowStatus->setEnabled(true);
    setDoubleClick(s_sStatusAction);
    setBold(m_pShowStatus, true);
    setBold(m_pSelectDevice, false);
    const QString sDevice = QStringLiteral("Gui.Device.") + m_sCurrentId;
    // The type is read once and released; the tooltip's model text comes from it.
    if (CTuvoNguiDataElement *pType = m_pNgui->findDataElement(sDevice + QStringLiteral(".Type"))) {
        m_sType = pType->getValue();
        pType->release();
    }
    releaseNguiValue(this, m_pDeviceState);
    // The old State element is released before the new device's one is followed, and its current
    // value is applied at once.
    m_pDeviceState = follow(sDevice + QStringLiteral(".State"), SLOT(updateStatus(QString)));
    if (m_pDeviceState)
        updateStatus(m_pDeviceState->getValue());
}
