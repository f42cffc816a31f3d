// The device-search splash, its ticks driven directly.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "gui/common/tests/fake_ngui.h"
#include "gui/common/tuvoguiplugin.h"
#include "gui/systray/tuvosplashdialog.h"
#include "gui/systray/tuvosystraydialogs.h"

using gui_test::answer;
using gui_test::FakeNgui;

namespace {

// Device lists as the collector publishes them: one device, then two.
const QString s_sOne = "<device_list><device>A1</device></device_list>";
const QString s_sTwo = "<device_list><device>A1</device><device>B2</device></device_list>";

class SplashTest : public ::testing::Test
{
protected:
    SplashTest()
    {
        m_Ngui.setMissing("Ngui.Gui.Widget.Destroy.Never");
        // The troubleshooting question is swapped for a counter that returns m_bTroubleshoot; the
        // destructor puts the default back with reset().
        CTuvoSystrayDialogs::current().troubleshoot = [this] {
            ++m_iAsked;
            return m_bTroubleshoot;
        };
    }
    ~SplashTest() override
    {
        m_pSplash.reset();
        CTuvoSystrayDialogs::reset();
        // The interface wait is shared by all splashes, so it is set back to 10000 ms for the next
        // test.
        CTuvoSplashDialog::setInterfaceWaitMs(10000);
    }
    // Widget id "8"; its requests go through "Gui.Widget.8.Sink".
    void make() { m_pSplash = std::make_unique<CTuvoSplashDialog>("8", &m_Ngui); }
    // Ticks until the splash asks to be destroyed; the number of ticks.
    int ticksToEnd(int iMax = 400)
    {
        // Ticks are driven by hand, not by a timer. The return value counts the tick that ended
        // the splash or stopped its ticking, and -1 means neither happened within iMax.
        for (int i = 1; i <= iMax; ++i) {
            m_pSplash->timerEvent();
            if (m_pSplash->ended() || !m_pSplash->ticking())
                return i;
        }
        return -1;
    }
    std::vector<QString> created() const { return m_Ngui.writesTo("Ngui.Gui.Widget.Create"); }
    QString sink() const { return "Gui.Widget.8.Sink"; }

    FakeNgui m_Ngui;
    std::unique_ptr<CTuvoSplashDialog> m_pSplash;
    int m_iAsked = 0;
    bool m_bTroubleshoot = false;
};

TEST_F(SplashTest, StartsTheIncubatorAndTheIconAndLocksTheMenu)
{
    // Creating the splash asks for the device incubator and the tray icon, shows itself and locks
    // the menu.
    make();
    EXPECT_EQ(created(), (std::vector<QString>{m_Ngui.createXml("DeviceIncubator", "", sink()),
                                              m_Ngui.createXml("Systray", "show_icon", sink())}));
    EXPECT_TRUE(m_pSplash->isVisible());
    EXPECT_EQ(m_pSplash->size(), QSize(535, 388));
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "TRUE");
    // It waits for the interface count first.
    EXPECT_FALSE(m_pSplash->ticking());
    // A fault answer to the interface count does not start the ticks; a real count does, and the
    // splash then drops its reference to that key.
    m_Ngui.poll("Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries", CTuvoDcXMLInterfaceDefinitions::s_sFaultClient);
    EXPECT_FALSE(m_pSplash->ticking());
    m_Ngui.poll("Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries", answer("NumberOfEntries", "2"));
    EXPECT_TRUE(m_pSplash->ticking());
    EXPECT_EQ(m_Ngui.outsideRefs("Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries"), 0);
}

TEST_F(SplashTest, OneDeviceEndsOnTheFifteenthTickWithTheStatusWindow)
{
    // The count is answered before make(), so the splash starts ticking at once.
    m_Ngui.poll("Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries", answer("NumberOfEntries", "3"));
    make();
    m_Ngui.set("Gui.Device.List", s_sOne);
    // With one device listed, the splash ends on tick 15, picks the device itself ("auto"), opens
    // the status window, destroys itself and leaves no lock held.
    EXPECT_EQ(ticksToEnd(), 15);
    EXPECT_FALSE(m_pSplash->isVisible());
    EXPECT_EQ(m_Ngui.value("Gui.Device.Selection"), "auto");
    EXPECT_EQ(created().back(), m_Ngui.createXml("Status", "show_status", sink()));
    EXPECT_EQ(m_Ngui.value("Ngui.Gui.Widget.Destroy"), m_Ngui.destroyXml("8", ""));
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
    EXPECT_EQ(guiLockCount(), 0);
}

TEST_F(SplashTest, TwoDevicesOpenTheSelector)
{
    m_Ngui.poll("Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries", answer("NumberOfEntries", "3"));
    m_Ngui.set("Gui.Device.List", s_sTwo);
    make();
    // Two devices end on the same tick, but the choice is left to the user ("man") through the
    // device selector.
    EXPECT_EQ(ticksToEnd(), 15);
    EXPECT_EQ(m_Ngui.value("Gui.Device.Selection"), "man");
    EXPECT_EQ(created().back(), m_Ngui.createXml("DeviceSelector", "", sink()));
}

TEST_F(SplashTest, ADeviceFoundLateLetsTheBarRunFullWithoutAQuestion)
{
    m_Ngui.poll("Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries", answer("NumberOfEntries", "3"));
    make();
    for (int i = 0; i < 16; ++i)
        m_pSplash->timerEvent();
    m_Ngui.set("Gui.Device.List", s_sOne);
    // After the 16 bare ticks, the late device ends the splash 13 ticks on, that is on tick 29
    // overall, the count a search with no device takes, yet the troubleshooting question is never
    // asked.
    EXPECT_EQ(ticksToEnd(), 28 - 16 + 1);
    EXPECT_EQ(m_iAsked, 0);
    EXPECT_EQ(created().back(), m_Ngui.createXml("Status", "show_status", sink()));
}

TEST_F(SplashTest, NoAddressOnTheOnlyInterfaceWaitsLonger)
{
    m_Ngui.poll("Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries", answer("NumberOfEntries", "1"));
    make();
    EXPECT_FALSE(m_pSplash->ticking());
    m_Ngui.poll("Dc.HostDevice.Layer3InterfaceDevice.0.IPAddress.0.IPAddress", answer("IPAddress", "0.0.0.0"));
    EXPECT_TRUE(m_pSplash->addressLabel()->isVisible());
    EXPECT_EQ(m_pSplash->bar()->maximum(), 180);
    EXPECT_EQ(ticksToEnd(), 181);
    // The question is asked once; its false answer falls back to the status window with automatic
    // selection.
    EXPECT_EQ(m_iAsked, 1);
    EXPECT_EQ(m_Ngui.value("Gui.Device.Selection"), "auto");
    EXPECT_EQ(created().back(), m_Ngui.createXml("Status", "show_status", sink()));
}

TEST_F(SplashTest, NoDeviceOffersTroubleshooting)
{
    m_Ngui.poll("Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries", answer("NumberOfEntries", "1"));
    // With a real address the hint stays hidden and the bar keeps its short length.
    m_Ngui.poll("Dc.HostDevice.Layer3InterfaceDevice.0.IPAddress.0.IPAddress", answer("IPAddress", "192.0.2.7"));
    m_bTroubleshoot = true;
    make();
    EXPECT_FALSE(m_pSplash->addressLabel()->isVisible());
    EXPECT_EQ(ticksToEnd(), 29);
    EXPECT_EQ(m_iAsked, 1);
    // A yes to the question opens the diagnostics window instead of the status window.
    EXPECT_EQ(created().back(), m_Ngui.createXml("Diagnostics", "", sink()));
    EXPECT_EQ(m_Ngui.value("Gui.Device.Selection"), "auto");
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
}

TEST_F(SplashTest, InTheBackgroundNothingIsShownOrAsked)
{
    // In background mode the splash stays hidden, ticks without waiting for the interface count,
    // never asks, and ends by showing only the tray icon.
    m_Ngui.set("Arg.background", "");
    make();
    EXPECT_FALSE(m_pSplash->isVisible());
    EXPECT_TRUE(m_pSplash->ticking());
    EXPECT_EQ(ticksToEnd(), 29);
    EXPECT_EQ(m_iAsked, 0);
    EXPECT_EQ(m_Ngui.value("Gui.Device.Selection"), "auto");
    EXPECT_EQ(created().back(), m_Ngui.createXml("Systray", "show_icon", sink()));
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
}

TEST_F(SplashTest, TheWaitForTheInterfacesIsBounded)
{
    // At 50 ms the wait runs out with no answer to the count; ticking then starts, following the
    // device list, and the count reference is dropped.
    CTuvoSplashDialog::setInterfaceWaitMs(50);
    make();
    EXPECT_FALSE(m_pSplash->ticking());
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_pSplash->ticking(); }, 10000));
    EXPECT_TRUE(m_pSplash->followsList());
    EXPECT_EQ(m_Ngui.outsideRefs("Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries"), 0);
}

TEST_F(SplashTest, EscapeAndCloseDoNotEndIt)
{
    make();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(m_pSplash.get(), &escape);
    // Escape is accepted, so it goes no further, and close() is refused; no destroy request is
    // written.
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_FALSE(m_pSplash->close());
    EXPECT_TRUE(m_pSplash->isVisible());
    EXPECT_EQ(m_Ngui.value("Ngui.Gui.Widget.Destroy"), "<unknown/>");
}

TEST_F(SplashTest, ASplashDestroyedMidSearchLeavesNoLock)
{
    make();
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "TRUE");
    // The destructor releases the menu lock even when the search has not ended.
    m_pSplash.reset();
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
}

} // namespace
