/*
 * Shows the splash with a progress bar while the device incubator searches. On NT5 or later it
 * first waits, within s_iInterfaceWaitMs, for the interface count. With exactly one interface it
 * also waits for that interface's address. It then follows the device list and ticks the bar,
 * ending early at s_iFoundStep if a device is known, or else at the full bar by asking about
 * troubleshooting. finish writes the selection mode and opens DeviceSelector or Status. In
 * background mode no window is shown and no widget is opened. The GUI lock taken during the search
 * is released by end or the destructor.
 */
#include "gui/systray/tuvosplashdialog.h"

#include <QCloseEvent>
#include <QDomDocument>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/common/tuvoosversion.h"
#include "gui/systray/tuvosystraydialogs.h"
#include "gui/systray/tuvosystrayimages.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {
// Shared by all splash windows. startSearch reads it each time it starts a wait.
int s_iInterfaceWaitMs = 10000;

// White, bold, centred plain text so it reads on the splash picture.
QLabel *makeLabel(QWidget *pParent, const char *pszName, const QRect &rGeometry, const QString &rsText)
{
    auto *pLabel = new QLabel(pParent);
    pLabel->setObjectName(QString::fromLatin1(pszName));
    pLabel->setGeometry(rGeometry);
    pLabel->setTextFormat(Qt::PlainText);
    QPalette palette = pLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    pLabel->setPalette(palette);
    QFont font = pLabel->font();
    font.setWeight(QFont::Bold);
    font.setPointSize(10);
    pLabel->setFont(font);
    pLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    pLabel->setText(rsText);
    return pLabel;
}
} // namespace

CTuvoSplashDialog::CTuvoSplashDialog(const QString &rsId, CTuvoNguiItfc *pNgui)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), CTuvoWidget(rsId, pNgui)
{
    // 1. The window.
    setObjectName(QStringLiteral("TuvoSplashDialog"));
    setModal(true);
    setWindowTitle(tr("Kestrel Searching Devices"));
    setFixedSize(535, 388);
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, QBrush(loadSystrayPixmap(QStringLiteral("splash.png"))));
    setPalette(palette);
    setAutoFillBackground(true);

    m_pBar = new QProgressBar(this);
    m_pBar->setObjectName(QStringLiteral("DeviceSearchBar"));
    m_pBar->setGeometry(30, 290, 461, 21);
    // One step per tick; the bar's value is the search's progress counter.
    m_pBar->setRange(0, s_iSteps);
    m_pBar->setValue(0);
    m_pBar->setTextVisible(false);
    QPalette barPalette = m_pBar->palette();
    barPalette.setColor(QPalette::Window, Qt::white);
    barPalette.setColor(QPalette::Base, Qt::white);
    m_pBar->setPalette(barPalette);
    m_pSearchLabel = makeLabel(this, "m_pSearchLabel", QRect(30, 270, 461, 20), tr("Searching Devices..."));
    m_pAutoIPLabel =
        makeLabel(this, "m_pAutoIPLabel", QRect(30, 320, 300, 20), tr("Remark: Waiting for TCP/IP initialisation"));
    // Shown only when the interface has the address 0.0.0.0.
    m_pAutoIPLabel->hide();

    // 2. The incubator.
    requestWidgetCreate(QStringLiteral("DeviceIncubator"), TuvoGui::s_sEmpty, sinkName(), m_pNgui);

    // 3. The clock, and the middle of the desktop.
    connect(&m_Timer, &QTimer::timeout, this, qOverload<>(&CTuvoSplashDialog::timerEvent));
    m_InterfaceWait.setSingleShot(true);
    connect(&m_InterfaceWait, &QTimer::timeout, this, &CTuvoSplashDialog::interfaceWaitOver);
    if (QScreen *pScreen = QGuiApplication::primaryScreen())
        move(pScreen->availableGeometry().center() - rect().center());

    // 4. Shown, or only following the list in the background.
    if (!background()) {
        show();
        raise();
        activateWindow();
        // startSearch may go straight to followList when there is nothing to wait for.
        startSearch();
    } else {
        // In background mode the interface wait is skipped and the device list is followed at
        // once.
        followList();
    }

    // 5. The tray icon; 6. its menu stays locked until the search ends.
    requestWidgetCreate(QStringLiteral("Systray"), TuvoGui::s_sShowIcon, sinkName(), m_pNgui);
    // m_bLocked records the lock so that end and the destructor release it only once.
    if (!m_bEnded) {
        lockGui(m_pNgui);
        m_bLocked = true;
    }
}

int CTuvoSplashDialog::interfaceWaitMs()
{
    return s_iInterfaceWaitMs;
}

void CTuvoSplashDialog::setInterfaceWaitMs(int iMs)
{
    s_iInterfaceWaitMs = iMs;
}

CTuvoSplashDialog::~CTuvoSplashDialog()
{
    releaseNguiValue(this, m_pInterfaceCount);
    releaseNguiValue(this, m_pAddress);
    releaseNguiValue(this, m_pList);
    if (m_bLocked)
        unlockGui(m_pNgui); // a splash destroyed mid-search leaves no lock behind
}

bool CTuvoSplashDialog::background() const
{
    // Any value for the b or background argument counts as background.
    return getArgValue(QStringLiteral("b,background"), m_pNgui) != TuvoGui::s_sUnknownValue;
}

void CTuvoSplashDialog::startSearch()
{
    // Older systems skip the interface wait.
    if (!CTuvoOsVersion().isNT5OrLater()) {
        followList();
        return;
    }
    m_pInterfaceCount = m_pNgui->findDataElement(TuvoGui::s_sDcInterfaceCount);
    if (!m_pInterfaceCount) {
        followList(); // without the element there is nothing to wait for
        return;
    }
    followNguiValue(m_pInterfaceCount, this, SLOT(updateInterfaceCount(QString)));
    // The wait starts before the present value is checked. If the value is already there,
    // updateInterfaceCount leads to followList, which stops the wait again.
    m_InterfaceWait.start(s_iInterfaceWaitMs);
    if (m_pInterfaceCount->hasValue())
        updateInterfaceCount(m_pInterfaceCount->getValue());
}

void CTuvoSplashDialog::updateInterfaceCount(const QString &rsValue)
{
    if (rsValue == CTuvoDcXMLInterfaceDefinitions::s_sFaultClient)
        return; // not yet known: the wait goes on, within its bound
    // The watch is dropped before any branch, so later changes of the count no longer arrive.
    releaseNguiValue(this, m_pInterfaceCount);
    // Only exactly one interface leads to the address check. Zero, several, or a non-number (toInt
    // gives 0) go straight to the list.
    if (getResponseValue(QStringLiteral("NumberOfEntries"), rsValue).toInt() != 1) {
        followList();
        return;
    }
    m_pAddress = m_pNgui->findDataElement(TuvoGui::s_sDcFirstAddress);
    if (!m_pAddress) {
        followList();
        return;
    }
    followNguiValue(m_pAddress, this, SLOT(updateAutoIPAddress(QString)));
    if (m_pAddress->hasValue())
        updateAutoIPAddress(m_pAddress->getValue());
}

void CTuvoSplashDialog::updateAutoIPAddress(const QString &rsValue)
{
    if (rsValue == CTuvoDcXMLInterfaceDefinitions::s_sFaultClient)
        return;
    releaseNguiValue(this, m_pAddress);
    // With the unset address the label appears and the bar's end moves to s_iStepsWithoutAddress
    // ticks.
    if (getResponseValue(QStringLiteral("IPAddress"), rsValue) == QLatin1String("0.0.0.0")) {
        m_pAutoIPLabel->show();
        m_pBar->setMaximum(s_iStepsWithoutAddress);
    }
    followList();
}

void CTuvoSplashDialog::interfaceWaitOver()
{
    // Drops whichever watch was still waiting, the count or the address.
    releaseNguiValue(this, m_pInterfaceCount);
    releaseNguiValue(this, m_pAddress);
    followList();
}

void CTuvoSplashDialog::followList()
{
    // Several paths call this method: the OS check, a missing element, the count, the address and
    // the timeout. The flag makes it run once.
    if (m_bFollowsList)
        return;
    m_bFollowsList = true;
    // Stopped here so a wait still running cannot later call interfaceWaitOver.
    m_InterfaceWait.stop();
    m_pList = m_pNgui->findDataElement(TuvoGui::s_sGuiDeviceList);
    if (m_pList) {
        followNguiValue(m_pList, this, SLOT(updateDevices(QString)));
        updateDevices(m_pList->getValue());
    }
    // Ticks only begin here, so the bar stands still during the interface wait.
    m_Timer.start(s_iTickMs);
}

void CTuvoSplashDialog::updateDevices(const QString &rsXml)
{
    QDomDocument document;
    // XML that does not parse, an empty string included, counts as no device.
    if (!document.setContent(rsXml)) {
        m_bFound = m_bSeveral = false;
        return;
    }
    // Every device element at any depth is counted.
    const int iCount = document.elementsByTagName(QStringLiteral("device")).size();
    m_bFound = iCount >= 1;
    m_bSeveral = iCount >= 2;
}

void CTuvoSplashDialog::timerEvent()
{
    if (m_bEnded)
        return;
    if (m_pBar->value() != m_pBar->maximum()) {
        // Reaching s_iFoundStep with a device already known ends the search early. A device found
        // later is only acted on at the tick after the bar fills.
        if (m_pBar->value() == s_iFoundStep && m_bFound) {
            m_Timer.stop();
            finish();
            return;
        }
        m_pBar->setValue(m_pBar->value() + 1);
        return;
    }
    // The tick after the one that filled the bar ends the search.
    m_Timer.stop();
    if (m_bFound) {
        finish();
        return;
    }
    // No device was found. In background mode the splash closes silently with automatic selection.
    hide();
    if (background()) {
        closeQuietly();
        return;
    }
    lockGui(m_pNgui); // the question is modal
    const bool bTroubleshoot = CTuvoSystrayDialogs::current().troubleshoot();
    unlockGui(m_pNgui);
    // Declining troubleshooting still goes through finish, which opens Status with automatic
    // selection because m_bSeveral is false.
    if (bTroubleshoot) {
        requestWidgetCreate(QStringLiteral("Diagnostics"), TuvoGui::s_sEmpty, sinkName(), m_pNgui);
        closeQuietly();
    } else {
        finish();
    }
}

void CTuvoSplashDialog::end()
{
    // m_bEnded stops any further ticks, and the lock flag is cleared before unlocking, so the lock
    // is released only once.
    m_bEnded = true;
    hide();
    if (m_bLocked) {
        m_bLocked = false;
        unlockGui(m_pNgui);
    }
}

void CTuvoSplashDialog::finish()
{
    end();
    QString sWidget;
    QString sArgument;
    // Two or more devices lead to manual selection in DeviceSelector. One or none lead to
    // automatic selection and the status window.
    if (m_bSeveral) {
        writeNguiValue(TuvoGui::s_sGuiDeviceSelection, TuvoGui::s_sSelectionMan, m_pNgui);
        sWidget = QStringLiteral("DeviceSelector");
    } else {
        writeNguiValue(TuvoGui::s_sGuiDeviceSelection, TuvoGui::s_sSelectionAuto, m_pNgui);
        sWidget = QStringLiteral("Status");
        sArgument = TuvoGui::s_sShowStatus;
    }
    // In background mode the selection is still written, but no window is opened.
    if (!background())
        requestWidgetCreate(sWidget, sArgument, sinkName(), m_pNgui);
    requestWidgetDestroy(m_sId, m_pNgui);
}

void CTuvoSplashDialog::closeQuietly()
{
    end();
    writeNguiValue(TuvoGui::s_sGuiDeviceSelection, TuvoGui::s_sSelectionAuto, m_pNgui);
    requestWidgetDestroy(m_sId, m_pNgui);
}

void CTuvoSplashDialog::keyPressEvent(QKeyEvent *pEvent)
{
    // Escape is swallowed so the base dialog cannot reject and close the splash.
    if (pEvent->key() == Qt::Key_Escape) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CTuvoSplashDialog::closeEvent(QCloseEvent *pEvent)
{
    // Closing is refused; the splash only goes through requestWidgetDestroy.
    pEvent->ignore();
}
