/*
 * Builds and drives the device status window: a General tab with connection state, durations, line
 * speed and byte counters, and a Performance tab with an upstream and a downstream rate bar and
 * history plot. The constructor follows the active device, and that device's state element decides
 * which data-collector paths are followed through followDc and which widgets are enabled; each
 * followed element's slot parses its answer and sets a label. The shared CTuvoStatusPaths holds
 * the path suffixes, and updateConnectionService switches it between PPP and common-interface
 * counters. Counter values feed two rate meters, which a one-second timer turns into shown rates,
 * and key presses are matched against a 20-key hidden table.
 */
#include "gui/systray/tuvostatusdialog.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include "gui/common/tuvoguidefs.h"
#include "gui/systray/tuvocounterdisplayer.h"
#include "gui/systray/tuvohistoryplot.h"
#include "gui/systray/tuvostatusimages.h"
#include "gui/systray/tuvoverticalprogressbar.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {

// Path suffixes that dcPath appends to the device's data-collector path. The PPP one fixes
// connection device 0 and connection 0; it is used for the PPP counters and the default PPP
// uptime, while updateConnectionService builds the uptime suffix from the reported service when
// that service names a PPP connection.
const QString s_sPppConnection = QStringLiteral(".WANDevice.WANConnectionDevice.0.WANPPPConnection.0");
const QString s_sCommonInterface = QStringLiteral(".WANDevice.WANCommonInterfaceConfig");
const QString s_sLanLink = QStringLiteral(".LANDevice.0.LANEthernetLinkConfig.0");
// Setting whose text, when present and valid, replaces the default hidden key table.
const QString s_sHiddenKeysSetting = QStringLiteral("Settings.HiddenKeys");

// Forwards to makePlainLabel; the default alignment is left and vertically centred, and value
// columns pass right or centre alignment instead.
QLabel *makeLabel(QWidget *pParent, const char *pszName, const QRect &rGeometry, const QString &rsText = QString(),
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    return makePlainLabel(pParent, pszName, rGeometry, rsText, alignment);
}

// bScaled stretches the pixmap to the given geometry; it is used only for the logo, and the other
// pictures keep their own size.
QLabel *makePicture(QWidget *pParent, const char *pszName, const QRect &rGeometry, const QString &rsImage,
                    bool bScaled = false)
{
    auto *pLabel = new QLabel(pParent);
    pLabel->setObjectName(QString::fromLatin1(pszName));
    pLabel->setGeometry(rGeometry);
    pLabel->setScaledContents(bScaled);
    pLabel->setPixmap(statusPixmap(rsImage));
    return pLabel;
}

// A sunken horizontal or vertical frame, used as the connecting lines between the activity icons
// and as the max and min marks beside the rate bars.
QFrame *makeLine(QWidget *pParent, const char *pszName, const QRect &rGeometry, QFrame::Shape eShape)
{
    auto *pLine = new QFrame(pParent);
    pLine->setObjectName(QString::fromLatin1(pszName));
    pLine->setGeometry(rGeometry);
    pLine->setFrameShape(eShape);
    pLine->setFrameShadow(QFrame::Sunken);
    return pLine;
}

QPushButton *makeButton(QWidget *pParent, const char *pszName, const QRect &rGeometry, const QString &rsText)
{
    auto *pButton = new QPushButton(rsText, pParent);
    pButton->setObjectName(QString::fromLatin1(pszName));
    pButton->setGeometry(rGeometry);
    // With auto-default off and no default button, Enter pressed in the dialog does not press
    // whichever button has focus.
    pButton->setAutoDefault(false);
    return pButton;
}

// A whole number of the answer, or false when it holds none.
bool readCount(const QString &rsValue, qulonglong &rullCount)
{
    bool bOk = false;
    // toULongLong fails on empty text, a sign, any non-digit or a value beyond 64 bits, and then
    // leaves the count at 0. Example: " 1234\n" gives 1234 and true, "-5" gives false.
    rullCount = rsValue.trimmed().toULongLong(&bOk);
    return bOk;
}

} // namespace

// ---- Paths ----

CTuvoStatusPaths CTuvoStatusPaths::defaults()
{
    // Maximum rates and DSL uptime live under the common interface config, the default connection
    // service under Layer3Forwarding, and the counters start on the non-PPP paths.
    CTuvoStatusPaths paths;
    paths.maxUpstream = s_sCommonInterface + QStringLiteral(".Layer1UpstreamMaxBitRate");
    paths.maxDownstream = s_sCommonInterface + QStringLiteral(".Layer1DownstreamMaxBitRate");
    paths.connectionService = QStringLiteral(".Layer3Forwarding.DefaultConnectionService");
    paths.pppUptime = s_sPppConnection + QStringLiteral(".Uptime");
    paths.dslUptime = s_sCommonInterface + QStringLiteral(".DSLUptime");
    paths.usePppCounters(false);
    return paths;
}

// With PPP both counter pairs point at the same PPP byte counters, so the computer-modem labels
// show the same figures as the modem-internet labels. Without PPP the internet side uses the
// common interface and the computer side the first LAN Ethernet link.
void CTuvoStatusPaths::usePppCounters(bool bPpp)
{
    if (bPpp) {
        modemInternetReceived = s_sPppConnection + QStringLiteral(".TotalPPPBytesReceived");
        modemInternetSent = s_sPppConnection + QStringLiteral(".TotalPPPBytesSent");
        hostModemSent = modemInternetSent;
        hostModemReceived = modemInternetReceived;
    } else {
        modemInternetReceived = s_sCommonInterface + QStringLiteral(".TotalBytesReceived");
        modemInternetSent = s_sCommonInterface + QStringLiteral(".TotalBytesSent");
        hostModemSent = s_sLanLink + QStringLiteral(".TotalBytesSent");
        hostModemReceived = s_sLanLink + QStringLiteral(".TotalBytesReceived");
    }
}

CTuvoStatusPaths &CTuvoStatusPaths::current()
{
    // One function-local instance, made on first use and shared by every status dialog; the
    // constructor resets it and updateConnectionService changes it in place through the returned
    // reference.
    static CTuvoStatusPaths s_Paths = defaults();
    return s_Paths;
}

// ---- Hidden keys ----

QString defaultHiddenKeys()
{
    // Twenty space-separated tokens, which is the count parseHiddenKeys demands; handleHiddenKey
    // reads them as four sequences of 5, 5, 3 and 7 keys.
    return QStringLiteral("Control K R M B Control K L N W Control K Escape Control K J G F Z H");
}

// Turns the table text into key codes. "Control" or "Ctrl", in any case, gives Qt::Key_Control;
// any other token must parse as exactly one key. One bad token, or a total other than 20, gives an
// empty vector. Example: "Ctrl K" parses cleanly but holds 2 keys, so the result is empty.
QVector<int> parseHiddenKeys(const QString &rsText)
{
    QVector<int> keys;
    for (const QString &rsToken : rsText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (rsToken.compare(QLatin1String("Control"), Qt::CaseInsensitive) == 0 ||
            rsToken.compare(QLatin1String("Ctrl"), Qt::CaseInsensitive) == 0) {
            keys << Qt::Key_Control;
            continue;
        }
        const QKeySequence sequence = QKeySequence::fromString(rsToken);
        if (sequence.count() != 1 || sequence[0] == 0)
            return {};
        // Key events are compared by key() alone, so modifiers are masked off: a token such as
        // "Shift+A" is stored the same as "A".
        keys << (sequence[0] & ~static_cast<int>(Qt::KeyboardModifierMask));
    }
    // handleHiddenKey reads indexes up to 13 + 6 = 19, so only a table of exactly 20 is kept.
    return keys.size() == 20 ? keys : QVector<int>();
}

// ---- Window ----

CTuvoStatusDialog::CTuvoStatusDialog(const QString &rsId, CTuvoNguiItfc *pNgui)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      CTuvoWidget(rsId, pNgui)
{
    // current() is shared, and an earlier dialog may have switched it to PPP counters; each new
    // window starts from the default paths.
    CTuvoStatusPaths::current() = CTuvoStatusPaths::defaults();
    const QString sKeys = readNguiValue(s_sHiddenKeysSetting, m_pNgui);
    // A missing setting uses the default table; a setting that fails to parse is replaced by the
    // default below, so the table ends with the default's 20 keys whenever the setting is absent
    // or invalid.
    m_HiddenKeys = parseHiddenKeys(sKeys == TuvoGui::s_sUnknownValue ? defaultHiddenKeys() : sKeys);
    if (m_HiddenKeys.isEmpty())
        m_HiddenKeys = parseHiddenKeys(defaultHiddenKeys());

    buildWindow();
    resetTexts();
    // The size is fixed before this, so centring the dialog's own rectangle on the available area
    // works before the window is ever shown.
    if (QScreen *pScreen = QGuiApplication::primaryScreen())
        move(pScreen->availableGeometry().center() - rect().center());

    connect(m_pCloseButton, &QPushButton::clicked, this, &CTuvoStatusDialog::closeDialog);
    connect(m_pHelpButton, &QPushButton::clicked, this, &CTuvoStatusDialog::openHelp);
    connect(m_pDiagnosticsButton, &QPushButton::clicked, this, &CTuvoStatusDialog::openDiagnostics);
    connect(m_pAdvancedButton, &QPushButton::clicked, this, &CTuvoStatusDialog::openAdvanced);
    // The tab widget reports an index; tabChanged compares page widgets, so the index is mapped to
    // its page here.
    connect(m_pTabWidget, &QTabWidget::currentChanged, this,
            [this](int iIndex) { tabChanged(m_pTabWidget->widget(iIndex)); });
    // The timer is only set up here; the first valid modem-internet counter starts it, and a
    // device change stops it.
    m_PerformanceTimer.setInterval(1000);
    connect(&m_PerformanceTimer, &QTimer::timeout, this, &CTuvoStatusDialog::updatePerformance);

    // Without the interface nothing is followed and m_bReady stays false, so showWhenReady and
    // updateFocus leave the window hidden.
    if (m_pNgui) {
        if ((m_pSetFocus = m_pNgui->findDataElement(TuvoGui::s_sGuiSetFocus)))
            followNguiValue(m_pSetFocus, this, SLOT(updateFocus(QString)));
        if ((m_pUserLevel = m_pNgui->findDataElement(TuvoGui::s_sGuiUserLevel))) {
            followNguiValue(m_pUserLevel, this, SLOT(updateUserLevel(QString)));
            // Each followed element is also applied once at once, so the Advanced button and the
            // device title are set before any change arrives; the active device in turn follows
            // that device's state, which may show the window.
            updateUserLevel(m_pUserLevel->getValue());
        }
        if ((m_pActiveDevice = m_pNgui->findDataElement(TuvoGui::s_sGuiDeviceActive))) {
            followNguiValue(m_pActiveDevice, this, SLOT(updateActiveDevice(QString)));
            updateActiveDevice(m_pActiveDevice->getValue());
        }
    }
}

CTuvoStatusDialog::~CTuvoStatusDialog()
{
    // The timer is stopped first so no performance tick runs while the followed elements are given
    // back.
    m_PerformanceTimer.stop();
    // m_sAdvancedId is set only when openAdvanced got an answer; the Advanced window is then
    // destroyed together with this one.
    if (!m_sAdvancedId.isEmpty())
        requestWidgetDestroy(m_sAdvancedId, m_pNgui);
    stopFollowingDc();
    releaseNguiValue(this, m_pDeviceStateElement);
    releaseNguiValue(this, m_pActiveDevice);
    releaseNguiValue(this, m_pUserLevel);
    releaseNguiValue(this, m_pSetFocus);
}

void CTuvoStatusDialog::buildWindow()
{
    setObjectName(QStringLiteral("CTuvoStatusDialog"));
    setModal(false);
    // All child geometries below are absolute pixel rectangles that fit this fixed size.
    setFixedSize(373, 376);
    setWindowTitle(tr("Status"));
    // The fixed geometries hold texts of the desktop's small dialog font.
    setFont(dialogFont());

    m_pTabWidget = new QTabWidget(this);
    m_pTabWidget->setObjectName(QStringLiteral("m_pTabWidget"));
    m_pTabWidget->setGeometry(10, 5, 355, 330);
    m_pLogo = makePicture(this, "m_pLogo", QRect(10, 340, 85, 30), QStringLiteral("ferrandLogo.png"), true);
    m_pHelpButton = makeButton(this, "m_pHelpButton", QRect(172, 339, 95, 25), tr("&Help"));
    m_pCloseButton = makeButton(this, "m_pCloseButton", QRect(270, 339, 95, 25), tr("&Close"));

    // General is added first and Performance second, so General is the page shown on opening.
    buildGeneralTab();

    m_pPerformanceTab = new QWidget(m_pTabWidget);
    m_pPerformanceTab->setObjectName(QStringLiteral("m_pPerformanceTab"));
    buildPerformanceGroup(m_pPerformanceTab, true);
    buildPerformanceGroup(m_pPerformanceTab, false);
    m_pTabWidget->addTab(m_pPerformanceTab, tr("&Performance"));
    m_pCloseButton->setFocus();
}

// Builds the device group, the picture and the activity group. Row positions here are the
// non-compact layout; setCompactLayout moves the same widgets.
void CTuvoStatusDialog::buildGeneralTab()
{
    m_pGeneralTab = new QWidget(m_pTabWidget);
    m_pGeneralTab->setObjectName(QStringLiteral("m_pGeneralTab"));
    m_pTabWidget->addTab(m_pGeneralTab, tr("&General"));
    m_pDiagnosticsButton = makeButton(m_pGeneralTab, "m_pDiagnosticsButton", QRect(10, 268, 95, 25), tr("&Diagnostics"));
    m_pAdvancedButton = makeButton(m_pGeneralTab, "m_pAdvancedButton", QRect(109, 268, 95, 25), tr("&Advanced"));
    // Stays hidden until updateUserLevel sees one of the two levels that show it.
    m_pAdvancedButton->hide();

    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    m_pDeviceGroup = new QGroupBox(tr("Device"), m_pGeneralTab);
    m_pDeviceGroup->setObjectName(QStringLiteral("m_pDeviceGroup"));
    m_pDeviceGroup->setGeometry(10, 10, 230, 101);
    m_pStatusText = makeLabel(m_pDeviceGroup, "StatusText", QRect(10, 15, 56, 20), tr("Status:"));
    m_pStatusValue = makeLabel(m_pDeviceGroup, "m_pStatusValue", QRect(70, 15, 146, 20), QString(), right);
    m_pDSLDurationText = makeLabel(m_pDeviceGroup, "DurationText", QRect(10, 35, 80, 20),
                                   QStringLiteral("DSL ") + tr("Duration:"));
    m_pPPPDurationText = makeLabel(m_pDeviceGroup, "DurationText", QRect(10, 55, 80, 20),
                                   QStringLiteral("PPP ") + tr("Duration:"));
    m_pDSLDurationValue = makeLabel(m_pDeviceGroup, "m_pDSLDurationValue", QRect(120, 35, 96, 20), QString(), right);
    m_pPPPDurationValue = makeLabel(m_pDeviceGroup, "m_pPPPDurationValue", QRect(120, 55, 96, 20), QString(), right);
    m_pSpeedText = makeLabel(m_pDeviceGroup, "SpeedText", QRect(10, 75, 110, 20), tr("Speed (up/down):"));
    m_pSpeedValue = makeLabel(m_pDeviceGroup, "m_pSpeedValue", QRect(120, 75, 96, 20), QString(), right);
    m_pImage = makePicture(m_pGeneralTab, "m_pImage", QRect(247, 13, 95, 101), QStringLiteral("foto.png"));

    auto *pActivity = new QGroupBox(tr("Activity"), m_pGeneralTab);
    pActivity->setObjectName(QStringLiteral("m_pActivityGroup"));
    pActivity->setGeometry(12, 119, 330, 140);
    makeLabel(pActivity, "MyComputerText", QRect(20, 17, 80, 20), tr("Computer(s)"));
    m_pModemText = makeLabel(pActivity, "ModemText", QRect(128, 18, 76, 20), tr("Kestrel"));
    m_pInternetText = makeLabel(pActivity, "InternetText", QRect(258, 17, 50, 20), tr("Internet"));
    makePicture(pActivity, "m_pHostIcon", QRect(40, 40, 30, 39), QStringLiteral("computerIcon.png"));
    m_pModemIcon = makePicture(pActivity, "m_pModemIcon", QRect(142, 42, 36, 36), QStringLiteral("deviceIconGrey.png"));
    m_pInternetIcon =
        makePicture(pActivity, "m_pInternetIcon", QRect(250, 40, 59, 38), QStringLiteral("internetIconGrey.png"));
    makeLine(pActivity, "HostModemHLine", QRect(81, 52, 51, 20), QFrame::HLine);
    makeLine(pActivity, "ModemInternetHLine", QRect(193, 52, 51, 20), QFrame::HLine);
    makeLine(pActivity, "VLine", QRect(160, 80, 10, 50), QFrame::VLine);
    m_pBytesText = makeLabel(pActivity, "BytesText", QRect(18, 81, 50, 20), tr("kBytes"));
    m_pSentText = makeLabel(pActivity, "SentText", QRect(25, 98, 60, 20), tr("Sent"));
    m_pReceivedText = makeLabel(pActivity, "ReceivedText", QRect(25, 113, 60, 20), tr("Received"));
    m_pHostModemSentValue = makeLabel(pActivity, "m_pHostModemSentValue", QRect(85, 97, 75, 20));
    m_pHostModemReceivedValue = makeLabel(pActivity, "m_pHostModemReceivedValue", QRect(85, 112, 75, 20));
    m_pModemInternetSentValue = makeLabel(pActivity, "m_pModemInternetSentValue", QRect(170, 97, 100, 20));
    m_pModemInternetReceivedValue = makeLabel(pActivity, "m_pModemInternetReceivedValue", QRect(170, 112, 100, 20));
}

void CTuvoStatusDialog::buildPerformanceGroup(QWidget *pPage, bool bUpstream)
{
    // One routine builds both groups; the reference chooses which Direction receives the label,
    // bar and plot pointers.
    Direction &rDirection = bUpstream ? m_Up : m_Down;
    auto *pGroup = new QGroupBox(bUpstream ? tr("Upstream") : tr("Downstream"), pPage);
    pGroup->setObjectName(bUpstream ? QStringLiteral("m_pUpstreamGroup") : QStringLiteral("m_pDownstreamGroup"));
    pGroup->setGeometry(bUpstream ? QRect(10, 10, 330, 140) : QRect(11, 157, 330, 140));
    // The downstream group sits one pixel lower than the upstream one, and its max and min rows
    // are one pixel higher to compensate.
    const int iMaxY = bUpstream ? 29 : 28;
    const int iMinY = bUpstream ? 104 : 103;
    const auto centre = Qt::AlignCenter;
    rDirection.pMax = makeLabel(pGroup, bUpstream ? "m_pUpstreamMaxValue" : "m_pMaxDownstreamValue",
                                QRect(55, iMaxY, 27, 16), QString(), centre);
    makeLine(pGroup, bUpstream ? "MaxUpstreamLine" : "MaxDownstreamLine", QRect(55, iMaxY + 16, 27, 8), QFrame::HLine);
    // The centre label between max and min shows the current rate that performanceStep writes each
    // tick.
    rDirection.pCurrent = makeLabel(pGroup, bUpstream ? "UpstreamUnitText" : "DownUnitText", QRect(55, 60, 27, 16),
                                    QStringLiteral("0"), centre);
    makeLabel(pGroup, bUpstream ? "UpstreamUnitText" : "DownstreamUnitText", QRect(55, 75, 27, 16), tr("kbps"), centre);
    // Line rates up to 99.999 kbit/s fit the narrow column.
    QFont narrow = font();
    narrow.setPixelSize(10);
    rDirection.pMax->setFont(narrow);
    rDirection.pCurrent->setFont(narrow);
    makeLabel(pGroup, bUpstream ? "m_pMinUpstreamValue" : "m_pMinDownstreamValue", QRect(55, iMinY, 27, 16),
              QStringLiteral("0"), centre);
    makeLine(pGroup, bUpstream ? "MinUpstreamLine" : "MinDownstreamLine", QRect(55, iMinY + 16, 27, 8), QFrame::HLine);

    rDirection.pBar = new CTuvoVerticalProgressBar(pGroup);
    rDirection.pBar->setGeometry(10, 20, 35, 110);
    QPalette palette = rDirection.pBar->palette();
    palette.setColor(QPalette::Window, Qt::black);
    rDirection.pBar->setPalette(palette);
    rDirection.pBar->setBarColor(QColor(Qt::green).darker(200));
    rDirection.pBar->setBarStyle(CTuvoVerticalProgressBar::Solid);
    rDirection.pBar->setOrientation(CTuvoVerticalProgressBar::Vertical);
    rDirection.pBar->setTextEnabled(false);

    rDirection.pPlot =
        new CTuvoHistoryPlot(pGroup, bUpstream ? "m_pUpstreamHistoryLabel" : "m_pDownstreamHistoryLabel");
    rDirection.pPlot->setGeometry(90, 20, 230, 110);
    // The plot is given the bar, so the two are kept together for the same direction.
    rDirection.pPlot->setBar(rDirection.pBar);
    (bUpstream ? m_pUpstreamPlot : m_pDownstreamPlot) = rDirection.pPlot;
}

void CTuvoStatusDialog::setMeterClock(const CTuvoRateMeter::Clock &rClock)
{
    // Fresh meters replace the old ones, so any counter state already fed to them is dropped.
    m_Up.meter = CTuvoRateMeter(rClock);
    m_Down.meter = CTuvoRateMeter(rClock);
}

// Puts "-" in every value label and in both cached maximum texts, so the speed label built by
// showMaxRate shows "-" for a side not yet known.
void CTuvoStatusDialog::resetTexts()
{
    const QString sNone = tr("-");
    for (QLabel *pLabel : {m_pSpeedValue, m_pDSLDurationValue, m_pPPPDurationValue, m_pStatusValue,
                           m_pHostModemSentValue, m_pHostModemReceivedValue, m_pModemInternetSentValue,
                           m_pModemInternetReceivedValue, m_Up.pMax, m_Down.pMax})
        pLabel->setText(sNone);
    m_sMaxUpstream = sNone;
    m_sMaxDownstream = sNone;
}

// The compact layout hides the PPP duration row and spreads status, DSL duration and speed over
// the space. Example: the speed row moves from y 75 to y 60, and the status value starts at x 90
// instead of 70.
void CTuvoStatusDialog::setCompactLayout(bool bCompact)
{
    m_pStatusText->setGeometry(10, bCompact ? 20 : 15, 56, 20);
    m_pStatusValue->setGeometry(bCompact ? QRect(90, 20, 126, 20) : QRect(70, 15, 146, 20));
    m_pDSLDurationText->setGeometry(10, bCompact ? 40 : 35, 80, 20);
    m_pDSLDurationValue->setGeometry(120, bCompact ? 40 : 35, 96, 20);
    m_pPPPDurationText->setVisible(!bCompact);
    m_pPPPDurationValue->setVisible(!bCompact);
    m_pSpeedText->setGeometry(10, bCompact ? 60 : 75, 110, 20);
    m_pSpeedValue->setGeometry(120, bCompact ? 60 : 75, 96, 20);
}

void CTuvoStatusDialog::showWhenReady()
{
    // m_bReady is set only by a no-device notice or by a known state, so the window never appears
    // before it has something to show.
    if (!m_bReady)
        return;
    // showNormal is called only when hidden; the window is raised and activated either way.
    if (!isVisible())
        showNormal();
    raise();
    activateWindow();
}

// ---- Slots ----

void CTuvoStatusDialog::closeDialog()
{
    // The Close button, Escape, the window close box and the password state can all arrive here;
    // the flag makes only the first send the destroy request for this window's id.
    if (m_bClosing)
        return;
    m_bClosing = true;
    requestWidgetDestroy(m_sId, m_pNgui);
}

void CTuvoStatusDialog::reject()
{
    // Escape and any other reject go through the destroy request instead of QDialog hiding the
    // window.
    closeDialog();
}

void CTuvoStatusDialog::closeEvent(QCloseEvent *pEvent)
{
    // The owner deletes the window once the close request is through.
    pEvent->ignore();
    closeDialog();
}

void CTuvoStatusDialog::openDiagnostics()
{
    // The sink names where the answer is written; no id of the Diagnostics window is kept.
    requestWidgetCreate(QStringLiteral("Diagnostics"), TuvoGui::s_sEmpty, sinkName(), m_pNgui);
}

void CTuvoStatusDialog::openHelp()
{
    // The help topic follows the page on view: the Performance page has its own topic, every other
    // page uses the general one.
    const bool bPerformance = m_pTabWidget->currentWidget() == m_pPerformanceTab;
    writeNguiValue(TuvoGui::s_sGuiHelpDisplayContext,
                   bPerformance ? QStringLiteral("<help><topic>statusperfdlg</topic></help>")
                                : QStringLiteral("<help><topic>statusdlg</topic></help>"),
                   m_pNgui);
}

void CTuvoStatusDialog::openAdvanced()
{
    // The sink element must exist before the request; it is released first, and its value is read
    // straight after the request to learn the new window's id.
    CTuvoNguiDataElement *pSink = m_pNgui ? m_pNgui->findDataElement(sinkName()) : nullptr;
    if (!pSink)
        return;
    pSink->release();
    requestWidgetCreate(QStringLiteral("StatusEx"), TuvoGui::s_sShowActive, sinkName(), m_pNgui);
    const QString sAnswer = readNguiValue(sinkName(), m_pNgui);
    // A not-created, unknown or empty answer keeps the previous id; each successful click replaces
    // it with the latest answer.
    if (sAnswer != TuvoGui::s_sNotCreated && sAnswer != TuvoGui::s_sUnknownValue && !sAnswer.isEmpty())
        m_sAdvancedId = sAnswer;
}

void CTuvoStatusDialog::tabChanged(QWidget *pPage)
{
    // Samples are still added while the Performance page is hidden; this flag only decides whether
    // the plots are redrawn.
    if (pPage == m_pPerformanceTab)
        m_bPerformanceVisible = true;
    else if (pPage == m_pGeneralTab)
        m_bPerformanceVisible = false;
}

void CTuvoStatusDialog::updateActiveDevice(const QString &rsId)
{
    // Returns before any per-device setup, so m_sDeviceId and the elements already followed stay
    // as they were; the window still becomes ready to show.
    if (rsId == TuvoGui::s_sUnknownValue) {
        setWindowTitle(tr("Status") + QStringLiteral(" - ") + tr("No device found"));
        m_pStatusText->setEnabled(false);
        m_bReady = true;
        return;
    }
    // A repeated notice for the same device would otherwise reset the meters and plots.
    if (rsId == m_sDeviceId)
        return;
    m_sDeviceId = rsId;
    // Rate history belongs to one device, so meters, last rates, maxima and plots start over; the
    // timer restarts with the new device's first counter.
    m_PerformanceTimer.stop();
    m_Up.meter.reset();
    m_Down.meter.reset();
    m_Up.dLastRate = m_Down.dLastRate = 0;
    m_Up.uMaximum = m_Down.uMaximum = 0;
    m_Up.pPlot->clear();
    m_Down.pPlot->clear();
    const QString sType = readNguiValue(QStringLiteral("Gui.Device.") + rsId + QStringLiteral(".Type"), m_pNgui);
    m_sDeviceType = sType == TuvoGui::s_sUnknownValue ? QString() : sType;
    // The model is the type's tail: four characters when it ends in a lowercase letter, three
    // otherwise. Example: "XY1234b" gives "234b" and "XY1234" gives "234"; an unknown type gives
    // an empty model.
    const bool bLower = !m_sDeviceType.isEmpty() && m_sDeviceType.back() >= QLatin1Char('a') &&
                        m_sDeviceType.back() <= QLatin1Char('z');
    const QString sModel = m_sDeviceType.right(bLower ? 4 : 3);
    setWindowTitle(tr("Status") + QStringLiteral(" - ") + QStringLiteral("Kestrel ") + sModel + tr(": #") + rsId);
    // Decides whether computer-modem counters are followed on their own or copied from the
    // internet counters.
    m_bLanDevice = isLanDevice(rsId, m_pNgui);
    // The old device's paths and state element are dropped before any for the new one are looked
    // up, since dcPath now uses the new type and id.
    stopFollowingDc();
    releaseNguiValue(this, m_pDeviceStateElement);
    resetTexts();
    // Clearing the cached state makes updateState apply the new device's state even when its text
    // equals the old one.
    m_sDeviceState.clear();
    // Makes the first online state read the line's maximum rates.
    m_bFirstConnection = true;
    if (m_pNgui &&
        (m_pDeviceStateElement = m_pNgui->findDataElement(QStringLiteral("Gui.Device.") + rsId + QStringLiteral(".State")))) {
        followNguiValue(m_pDeviceStateElement, this, SLOT(updateState(QString)));
        updateState(m_pDeviceStateElement->getValue());
    }
}

// Depends on m_sDeviceType and m_sDeviceId, so it gives the active device's paths only after
// updateActiveDevice has set them.
QString CTuvoStatusDialog::dcPath(const QString &rsSuffix) const
{
    return makeDcPath(m_sDeviceType, m_sDeviceId, rsSuffix);
}

// Follows one data-collector element and applies its present value. A non-null pointer counts as
// already followed, so a path can be followed again only after its pointer is released; no
// interface or no element also returns false. The slot text and pApply must name the same method.
bool CTuvoStatusDialog::followDc(CTuvoNguiDataElement *&rpElement, const QString &rsSuffix, const char *pszSlot,
                                 void (CTuvoStatusDialog::*pApply)(const QString &))
{
    if (rpElement || !m_pNgui)
        return false;
    rpElement = m_pNgui->findDataElement(dcPath(rsSuffix));
    if (!rpElement)
        return false;
    followNguiValue(rpElement, this, pszSlot);
    (this->*pApply)(rpElement->getValue());
    return true;
}

void CTuvoStatusDialog::stopFollowingDc()
{
    // Covers the nine data-collector elements only; the device state and the GUI elements are
    // released separately.
    for (CTuvoNguiDataElement **ppElement :
         {&m_pDSLUptime, &m_pPPPUptime, &m_pMaxUpstream, &m_pMaxDownstream, &m_pHostModemSent, &m_pHostModemReceived,
          &m_pModemInternetSent, &m_pModemInternetReceived, &m_pConnectionService})
        releaseNguiValue(this, *ppElement);
}

// Follows the connection service once per online period; stopFollowingDc clears it again on a
// disconnect.
void CTuvoStatusDialog::followConnectionService()
{
    if (m_pConnectionService)
        return;
    const CTuvoStatusPaths &rPaths = CTuvoStatusPaths::current();
    followDc(m_pConnectionService, rPaths.connectionService, SLOT(updateConnectionService(QString)),
             &CTuvoStatusDialog::updateConnectionService);
    // Applying the service above already follows m_pPPPUptime when that path exists, so this call
    // takes effect only when it is still null; the default uptime element is then followed with
    // updateConnectionService as its slot.
    followDc(m_pPPPUptime, CTuvoStatusPaths::defaults().pppUptime, SLOT(updateConnectionService(QString)),
             &CTuvoStatusDialog::updateConnectionService);
}

// Each maximum is released once showMaxRate reads a non-zero rate, so these calls matter only
// until a rate is known.
void CTuvoStatusDialog::followMaxRates()
{
    const CTuvoStatusPaths &rPaths = CTuvoStatusPaths::current();
    followDc(m_pMaxUpstream, rPaths.maxUpstream, SLOT(updateMaxUpstream(QString)), &CTuvoStatusDialog::updateMaxUpstream);
    followDc(m_pMaxDownstream, rPaths.maxDownstream, SLOT(updateMaxDownstream(QString)),
             &CTuvoStatusDialog::updateMaxDownstream);
}

void CTuvoStatusDialog::followCounters(bool bHostModem, bool bModemInternet)
{
    const CTuvoStatusPaths &rPaths = CTuvoStatusPaths::current();
    // A device without a LAN side has no separate computer-modem counters; showModemInternet
    // copies the internet figures into those labels instead.
    if (bHostModem && m_bLanDevice) {
        followDc(m_pHostModemSent, rPaths.hostModemSent, SLOT(updateHostModemSent(QString)),
                 &CTuvoStatusDialog::updateHostModemSent);
        followDc(m_pHostModemReceived, rPaths.hostModemReceived, SLOT(updateHostModemReceived(QString)),
                 &CTuvoStatusDialog::updateHostModemReceived);
    }
    if (bModemInternet) {
        followDc(m_pModemInternetSent, rPaths.modemInternetSent, SLOT(updateModemInternetSent(QString)),
                 &CTuvoStatusDialog::updateModemInternetSent);
        followDc(m_pModemInternetReceived, rPaths.modemInternetReceived, SLOT(updateModemInternetReceived(QString)),
                 &CTuvoStatusDialog::updateModemInternetReceived);
    }
}

// Re-applies the present counter values after the labels were shown as "-", as when PPP comes back
// up.
void CTuvoStatusDialog::refreshModemInternet()
{
    if (m_pModemInternetSent)
        updateModemInternetSent(m_pModemInternetSent->getValue());
    if (m_pModemInternetReceived)
        updateModemInternetReceived(m_pModemInternetReceived->getValue());
}

void CTuvoStatusDialog::setIcons(const QString &rsModem, const QString &rsInternet)
{
    m_pModemIcon->setPixmap(statusPixmap(rsModem));
    m_pInternetIcon->setPixmap(statusPixmap(rsInternet));
}

void CTuvoStatusDialog::updateState(const QString &rsState)
{
    // An unchanged state is ignored, so the enabling and following below run once per change.
    if (rsState == m_sDeviceState)
        return;
    m_sDeviceState = rsState;
    using namespace TuvoGui;
    const QString sNone = tr("-");
    // These five states make the window ready to show; password protection is not among them.
    const bool bKnown = rsState == s_sStateNotConnected || rsState == s_sStateDisconnected ||
                        rsState == s_sStateConnected || rsState == s_sStatePppDisconnected ||
                        rsState == s_sStatePppConnected;
    // Online means the line itself is up, so PPP Disconnected counts as online even though no
    // internet traffic passes.
    const bool bOnline =
        rsState == s_sStateConnected || rsState == s_sStatePppDisconnected || rsState == s_sStatePppConnected;

    // 1. A state to show.
    if (bKnown) {
        m_bReady = true;
        showWhenReady();
        m_pStatusText->setEnabled(true);
        m_pStatusValue->setEnabled(true);
    }

    // 2. The line is up.
    if (bOnline) {
        followConnectionService();
        // Maximum rates are read once per connection; Disconnected and a device change set the
        // flag again.
        if (m_bFirstConnection) {
            followMaxRates();
            m_bFirstConnection = false;
        }
        followCounters(true, true);
        const bool bPppDown = rsState == s_sStatePppDisconnected;
        setIcons(QStringLiteral("deviceIconOK.png"),
                 bPppDown ? QStringLiteral("internetIconGrey.png") : QStringLiteral("internetIcon.png"));
        m_pModemText->setEnabled(true);
        m_pInternetText->setEnabled(!bPppDown);
        m_pDSLDurationValue->setEnabled(true);
        m_pDSLDurationText->setEnabled(true);
        // Section 3 runs after this and may switch to the compact layout, so this order decides
        // the final layout.
        setCompactLayout(false);
        for (QWidget *pWidget : {static_cast<QWidget *>(m_pPPPDurationValue), static_cast<QWidget *>(m_pPPPDurationText)}) {
            pWidget->setEnabled(true);
            pWidget->show();
        }
        for (QWidget *pWidget : {m_pSpeedValue, m_pSpeedText, m_pSentText, m_pReceivedText, m_pBytesText,
                                 m_pHostModemSentValue, m_pHostModemReceivedValue})
            pWidget->setEnabled(true);
        m_pModemInternetSentValue->setEnabled(!bPppDown);
        m_pModemInternetReceivedValue->setEnabled(!bPppDown);
        // Example: in PPP Disconnected the device icon is OK, the internet icon grey, and both
        // internet counters show "-" and are disabled.
        if (bPppDown) {
            m_pModemInternetSentValue->setText(sNone);
            m_pModemInternetReceivedValue->setText(sNone);
        } else {
            refreshModemInternet();
        }
    }

    // 3. What each state shows.
    if (rsState == s_sStateNotConnected) {
        m_pStatusValue->setText(tr("Device Not Found"));
        // Everything from the data collector is dropped, and every value shows "-" and is
        // disabled.
        stopFollowingDc();
        setIcons(QStringLiteral("deviceIconGrey.png"), QStringLiteral("internetIconGrey.png"));
        m_pModemText->setEnabled(false);
        m_pInternetText->setEnabled(false);
        setCompactLayout(false);
        m_pSpeedValue->setText(sNone);
        for (QLabel *pLabel : {m_pDSLDurationValue, m_pPPPDurationValue, m_pHostModemSentValue,
                               m_pHostModemReceivedValue, m_pModemInternetSentValue, m_pModemInternetReceivedValue})
            pLabel->setText(sNone);
        for (QWidget *pWidget :
             {m_pDSLDurationValue, m_pPPPDurationValue, m_pDSLDurationText, m_pPPPDurationText, m_pSpeedText,
              m_pSpeedValue, m_pSentText, m_pReceivedText, m_pBytesText, m_pHostModemSentValue,
              m_pHostModemReceivedValue, m_pModemInternetSentValue, m_pModemInternetReceivedValue})
            pWidget->setEnabled(false);
    } else if (rsState == s_sStatePasswordProtected) {
        // Following stops first so no update reaches the hidden window; a new Status window is
        // requested with the password parameter, and this one then asks to be destroyed.
        stopFollowingDc();
        hide();
        requestWidgetCreate(QStringLiteral("Status"), s_sShowPwd, sinkName(), m_pNgui);
        closeDialog();
    } else if (rsState == s_sStateDisconnected) {
        m_pStatusValue->setText(tr("Disconnected"));
        // All elements are dropped, including the connection service, then only the maximum rates
        // and the computer-modem counters are followed again; the internet side is blanked since
        // the line is down.
        stopFollowingDc();
        m_bFirstConnection = true;
        followMaxRates();
        followCounters(true, false);
        setIcons(QStringLiteral("deviceIconErr.png"), QStringLiteral("internetIconGrey.png"));
        m_pModemText->setEnabled(true);
        m_pInternetText->setEnabled(false);
        setCompactLayout(false);
        m_pDSLDurationValue->setText(sNone);
        m_pPPPDurationValue->setText(sNone);
        m_pDSLDurationText->setEnabled(false);
        m_pPPPDurationText->setEnabled(false);
        m_pSpeedValue->setText(sNone);
        m_pSpeedText->setEnabled(false);
        for (QWidget *pWidget :
             {m_pSentText, m_pReceivedText, m_pBytesText, m_pHostModemSentValue, m_pHostModemReceivedValue})
            pWidget->setEnabled(true);
        m_pModemInternetSentValue->setText(sNone);
        m_pModemInternetReceivedValue->setText(sNone);
        m_pModemInternetSentValue->setEnabled(false);
        m_pModemInternetReceivedValue->setEnabled(false);
    } else if (rsState == s_sStateConnected) {
        m_pStatusValue->setText(tr("Connected"));
        // A plain connection has no PPP duration, so the compact layout hides that row.
        setCompactLayout(true);
    } else if (rsState == s_sStatePppDisconnected) {
        m_pStatusValue->setText(tr("PPP Disconnected"));
        setCompactLayout(false);
    } else if (rsState == s_sStatePppConnected) {
        m_pStatusValue->setText(tr("PPP Connected"));
        // An empty response releases and re-follows both uptime elements for the new PPP session.
        updateConnectionService(QString());
        setCompactLayout(false);
    }
}

// Releases both uptime elements and follows them again for the service now reported, so the
// durations always come from the current connection.
void CTuvoStatusDialog::updateConnectionService(const QString &rsValue)
{
    releaseNguiValue(this, m_pDSLUptime);
    releaseNguiValue(this, m_pPPPUptime);
    const QStringList service = getResponseValue(QStringLiteral("DefaultConnectionService"), rsValue)
                                    .split(QLatin1Char('.'), Qt::SkipEmptyParts);
    CTuvoStatusPaths &rPaths = CTuvoStatusPaths::current();
    QString sPppSuffix = CTuvoStatusPaths::defaults().pppUptime;
    // The test is on whole dot-separated components. A service naming a PPP connection switches
    // the shared counter paths to PPP; counter elements already followed keep their old paths
    // until released.
    const bool bPpp = service.contains(TuvoGui::s_sWanPppConnection);
    rPaths.usePppCounters(bPpp);
    if (bPpp) // the service names the connection's node; its uptime is a child of it
        sPppSuffix = QLatin1Char('.') + service.join(QLatin1Char('.')) + QStringLiteral(".Uptime");
    // Full paths are kept so showDuration can pick the answer's element name with
    // lastNameComponent.
    m_sPPPUptimePath = dcPath(sPppSuffix);
    m_sDSLUptimePath = dcPath(rPaths.dslUptime);
    followDc(m_pPPPUptime, sPppSuffix, SLOT(updatePPPDuration(QString)), &CTuvoStatusDialog::updatePPPDuration);
    followDc(m_pDSLUptime, rPaths.dslUptime, SLOT(updateDSLDuration(QString)), &CTuvoStatusDialog::updateDSLDuration);
}

void CTuvoStatusDialog::showDuration(QLabel *pLabel, const QString &rsPath, const QString &rsValue, bool bUnknownClears)
{
    // An unknown or unreadable value clears the label only when bUnknownClears is set: the PPP
    // duration clears, the DSL duration keeps its last text.
    const QString sValue = getResponseValue(lastNameComponent(rsPath), rsValue);
    qulonglong ullSeconds = 0;
    if (sValue == TuvoGui::s_sUnknownValue || !readCount(sValue, ullSeconds)) {
        if (bUnknownClears)
            pLabel->setText(tr("-"));
        return;
    }
    // Seconds split into days and hh:mm:ss. Example: 93784 seconds is 1 day with 7384 left, giving
    // "1 day(s) 02:03:04"; 59 seconds gives "00:00:59".
    const qulonglong ullDays = ullSeconds / 86400;
    const qulonglong ullRest = ullSeconds % 86400;
    const QString sTime = QStringLiteral("%1:%2:%3")
                              .arg(ullRest / 3600, 2, 10, QLatin1Char('0'))
                              .arg(ullRest % 3600 / 60, 2, 10, QLatin1Char('0'))
                              .arg(ullRest % 60, 2, 10, QLatin1Char('0'));
    pLabel->setText(ullDays == 0 ? sTime : QStringLiteral("%1 %2 %3").arg(ullDays).arg(tr("day(s)"), sTime));
}

void CTuvoStatusDialog::updateDSLDuration(const QString &rsValue)
{
    showDuration(m_pDSLDurationValue, m_sDSLUptimePath, rsValue, false);
}

void CTuvoStatusDialog::updatePPPDuration(const QString &rsValue)
{
    showDuration(m_pPPPDurationValue, m_sPPPUptimePath, rsValue, true);
}

void CTuvoStatusDialog::showMaxRate(Direction &rDirection, CTuvoNguiDataElement *&rpElement, QString &rsText,
                                    const QString &rsValue)
{
    // The Direction's address tells which maximum path the answer belongs to.
    const QString sPath = &rDirection == &m_Up ? CTuvoStatusPaths::current().maxUpstream
                                               : CTuvoStatusPaths::current().maxDownstream;
    const QString sValue = getResponseValue(lastNameComponent(sPath), rsValue);
    qulonglong ullBits = 0;
    // An unreadable or zero rate shows "-", and a maximum of 0 leaves the bar and plot uncapped;
    // the element stays followed so a later valid value can arrive.
    if (!readCount(sValue, ullBits) || ullBits == 0) {
        m_pSpeedValue->setText(tr("-"));
        rDirection.pMax->setText(tr("-"));
        rDirection.uMaximum = 0;
        rDirection.pPlot->setMaximumRate(0);
        return;
    }
    // A valid rate is read once: the element is released and no later change is shown until the
    // next connection follows it again.
    releaseNguiValue(this, rpElement);
    // Bits per second to kbit/s by integer division. Example: 8192000 gives 8192.
    rDirection.uMaximum = static_cast<unsigned>(ullBits / 1000);
    rsText = CTuvoCounterDisplayer(rDirection.uMaximum).text();
    rDirection.pMax->setText(rsText);
    // The cached text of both sides is joined, so the speed label can read "-" on the side still
    // unknown.
    m_pSpeedValue->setText(m_sMaxUpstream + QLatin1Char('/') + m_sMaxDownstream + QLatin1Char(' ') + tr("kbps"));
    rDirection.pPlot->setMaximumRate(rDirection.uMaximum);
}

void CTuvoStatusDialog::updateMaxUpstream(const QString &rsValue)
{
    showMaxRate(m_Up, m_pMaxUpstream, m_sMaxUpstream, rsValue);
}

void CTuvoStatusDialog::updateMaxDownstream(const QString &rsValue)
{
    showMaxRate(m_Down, m_pMaxDownstream, m_sMaxDownstream, rsValue);
}

namespace {
// A free function, so the "-" text is translated with the dialog's context. Bytes are shown in
// thousands by integer division: 1234567 gives 1234.
void showKBytes(QLabel *pLabel, const QString &rsPath, const QString &rsValue)
{
    qulonglong ullBytes = 0;
    if (!readCount(getResponseValue(lastNameComponent(rsPath), rsValue), ullBytes))
        pLabel->setText(QCoreApplication::translate("CTuvoStatusDialog", "-"));
    else
        pLabel->setText(CTuvoCounterDisplayer(static_cast<unsigned long>(ullBytes / 1000)).text());
}
} // namespace

void CTuvoStatusDialog::updateHostModemSent(const QString &rsValue)
{
    showKBytes(m_pHostModemSentValue, CTuvoStatusPaths::current().hostModemSent, rsValue);
}

void CTuvoStatusDialog::updateHostModemReceived(const QString &rsValue)
{
    showKBytes(m_pHostModemReceivedValue, CTuvoStatusPaths::current().hostModemReceived, rsValue);
}

void CTuvoStatusDialog::showModemInternet(Direction &rDirection, QLabel *pValue, QLabel *pHostValue,
                                          const QString &rsValue)
{
    // m_Up pairs with the sent counter and m_Down with the received counter.
    const QString sPath = &rDirection == &m_Up ? CTuvoStatusPaths::current().modemInternetSent
                                               : CTuvoStatusPaths::current().modemInternetReceived;
    qulonglong ullBytes = 0;
    if (!readCount(getResponseValue(lastNameComponent(sPath), rsValue), ullBytes)) {
        pValue->setText(tr("-"));
    } else {
        // The meter receives the raw byte count; the first valid count starts the one-second
        // performance timer.
        rDirection.meter.addCounter(static_cast<unsigned long>(ullBytes));
        pValue->setText(CTuvoCounterDisplayer(static_cast<unsigned long>(ullBytes / 1000)).text());
        if (!m_PerformanceTimer.isActive())
            m_PerformanceTimer.start();
    }
    // A modem without a LAN side has no separate computer-modem counter.
    if (!m_bLanDevice) {
        // The computer label takes the internet text before it is blanked, so while the internet
        // labels are disabled the computer side keeps the count and the internet side shows "-".
        pHostValue->setText(pValue->text());
        if (!pValue->isEnabled())
            pValue->setText(tr("-"));
    }
}

void CTuvoStatusDialog::updateModemInternetSent(const QString &rsValue)
{
    showModemInternet(m_Up, m_pModemInternetSentValue, m_pHostModemSentValue, rsValue);
}

void CTuvoStatusDialog::updateModemInternetReceived(const QString &rsValue)
{
    showModemInternet(m_Down, m_pModemInternetReceivedValue, m_pHostModemReceivedValue, rsValue);
}

void CTuvoStatusDialog::updateUserLevel(const QString &rsValue)
{
    // The Advanced button is visible only for the HD and TEC user levels; any other value hides
    // it.
    m_pAdvancedButton->setVisible(rsValue == TuvoGui::s_sUserLevelHD || rsValue == TuvoGui::s_sUserLevelTEC);
}

void CTuvoStatusDialog::performanceStep(Direction &rDirection, unsigned uDivisor)
{
    // A known line maximum caps the rate, so the bar never exceeds its maximum mark.
    double dRate = rDirection.meter.takeRate();
    // An unknown line rate caps nothing: the figure stays readable.
    if (rDirection.uMaximum > 0 && dRate > rDirection.uMaximum)
        dRate = rDirection.uMaximum;
    double dShown = dRate;
    // A sudden drop to zero shows the previous rate for one more tick; since the real rate is
    // stored below, the next tick shows zero.
    if (dRate == 0 && rDirection.dLastRate > 0) {
        dShown = rDirection.dLastRate;
    } else {
        const double dFall = rDirection.dLastRate - dRate;
        // The threshold uses unsigned integer division. Example: maximum 1024 and divisor 10 give
        // 102; a fall from 800 to 600 exceeds it, so 800 is shown for one tick and 600 the next. A
        // rise is a negative fall and shows at once; with maximum 0 any drop is held one tick.
        const double dThreshold = rDirection.uMaximum / uDivisor;
        dShown = dThreshold >= dFall ? dRate : rDirection.dLastRate;
    }
    rDirection.pCurrent->setText(QString::number(static_cast<qulonglong>(dShown)));
    rDirection.dLastRate = dRate;
    // The plot gets the shown value, not the raw rate, so bar text and history agree.
    rDirection.pPlot->addSample(dShown);
    if (m_bPerformanceVisible)
        rDirection.pPlot->refresh();
}

void CTuvoStatusDialog::updatePerformance()
{
    // Different divisors let downstream tolerate larger one-tick drops: with maximum 7000 the
    // downstream threshold is 1000, while 7000 upstream would give 700.
    performanceStep(m_Up, 10);
    performanceStep(m_Down, 7);
}

// The value is ignored; any change raises the window once it is ready.
void CTuvoStatusDialog::updateFocus(const QString &)
{
    if (!m_bReady)
        return;
    showNormal();
    raise();
    activateWindow();
}

// ---- Keys ----

void CTuvoStatusDialog::handleHiddenKey(int iKey)
{
    // An index past the table is no match: the shared count can run beyond a sequence.
    auto matches = [this, iKey](int iIndex) { return iIndex < m_HiddenKeys.size() && m_HiddenKeys[iIndex] == iKey; };
    // One counter is shared by four sequences at table offsets 0, 5, 10 and 13 with lengths 5, 5,
    // 3 and 7. Each key is tried at offset plus count in that order and the first match advances
    // the count, so sequences sharing a prefix share progress. A key that matches nowhere resets
    // the count without being tried as a new start.
    int &n = m_iKeyCount;
    if (matches(n)) {
        // Example: with the count at 4, a key equal to entry 4 makes it 5 and sets the TEC user
        // level.
        if (++n == 5) {
            writeNguiValue(TuvoGui::s_sGuiUserLevel, TuvoGui::s_sUserLevelTEC, m_pNgui);
            n = 0;
        }
    } else if (matches(5 + n)) {
        if (++n == 5) {
            writeNguiValue(TuvoGui::s_sGuiUserLevel, TuvoGui::s_sUserLevelHD, m_pNgui);
            n = 0;
        }
    } else if (matches(10 + n)) {
        if (++n == 3) {
            writeNguiValue(TuvoGui::s_sGuiUserLevel, TuvoGui::s_sUserLevelEU, m_pNgui);
            n = 0;
        }
    } else if (matches(13 + n)) {
        if (++n == 7) {
            requestWidgetCreate(QStringLiteral("TestGui"), TuvoGui::s_sEmpty, sinkName(), m_pNgui);
            n = 0;
        }
    } else {
        n = 0;
    }
}

void CTuvoStatusDialog::keyPressEvent(QKeyEvent *pEvent)
{
    // F1 restarts the hidden sequence and opens help without passing the key on to QDialog.
    if (pEvent->key() == Qt::Key_F1) {
        m_iKeyCount = 0;
        openHelp();
        return;
    }
    // Every other key is counted and then still handled by QDialog, so Escape keeps reaching
    // reject and closeDialog.
    handleHiddenKey(pEvent->key());
    QDialog::keyPressEvent(pEvent);
}
