// The tray device icon: its five-state machine, its menu and its tool tip.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "gui/common/tests/fake_ngui.h"
#include "gui/systray/tuvosystraydeviceicon.h"
#include "gui/systray/tuvosystraydialogs.h"
#include "gui/systray/tuvosystrayicon.h"

using gui_test::FakeNgui;
using Icon = CTuvoSystrayDeviceIcon;

namespace {

// Row index is the state's integer value and column index the event's. X marks a move that next
// reports as unchanged.
TEST(SystrayStateMachine, FiveStatesByFourEvents)
{
    const int X = -1; // "-": unchanged
    const int expected[5][4] = {
        {Icon::NoDevice, Icon::DeviceActive, Icon::NoDeviceSelected, Icon::NoDeviceSelected},
        {X, Icon::DeviceActive, Icon::NoDeviceSelected, X},
        {X, Icon::DeviceActive, X, Icon::ManualSelection},
        {X, X, X, Icon::ManualSelection},
        {Icon::NoDevice, Icon::DeviceActive, Icon::NoDeviceSelected, Icon::ManualSelection},
    };
    for (int s = 0; s < 5; ++s) {
        for (int e = 0; e < 4; ++e) {
            bool bChanged = false;
            // When bChanged comes back false, the returned state must be the input state itself.
            const Icon::State next = Icon::next(Icon::State(s), Icon::Event(e), &bChanged);
            EXPECT_EQ(bChanged ? int(next) : X, expected[s][e]) << "state " << s << " event " << e;
            if (!bChanged) {
                EXPECT_EQ(int(next), s);
            }
        }
    }
}

TEST(SystrayStateMachine, ModelTextOfTheTip)
{
    // The tip uses the last three characters, or the last four when the last one is lower case:
    // "KR240" gives "240", "KR240B" gives "40B", "KR240b" gives "240b". A shorter text such as "K"
    // comes back whole.
    EXPECT_EQ(Icon::modelText("KR240"), "240");
    EXPECT_EQ(Icon::modelText("KR380"), "380");
    EXPECT_EQ(Icon::modelText("KR240b"), "240b");
    EXPECT_EQ(Icon::modelText("KR240B"), "40B");
    EXPECT_EQ(Icon::modelText("K"), "K");
    EXPECT_EQ(Icon::modelText(""), "");
}

class DeviceIconTest : public ::testing::Test
{
protected:
    // Types for the two device ids the tests list.
    DeviceIconTest()
    {
        m_Ngui.set("Gui.Device.A1.Type", "KR240");
        m_Ngui.set("Gui.Device.B2.Type", "KR380b");
    }
    // Resets the dialog hooks that a test may replace, so they cannot leak into the next test.
    ~DeviceIconTest() override { CTuvoSystrayDialogs::reset(); }
    // Tests set elements before make, so the icon's first reads see them.
    void make() { m_pIcon = std::make_unique<Icon>("4", &m_Ngui); }
    QString tip() const { return m_pIcon->trayIcon()->toolTip(); }
    QString picture() const { return m_pIcon->trayIcon()->icon(); }
    QString created() const { return m_Ngui.value("Ngui.Gui.Widget.Create"); }

    FakeNgui m_Ngui;
    std::unique_ptr<Icon> m_pIcon;
};

TEST_F(DeviceIconTest, SearchesBlinkingUntilTheSelectionIsWritten)
{
    make();
    // A new icon starts Searching and blinking, writes Gui.Lock "FALSE" and has no double-click
    // action.
    EXPECT_EQ(m_pIcon->state(), Icon::Searching);
    EXPECT_TRUE(m_pIcon->blinking());
    EXPECT_TRUE(m_pIcon->trayIcon()->isShown());
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
    EXPECT_EQ(m_pIcon->doubleClickAction(), "");
    // Two timer ticks must show different pictures, which is the blinking.
    m_pIcon->timerEvent();
    const QString sFirst = picture();
    m_pIcon->timerEvent();
    EXPECT_NE(picture(), sFirst);
    // The list is not followed before the selection is written.
    m_Ngui.set("Gui.Device.List", "<device_list><device>A1</device></device_list>");
    EXPECT_EQ(m_pIcon->state(), Icon::Searching);
}

TEST_F(DeviceIconTest, OneListedDeviceBecomesActiveAndShowsItsState)
{
    m_Ngui.set("Gui.Device.List", "<device_list><device>A1</device></device_list>");
    m_Ngui.set("Gui.Device.A1.State", "connected");
    make();
    // With one listed device, Selection "auto" makes the icon write Gui.Device.Active itself.
    m_Ngui.set("Gui.Device.Selection", "auto");
    EXPECT_EQ(m_Ngui.value("Gui.Device.Active"), "A1");
    EXPECT_EQ(m_pIcon->state(), Icon::DeviceActive);
    EXPECT_FALSE(m_pIcon->blinking());
    EXPECT_EQ(tip(), "Status - Kestrel 240: #A1\nConnected");
    EXPECT_EQ(picture(), "deviceOK");
    EXPECT_TRUE(Icon::isBold(m_pIcon->statusItem()));
    EXPECT_EQ(m_pIcon->doubleClickAction(), "status");

    const struct
    {
        const char *pszState;
        const char *pszTip;
        const char *pszIcon;
    } states[] = {{"password_protected", "Password protected", "devicePass"},
                  {"disconnected", "Disconnected", "deviceErr"},
                  {"ppp_disconnected", "PPP disconnected", "deviceOK"},
                  {"ppp_connected", "PPP connected", "deviceOK"},
                  {"not_connected", "Device not found", "deviceGrey"},
                  {"something else", "Device not found", "deviceGrey"}};
    // Both ppp states keep deviceOK, and any unknown state falls back to "Device not found" with
    // the grey picture.
    for (const auto &rState : states) {
        m_Ngui.set("Gui.Device.A1.State", rState.pszState);
        EXPECT_EQ(tip(), QString("Status - Kestrel 240: #A1\n") + rState.pszTip) << rState.pszState;
        EXPECT_EQ(picture(), rState.pszIcon) << rState.pszState;
    }
    // Another active device: the icon follows it at once, with four
    // characters of a type that ends in a lower-case letter.
    m_Ngui.set("Gui.Device.B2.State", "disconnected");
    // The icon follows the new active device at once. outsideRefs of 0 shows it has let go of A1's
    // state element, so A1's later writes no longer change the picture.
    m_Ngui.set("Gui.Device.Active", "B2");
    EXPECT_EQ(tip(), "Status - Kestrel 380b: #B2\nDisconnected");
    m_Ngui.set("Gui.Device.A1.State", "connected");
    EXPECT_EQ(picture(), "deviceErr");
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.Device.A1.State"), 0);
}

TEST_F(DeviceIconTest, SeveralDevicesAskForASelection)
{
    make();
    m_Ngui.set("Gui.Device.List", "<device_list><device>A1</device><device>B2</device></device_list>");
    m_Ngui.set("Gui.Device.Selection", "auto");
    EXPECT_EQ(m_pIcon->state(), Icon::NoDeviceSelected);
    EXPECT_TRUE(m_pIcon->blinking());
    EXPECT_FALSE(m_pIcon->statusItem()->isEnabled());
    EXPECT_TRUE(Icon::isBold(m_pIcon->selectItem()));
    EXPECT_FALSE(Icon::isBold(m_pIcon->statusItem()));
    EXPECT_EQ(tip(), "Status - No device selected");
    // A double-click opens whatever item is bold: here the device selector, whose sink carries the
    // icon's id "4".
    emit m_pIcon->trayIcon()->doubleClicked(QPoint());
    EXPECT_EQ(created(), m_Ngui.createXml("DeviceSelector", "", "Gui.Widget.4.Sink"));
    // The focus request opens what is bold.
    m_Ngui.set("Ngui.Gui.Widget.Create", "");
    // Create is cleared first so the check sees a new write caused by the focus request.
    m_Ngui.set("Gui.SetFocus", "Received external focus event");
    EXPECT_EQ(created(), m_Ngui.createXml("DeviceSelector", "", "Gui.Widget.4.Sink"));

    // The user picks one by hand: later lists change nothing.
    m_Ngui.set("Gui.Device.Active", "B2");
    // Manual selection releases Gui.Device.List, so even an empty list later leaves the state
    // alone.
    m_Ngui.set("Gui.Device.Selection", "man");
    EXPECT_EQ(m_pIcon->state(), Icon::ManualSelection);
    EXPECT_FALSE(m_pIcon->blinking());
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.Device.List"), 0);
    m_Ngui.set("Gui.Device.List", "<device_list></device_list>");
    EXPECT_EQ(m_pIcon->state(), Icon::ManualSelection);
}

TEST_F(DeviceIconTest, NoDeviceOffersTheStatusWindow)
{
    make();
    m_Ngui.set("Gui.Device.List", "<device_list></device_list>");
    m_Ngui.set("Gui.Device.Selection", "auto");
    EXPECT_EQ(m_pIcon->state(), Icon::NoDevice);
    EXPECT_EQ(tip(), "Status - No device found");
    EXPECT_EQ(picture(), "deviceGrey");
    EXPECT_FALSE(m_pIcon->blinking());
    emit m_pIcon->trayIcon()->doubleClicked(QPoint());
    EXPECT_EQ(created(), m_Ngui.createXml("Status", "show_status", "Gui.Widget.4.Sink"));
    // A list that is not XML leaves NoDevice as it is.
    m_Ngui.set("Gui.Device.List", "not xml");
    EXPECT_EQ(m_pIcon->state(), Icon::NoDevice);
}

TEST_F(DeviceIconTest, TheLockDisablesTheWholeMenu)
{
    make();
    m_Ngui.set("Gui.Device.List", "<device_list><device>A1</device><device>B2</device></device_list>");
    m_Ngui.set("Gui.Device.Selection", "auto");
    m_Ngui.set("Gui.Lock", "TRUE");
    for (QAction *pAction : m_pIcon->mainMenu()->actions())
        EXPECT_FALSE(pAction->isEnabled()) << pAction->text().toStdString();
    // A lock value other than TRUE or FALSE still disables the select item.
    m_Ngui.set("Gui.Lock", "maybe");
    EXPECT_FALSE(m_pIcon->selectItem()->isEnabled());
    m_Ngui.set("Gui.Lock", "FALSE");
    for (QAction *pAction : m_pIcon->mainMenu()->actions())
        EXPECT_TRUE(pAction->isEnabled()) << pAction->text().toStdString();
}

TEST_F(DeviceIconTest, MenuCommands)
{
    // Level TEC adds the explorer item as a third advanced action. Switching to EU removes it at
    // once, leaving two.
    m_Ngui.set("Gui.UserLevel", "TEC");
    make();
    ASSERT_NE(m_pIcon->explorerItem(), nullptr);
    EXPECT_EQ(m_pIcon->advancedMenu()->actions().size(), 3);
    m_pIcon->explorerItem()->trigger();
    EXPECT_EQ(created(), m_Ngui.createXml("StatusEx", "show_all", "Gui.Widget.4.Sink"));
    m_Ngui.set("Gui.UserLevel", "EU");
    EXPECT_EQ(m_pIcon->explorerItem(), nullptr);
    EXPECT_EQ(m_pIcon->advancedMenu()->actions().size(), 2);

    // Empty texts are separators. Indexes 2, 5, 6 and 8 below are Diagnostics, Help, About and
    // Exit.
    const QStringList texts = {"Show Kestrel Status", "Select Device", "Diagnostics", "", "Advanced", "Help",
                               "About", "", "Exit"};
    QStringList shown;
    for (QAction *pAction : m_pIcon->mainMenu()->actions())
        shown << pAction->text();
    EXPECT_EQ(shown, texts);
    m_pIcon->mainMenu()->actions().at(2)->trigger();
    EXPECT_EQ(created(), m_Ngui.createXml("Diagnostics", "", "Gui.Widget.4.Sink"));
    m_pIcon->mainMenu()->actions().at(5)->trigger();
    EXPECT_EQ(m_Ngui.value("Gui.Help.DisplayContext"), "<help><topic>kestrel</topic></help>");
    m_pIcon->mainMenu()->actions().at(6)->trigger();
    EXPECT_EQ(created(), m_Ngui.createXml("Systray", "show_about", "Gui.Widget.4.Sink"));
    m_pIcon->mainMenu()->actions().at(8)->trigger();
    // Exit writes its reason to Ngui.Exit and hides the tray icon.
    EXPECT_EQ(m_Ngui.value("Ngui.Exit"), "quit via trayicon");
    EXPECT_FALSE(m_pIcon->trayIcon()->isShown());
}

TEST_F(DeviceIconTest, WritingTheLogAsksAgainAfterAnOverwriteIsRefused)
{
    QTemporaryDir dir;
    const QString sExisting = dir.filePath("old.xml");
    QFile file(sExisting);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    m_Ngui.set("Arg.0", "/opt/tuvo/tuvo");
    m_Ngui.set("Gui.Log.FileName", "");
    // The first answer names an existing file and the overwrite is refused (iAsked 1). The second
    // is accepted (iAsked 2), so the third answer is never asked for. The lock reads TRUE at each
    // file dialog and FALSE afterwards.
    QStringList answers = {sExisting, sExisting, dir.filePath("new.xml")};
    int iAsked = 0;
    QStringList locks;
    CTuvoSystrayDialogs::current().fileName = [&](QWidget *pParent, const QString &) {
        EXPECT_EQ(pParent->objectName(), "writelog");
        locks << m_Ngui.value("Gui.Lock");
        return answers.isEmpty() ? QString() : answers.takeFirst();
    };
    CTuvoSystrayDialogs::current().overwrite = [&](const QString &) { return ++iAsked == 2; };
    make();
    m_pIcon->writeLog();
    // Cancel, then Ok for the existing file.
    EXPECT_EQ(m_Ngui.value("Gui.Log.FileName"), sExisting);
    EXPECT_EQ(iAsked, 2);
    EXPECT_EQ(locks, QStringList({"TRUE", "TRUE"}));
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");

    // A cancelled dialog writes nothing.
    answers.clear();
    m_Ngui.set("Gui.Log.FileName", "");
    // With no answers left, fileName returns a null QString, which counts as cancel, so nothing is
    // written.
    m_pIcon->writeLog();
    EXPECT_EQ(m_Ngui.value("Gui.Log.FileName"), "");
}

} // namespace
