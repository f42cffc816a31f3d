// The status window against a fake interface object: its states, figures,
// smoothing, connection paths and hidden keys.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "gui/common/tests/fake_ngui.h"
#include "gui/systray/tuvohistoryplot.h"
#include "gui/systray/tuvostatusdialog.h"
#include "gui/systray/tuvoverticalprogressbar.h"
#include "ngui/tuvonguiitfc.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <QImage>

using gui_test::answer;
using gui_test::FakeNgui;

namespace {

// WAN, first PPP connection and first LAN link paths under device A1, used as prefixes for the
// keys the tests answer.
const QString s_sWan = "Dc.KR240.A1.WANDevice.WANCommonInterfaceConfig.";
const QString s_sPpp = "Dc.KR240.A1.WANDevice.WANConnectionDevice.0.WANPPPConnection.0.";
const QString s_sLan = "Dc.KR240.A1.LANDevice.0.LANEthernetLinkConfig.0.";

class StatusDialogTest : public ::testing::Test
{
protected:
    // Every test starts with A1 active on LAN and not_connected, with no hidden-key setting, so
    // the built-in table applies.
    StatusDialogTest()
    {
        m_Ngui.set("Gui.Device.A1.Type", "KR240");
        m_Ngui.set("Gui.Device.A1.Itfc", "LAN");
        m_Ngui.set("Gui.Device.A1.State", "not_connected");
        m_Ngui.set("Gui.Device.Active", "A1");
        m_Ngui.setMissing("Settings.HiddenKeys");
        m_Ngui.setMissing("Gui.Widget.9.Sink");
    }
    void make()
    {
        m_pDialog = std::make_unique<CTuvoStatusDialog>("9", &m_Ngui);
        // The meter reads m_llNow in milliseconds instead of the real clock, so each tick's time
        // step is set by the test.
        m_pDialog->setMeterClock([this] { return m_llNow; });
    }
    QLabel *label(const char *pszName) const
    {
        // Looked up by object name; a missing label fails the test but null is still returned.
        auto *pLabel = m_pDialog->findChild<QLabel *>(pszName);
        EXPECT_NE(pLabel, nullptr) << pszName;
        return pLabel;
    }
    QString text(const char *pszName) const { return label(pszName)->text(); }
    // The two "DurationText" labels: DSL first, PPP second.
    QLabel *durationText(int i) const { return m_pDialog->findChildren<QLabel *>("DurationText").at(i); }
    QLabel *currentRate(bool bUp) const
    {
        auto *pGroup = m_pDialog->findChild<QGroupBox *>(bUp ? "m_pUpstreamGroup" : "m_pDownstreamGroup");
        // Each rate group holds the current-rate label as its first unit-text child.
        return pGroup->findChildren<QLabel *>(bUp ? "UpstreamUnitText" : "DownUnitText").at(0);
    }
    void state(const QString &rsState) { m_Ngui.set("Gui.Device.A1.State", rsState); }
    void counters(qulonglong ullSent, qulonglong ullReceived)
    {
        // Answers the WAN byte totals, which feed both the counters and the rate meter.
        m_Ngui.poll(s_sWan + "TotalBytesSent", answer("TotalBytesSent", QString::number(ullSent)));
        m_Ngui.poll(s_sWan + "TotalBytesReceived", answer("TotalBytesReceived", QString::number(ullReceived)));
    }
    void press(int iKey)
    {
        QKeyEvent event(QEvent::KeyPress, iKey, Qt::NoModifier);
        QCoreApplication::sendEvent(m_pDialog.get(), &event);
    }

    FakeNgui m_Ngui;
    qint64 m_llNow = 100000;
    std::unique_ptr<CTuvoStatusDialog> m_pDialog;
};

TEST_F(StatusDialogTest, CaptionNamesTheModel)
{
    // The caption turns the device type into the model name and appends the serial.
    const std::vector<std::pair<QString, QString>> cases = {{"KR240", "Status - Kestrel 240: #A1"},
                                                            {"KR260b", "Status - Kestrel 260b: #A1"},
                                                            {"KRUSB", "Status - Kestrel USB: #A1"}};
    for (const auto &[sType, sCaption] : cases) {
        m_Ngui.set("Gui.Device.A1.Type", sType);
        make();
        EXPECT_EQ(m_pDialog->windowTitle(), sCaption);
    }
    m_Ngui.set("Gui.Device.Active", "<unknown/>");
    make();
    // With no active device the dialog is ready at once, having no state to wait for.
    EXPECT_EQ(m_pDialog->windowTitle(), "Status - No device found");
    EXPECT_TRUE(m_pDialog->ready());
}

TEST_F(StatusDialogTest, BuiltHiddenUntilAStateIsKnown)
{
    m_Ngui.set("Gui.Device.A1.State", "");
    make();
    // Until a state is known the dialog is built at its fixed size but kept hidden, and every
    // figure shows "-".
    EXPECT_EQ(m_pDialog->size(), QSize(373, 376));
    EXPECT_FALSE(m_pDialog->ready());
    EXPECT_FALSE(m_pDialog->isVisible());
    for (const char *pszName : {"m_pStatusValue", "m_pSpeedValue", "m_pDSLDurationValue", "m_pPPPDurationValue",
                                "m_pHostModemSentValue", "m_pModemInternetReceivedValue", "m_pUpstreamMaxValue"})
        EXPECT_EQ(text(pszName), "-") << pszName;
    EXPECT_EQ(text("m_pStatusValue"), "-");
    state("disconnected");
    // The first known state makes it ready and shows it.
    EXPECT_TRUE(m_pDialog->ready());
    EXPECT_TRUE(m_pDialog->isVisible());
}

// What each state shows: text, enabled and visible controls, and the layout.
TEST_F(StatusDialogTest, StateTable)
{
    // One row per state: status text, which controls are enabled or shown, and the speed row's y
    // position, which also tells the layout.
    struct Case
    {
        const char *pszState;
        const char *pszStatus;
        bool bSpeedEnabled;
        bool bPppRowShown;
        bool bDurationEnabled;
        bool bModemInternetEnabled;
        bool bInternetEnabled;
        int iSpeedY;
    };
    // Only plain connected uses the compact layout (speed at y 60) and hides the PPP row. The walk
    // goes back to connected and not_connected to check the layout switches both ways.
    const std::vector<Case> cases = {
        {"not_connected", "Device Not Found", false, true, false, false, false, 75},
        {"disconnected", "Disconnected", false, true, false, false, false, 75},
        {"connected", "Connected", true, false, true, true, true, 60},
        {"ppp_disconnected", "PPP Disconnected", true, true, true, false, false, 75},
        {"ppp_connected", "PPP Connected", true, true, true, true, true, 75},
        {"connected", "Connected", true, false, true, true, true, 60},
        {"not_connected", "Device Not Found", false, true, false, false, false, 75}};
    m_Ngui.set("Gui.Device.A1.State", "");
    make();
    // The dialog has to be shown, since isVisible() is false for a child of a hidden window.
    m_pDialog->show();
    for (const Case &rCase : cases) {
        SCOPED_TRACE(rCase.pszState);
        state(rCase.pszState);
        EXPECT_EQ(text("m_pStatusValue"), rCase.pszStatus);
        EXPECT_EQ(label("m_pSpeedValue")->isEnabled(), rCase.bSpeedEnabled);
        EXPECT_EQ(label("SpeedText")->isEnabled(), rCase.bSpeedEnabled);
        EXPECT_EQ(label("m_pPPPDurationValue")->isVisible(), rCase.bPppRowShown);
        EXPECT_EQ(durationText(1)->isVisible(), rCase.bPppRowShown);
        EXPECT_EQ(durationText(0)->isEnabled(), rCase.bDurationEnabled);
        EXPECT_EQ(label("m_pModemInternetSentValue")->isEnabled(), rCase.bModemInternetEnabled);
        EXPECT_EQ(label("InternetText")->isEnabled(), rCase.bInternetEnabled);
        EXPECT_EQ(label("m_pSpeedValue")->geometry().y(), rCase.iSpeedY);
        const bool bCompact = rCase.iSpeedY == 60;
        // Compact moves the status field to (90,20) at width 126 and the DSL row down to y 40; the
        // other layout puts them at (70,15), width 146, and y 35.
        EXPECT_EQ(label("m_pStatusValue")->geometry(), bCompact ? QRect(90, 20, 126, 20) : QRect(70, 15, 146, 20));
        EXPECT_EQ(label("m_pDSLDurationValue")->geometry().y(), bCompact ? 40 : 35);
        if (!rCase.bModemInternetEnabled) {
            // Controls disabled by the state also drop their old figure back to "-".
            EXPECT_EQ(text("m_pModemInternetSentValue"), "-");
        }
    }
}

TEST_F(StatusDialogTest, PasswordProtectedHandsOver)
{
    make();
    // A password-protected device hands over: the dialog hides, asks for the log-in window through
    // its own sink, then asks for its own destruction, one request each.
    state("password_protected");
    EXPECT_FALSE(m_pDialog->isVisible());
    ASSERT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Create").size(), 1u);
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Create")[0], m_Ngui.createXml("Status", "show_pwd", "Gui.Widget.9.Sink"));
    ASSERT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy").size(), 1u);
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy")[0], m_Ngui.destroyXml("9", ""));
}

TEST_F(StatusDialogTest, SpeedsAndDurations)
{
    make();
    state("ppp_connected");
    m_Ngui.poll(s_sWan + "Layer1UpstreamMaxBitRate", answer("Layer1UpstreamMaxBitRate", "640000"));
    // Rates are bit/s divided by 1000, shown in kbps with a dot between thousands: 640000 gives
    // "640", 8000000 gives "8.000", and an unanswered side shows "-".
    EXPECT_EQ(text("m_pSpeedValue"), "640/- kbps") << "the first answer shows up as it comes";
    m_Ngui.poll(s_sWan + "Layer1DownstreamMaxBitRate", answer("Layer1DownstreamMaxBitRate", "8000000"));
    EXPECT_EQ(text("m_pSpeedValue"), "640/8.000 kbps");
    EXPECT_EQ(text("m_pUpstreamMaxValue"), "640");
    EXPECT_EQ(text("m_pMaxDownstreamValue"), "8.000");
    // Once a line rate is known, its key is no longer polled.
    EXPECT_EQ(m_Ngui.outsideRefs(s_sWan + "Layer1UpstreamMaxBitRate"), 0) << "a known line rate is read once";

    const std::vector<std::pair<QString, QString>> cases = {
        {"3725", "01:02:05"}, {"86400", "1 day(s) 00:00:00"}, {"90061", "1 day(s) 01:01:01"}, {"0", "00:00:00"}};
    for (const auto &[sSeconds, sText] : cases) {
        m_Ngui.poll(s_sPpp + "Uptime", answer("Uptime", sSeconds));
        m_Ngui.poll(s_sWan + "DSLUptime", answer("DSLUptime", sSeconds));
        EXPECT_EQ(text("m_pPPPDurationValue"), sText);
        EXPECT_EQ(text("m_pDSLDurationValue"), sText);
    }
    // An unanswered uptime: the PPP row clears, the DSL row keeps its figure.
    m_Ngui.poll(s_sPpp + "Uptime", "<fault/>");
    m_Ngui.poll(s_sWan + "DSLUptime", "<fault/>");
    EXPECT_EQ(text("m_pPPPDurationValue"), "-");
    EXPECT_EQ(text("m_pDSLDurationValue"), "00:00:00");
}

TEST_F(StatusDialogTest, PppServiceSwitchesUptimeAndCounters)
{
    make();
    state("connected");
    // A PPP default service moves the uptime read to that connection's path (one reference), while
    // the counter paths in the shared table use PPP byte totals of connection 0.0.
    m_Ngui.poll("Dc.KR240.A1.Layer3Forwarding.DefaultConnectionService",
                answer("DefaultConnectionService", "WANDevice.WANConnectionDevice.1.WANPPPConnection.2"));
    const QString sUptime = "Dc.KR240.A1.WANDevice.WANConnectionDevice.1.WANPPPConnection.2.Uptime";
    EXPECT_EQ(m_Ngui.outsideRefs(sUptime), 1);
    m_Ngui.poll(sUptime, answer("Uptime", "61"));
    EXPECT_EQ(text("m_pPPPDurationValue"), "00:01:01");
    EXPECT_EQ(CTuvoStatusPaths::current().modemInternetSent,
              ".WANDevice.WANConnectionDevice.0.WANPPPConnection.0.TotalPPPBytesSent");
    EXPECT_EQ(CTuvoStatusPaths::current().hostModemReceived,
              ".WANDevice.WANConnectionDevice.0.WANPPPConnection.0.TotalPPPBytesReceived");
    // An IP service goes back to the line counters.
    m_Ngui.poll("Dc.KR240.A1.Layer3Forwarding.DefaultConnectionService",
                answer("DefaultConnectionService", "WANDevice.WANConnectionDevice.1.WANIPConnection.1"));
    // An IP default service drops the uptime reference and sets the counters back to the WAN line
    // totals.
    EXPECT_EQ(m_Ngui.outsideRefs(sUptime), 0);
    EXPECT_EQ(CTuvoStatusPaths::current().modemInternetSent, ".WANDevice.WANCommonInterfaceConfig.TotalBytesSent");
}

TEST_F(StatusDialogTest, CountersInKBytes)
{
    make();
    state("connected");
    // Bytes are shown as kbytes cut down to whole units: 123456789 gives "123.456", 1999 gives
    // "1", 5000000 gives "5.000", and the unparsable "junk" gives "-".
    counters(123456789, 1999);
    m_Ngui.poll(s_sLan + "TotalBytesSent", answer("TotalBytesSent", "5000000"));
    m_Ngui.poll(s_sLan + "TotalBytesReceived", answer("TotalBytesReceived", "junk"));
    EXPECT_EQ(text("m_pModemInternetSentValue"), "123.456");
    EXPECT_EQ(text("m_pModemInternetReceivedValue"), "1");
    EXPECT_EQ(text("m_pHostModemSentValue"), "5.000");
    EXPECT_EQ(text("m_pHostModemReceivedValue"), "-");
    EXPECT_TRUE(m_pDialog->performanceTicking());
}

TEST_F(StatusDialogTest, UsbModemShowsItsInternetFiguresForTheComputer)
{
    m_Ngui.set("Gui.Device.A1.Type", "KRUSB");
    m_Ngui.set("Gui.Device.A1.Itfc", "USB");
    make();
    state("connected");
    // The USB type reads under the KR120 prefix, and its WAN totals fill the computer-to-modem
    // row.
    m_Ngui.poll("Dc.KR120.A1.WANDevice.WANCommonInterfaceConfig.TotalBytesSent", answer("TotalBytesSent", "7000"));
    m_Ngui.poll("Dc.KR120.A1.WANDevice.WANCommonInterfaceConfig.TotalBytesReceived",
                answer("TotalBytesReceived", "9000"));
    EXPECT_EQ(text("m_pHostModemSentValue"), "7");
    EXPECT_EQ(text("m_pHostModemReceivedValue"), "9");
    // No LAN link counter is polled for a USB device.
    EXPECT_EQ(m_Ngui.outsideRefs("Dc.KR120.A1.LANDevice.0.LANEthernetLinkConfig.0.TotalBytesSent"), 0);
}

// One tick each second: a fall by more than a tenth (up) or a seventh (down)
// of the line rate shows a second late; no new sample shows the last rate.
TEST_F(StatusDialogTest, Smoothing)
{
    make();
    state("connected");
    // Line rates of 1000 and 7000 kbps set the thresholds: a tenth is 100 kbps up and a seventh is
    // 1000 kbps down.
    m_Ngui.poll(s_sWan + "Layer1UpstreamMaxBitRate", answer("Layer1UpstreamMaxBitRate", "1000000"));
    m_Ngui.poll(s_sWan + "Layer1DownstreamMaxBitRate", answer("Layer1DownstreamMaxBitRate", "7000000"));
    struct Tick
    {
        qulonglong ullUpKbit;   // kbit in the last second, or -1 for no sample
        qulonglong ullDownKbit;
        const char *pszUp;
        const char *pszDown;
    };
    // The all-ones value marks a tick with no new sample.
    const qulonglong none = ~0ull;
    const std::vector<Tick> ticks = {
        {500, 5000, "500", "5000"},
        {450, 4500, "450", "4500"}, // small falls show at once
        {300, 3000, "450", "4500"}, // 150 > 100 and 1500 > 1000: a second late
        {300, 3000, "300", "3000"},
        {none, none, "300", "3000"}, // nothing new: the last rate again
        {4000, 18000, "1000", "7000"}, // over two seconds, capped at the line rate
    };
    // The first counters set the base for the meter, so the first tick measures only what is added
    // after it.
    qulonglong ullUp = 1000, ullDown = 1000;
    counters(ullUp, ullDown);
    for (const Tick &rTick : ticks) {
        m_llNow += 1000;
        if (rTick.ullUpKbit != none) {
            // One kbit is 125 bytes, so adding kbit * 125 to the byte total moves the rate by
            // exactly that many kbit over the second.
            ullUp += rTick.ullUpKbit * 125;
            ullDown += rTick.ullDownKbit * 125;
            counters(ullUp, ullDown);
        }
        // One call is one meter tick, using the clock advanced just above.
        m_pDialog->updatePerformance();
        EXPECT_EQ(currentRate(true)->text(), rTick.pszUp) << rTick.ullUpKbit;
        EXPECT_EQ(currentRate(false)->text(), rTick.pszDown) << rTick.ullDownKbit;
    }
}

TEST_F(StatusDialogTest, PerformancePageMovesPlotAndBar)
{
    make();
    state("connected");
    m_Ngui.poll(s_sWan + "Layer1UpstreamMaxBitRate", answer("Layer1UpstreamMaxBitRate", "1000000"));
    // Tab 1 is the performance page, where the plot and bar are updated.
    m_pDialog->tabs()->setCurrentIndex(1);
    qulonglong ullUp = 1000;
    counters(ullUp, 1000);
    for (int i = 0; i < 10; ++i) {
        m_llNow += 1000;
        // Each second adds 500 kbit on a 1000 kbps line, so the plot's newest point settles at
        // about half, above 49.
        ullUp += 500 * 125;
        counters(ullUp, 1000);
        m_pDialog->updatePerformance();
    }
    EXPECT_GT(m_pDialog->upstreamPlot()->newest(), 49);
    auto *pBar = m_pDialog->findChild<QGroupBox *>("m_pUpstreamGroup")->findChild<CTuvoVerticalProgressBar *>();
    ASSERT_NE(pBar, nullptr);
    // The bar shows the plot's newest value cut to an integer.
    EXPECT_EQ(pBar->value(), static_cast<int>(m_pDialog->upstreamPlot()->newest()));
    // The white curve stands above the floor of the black canvas.
    const QImage canvas = m_pDialog->upstreamPlot()->plot()->canvas()->grab().toImage();
    int iTop = canvas.height();
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qRed(canvas.pixel(x, y)) > 200 && qGreen(canvas.pixel(x, y)) > 200 && qBlue(canvas.pixel(x, y)) > 200)
                iTop = std::min(iTop, y);
    // The highest white pixel must sit above three fifths of the canvas height, that is, the curve
    // is drawn and rises from the bottom.
    EXPECT_LT(iTop, canvas.height() * 3 / 5) << "about half the line rate reaches the middle";
}

TEST_F(StatusDialogTest, HelpFollowsThePage)
{
    make();
    // Help starts on the status page's topic; after the switch to tab 1, F1 asks for the
    // performance page's topic.
    m_pDialog->openHelp();
    m_pDialog->tabs()->setCurrentIndex(1);
    press(Qt::Key_F1);
    EXPECT_EQ(m_Ngui.writesTo("Gui.Help.DisplayContext"),
              (std::vector<QString>{"<help><topic>statusdlg</topic></help>", "<help><topic>statusperfdlg</topic></help>"}));
}

TEST_F(StatusDialogTest, HiddenKeySequences)
{
    struct Case
    {
        const char *pszName;
        std::vector<int> keys;
        std::vector<QString> levels;
        int iTestWindows;
    };
    // Every sequence starts with Control, then K.
    const int C = Qt::Key_Control;
    // After Control K, the next three keys choose a level. One position counter is shared by all
    // sequences, so R then N W still ends the help-desk one; Escape gives EU; a wrong key or F1
    // starts over; the longer test sequence opens a window and sets no level.
    const std::vector<Case> cases = {
        {"Technician", {C, Qt::Key_K, Qt::Key_R, Qt::Key_M, Qt::Key_B}, {"TEC"}, 0},
        {"HelpDesk", {C, Qt::Key_K, Qt::Key_L, Qt::Key_N, Qt::Key_W}, {"HD"}, 0},
        {"SharedCountMixes", {C, Qt::Key_K, Qt::Key_R, Qt::Key_N, Qt::Key_W}, {"HD"}, 0},
        {"EndUser", {C, Qt::Key_K, Qt::Key_Escape}, {"EU"}, 0},
        {"TestWindow", {C, Qt::Key_K, Qt::Key_J, Qt::Key_G, Qt::Key_F, Qt::Key_Z, Qt::Key_H}, {}, 1},
        {"WrongKeyStartsOver", {C, Qt::Key_K, Qt::Key_X, Qt::Key_R, Qt::Key_M, Qt::Key_B}, {}, 0},
        // The count runs past the test sequence: no read beyond the table.
        {"PastTheTable",
         {C, Qt::Key_K, Qt::Key_J, Qt::Key_G, Qt::Key_F, C, Qt::Key_K, Qt::Key_Q, C, Qt::Key_K, Qt::Key_R, Qt::Key_M,
          Qt::Key_B},
         {"TEC"},
         0},
        {"F1StartsOver", {C, Qt::Key_K, Qt::Key_F1, Qt::Key_R, Qt::Key_M, Qt::Key_B}, {}, 0}};
    for (const Case &rCase : cases) {
        SCOPED_TRACE(rCase.pszName);
        // A new interface object and dialog per case, so no key state or writes carry over between
        // cases.
        FakeNgui ngui;
        ngui.setMissing("Settings.HiddenKeys");
        ngui.set("Gui.Device.Active", "<unknown/>");
        CTuvoStatusDialog dialog("9", &ngui);
        for (int iKey : rCase.keys) {
            QKeyEvent event(QEvent::KeyPress, iKey, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &event);
        }
        EXPECT_EQ(ngui.writesTo("Gui.UserLevel"), rCase.levels);
        // A level reached by keys is written to Gui.UserLevel only, never to the saved setting.
        EXPECT_TRUE(ngui.writesTo("Settings.UserLevel").empty());
        EXPECT_EQ(static_cast<int>(ngui.writesTo("Ngui.Gui.Widget.Create").size()), rCase.iTestWindows);
    }
}

TEST_F(StatusDialogTest, HiddenKeysComeFromTheSetting)
{
    // The built-in table has 20 key names; a table of any other length, such as two names, parses
    // to empty.
    EXPECT_EQ(parseHiddenKeys(defaultHiddenKeys()).size(), 20);
    EXPECT_TRUE(parseHiddenKeys("Control K").isEmpty()) << "a short table is refused";
    FakeNgui ngui;
    // The setting holds 20 names; with it in place, the ten keys below lead to a single TEC write.
    ngui.set("Settings.HiddenKeys", "Control A A A A Control B B B B Control C C Control D D D D D D");
    ngui.set("Gui.Device.Active", "<unknown/>");
    CTuvoStatusDialog dialog("9", &ngui);
    for (int iKey : {Qt::Key_Control, Qt::Key_A, Qt::Key_A, Qt::Key_A, Qt::Key_A, Qt::Key_Control, Qt::Key_K,
                     Qt::Key_R, Qt::Key_M, Qt::Key_B}) {
        QKeyEvent event(QEvent::KeyPress, iKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &event);
    }
    EXPECT_EQ(ngui.writesTo("Gui.UserLevel"), std::vector<QString>{"TEC"});
}

TEST_F(StatusDialogTest, UserLevelShowsAdvanced)
{
    make();
    auto *pAdvanced = m_pDialog->findChild<QPushButton *>("m_pAdvancedButton");
    m_pDialog->show();
    EXPECT_FALSE(pAdvanced->isVisible());
    // The Advanced button follows the user level: shown for HD, hidden again for EU.
    m_Ngui.set("Gui.UserLevel", "HD");
    EXPECT_TRUE(pAdvanced->isVisible());
    m_Ngui.set("Gui.UserLevel", "EU");
    EXPECT_FALSE(pAdvanced->isVisible());
}

TEST_F(StatusDialogTest, ClosingAlsoClosesTheAdvancedWindow)
{
    FakeNgui ngui;
    ngui.set("Gui.Device.Active", "<unknown/>");
    // The sink value is read as the id of the advanced window that was created.
    ngui.set("Gui.Widget.9.Sink", "31");
    {
        CTuvoStatusDialog dialog("9", &ngui);
        dialog.openAdvanced();
        EXPECT_EQ(dialog.advancedId(), "31");
        EXPECT_EQ(ngui.writesTo("Ngui.Gui.Widget.Create"),
                  std::vector<QString>{ngui.createXml("StatusEx", "show_active", "Gui.Widget.9.Sink")});
    }
    // Destroying the status dialog also asks for the advanced window "31" to be destroyed.
    EXPECT_EQ(ngui.writesTo("Ngui.Gui.Widget.Destroy"), std::vector<QString>{ngui.destroyXml("31", "")});

    ngui.set("Gui.Widget.9.Sink", "NotCreated");
    {
        CTuvoStatusDialog dialog("9", &ngui);
        dialog.openAdvanced();
        // A sink of "NotCreated" leaves no advanced id, so closing adds no second destroy request.
        EXPECT_EQ(dialog.advancedId(), "");
    }
    EXPECT_EQ(ngui.writesTo("Ngui.Gui.Widget.Destroy").size(), 1u);
}

TEST_F(StatusDialogTest, DeviceChangeStartsOver)
{
    make();
    state("connected");
    counters(5000, 5000);
    EXPECT_TRUE(m_pDialog->performanceTicking());
    m_Ngui.set("Gui.Device.B2.Type", "KR380");
    m_Ngui.set("Gui.Device.B2.State", "disconnected");
    // Switching the active device stops the meter, reads the new device's type and state, and
    // drops the references to the old device's counters and state.
    m_Ngui.set("Gui.Device.Active", "B2");
    EXPECT_FALSE(m_pDialog->performanceTicking());
    EXPECT_EQ(m_pDialog->windowTitle(), "Status - Kestrel 380: #B2");
    EXPECT_EQ(text("m_pStatusValue"), "Disconnected");
    EXPECT_EQ(m_Ngui.outsideRefs(s_sWan + "TotalBytesSent"), 0);
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.Device.A1.State"), 0);
}

TEST_F(StatusDialogTest, DeviceTextsArePlain)
{
    m_Ngui.set("Gui.Device.<b>x</b>.State", "connected");
    m_Ngui.set("Gui.Device.<b>x</b>.Type", "KR240");
    m_Ngui.set("Gui.Device.Active", "<b>x</b>");
    make();
    // The caption shows the serial's markup as written.
    EXPECT_EQ(m_pDialog->windowTitle(), "Status - Kestrel 240: #<b>x</b>");
    for (QLabel *pLabel : m_pDialog->findChildren<QLabel *>())
        if (pLabel->pixmap(Qt::ReturnByValue).isNull()) {
            EXPECT_EQ(pLabel->textFormat(), Qt::PlainText) << pLabel->objectName().toStdString();
        }
}

} // namespace
