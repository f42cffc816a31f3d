// The notification-area icon and the tip rule.
#include <gtest/gtest.h>

#include <QMenu>
#include <QSystemTrayIcon>

#include "gui/common/tests/fake_ngui.h"
#include "gui/systray/tuvosystrayicon.h"
#include "gui/systray/tuvosystrayimages.h"
#include "platform/win32/win32.h"

namespace {

// Each case is tip, platform flag and expected text; the rows pin the cut at 63 characters and
// show that the cut comes before the Windows 9x line join. For the 62 'y' + "\nz" row, the
// 64-character tip is cut to 62 'y' and the newline, and that newline then becomes " / ", so the
// 'z' never shows.
TEST(SystrayIcon, TheTipIsCutAndOneLineOnWindows9x)
{
    // Seventy characters, past the 63-character cut, so the first row shows only the truncation.
    const QString s70 = QString(70, QLatin1Char('x'));
    const struct
    {
        QString sTip;
        bool bWin9x;
        QString sShown;
    } cases[] = {
        {s70, false, QString(63, QLatin1Char('x'))},
        {"Status - Kestrel 240: #A1\nConnected", false, "Status - Kestrel 240: #A1\nConnected"},
        {"Status - Kestrel 240: #A1\nConnected", true, "Status - Kestrel 240: #A1 / Connected"},
        {QString(62, QLatin1Char('y')) + "\nz", true, QString(62, QLatin1Char('y')) + " / "},
        {"", false, ""},
        {QString(), false, QString()},
        // A device text that looks like markup is shown as it stands.
        {"Kestrel: #<b>x</b>\nok", false, "<p style='white-space:pre'>Kestrel: #&lt;b&gt;x&lt;/b&gt;<br>ok</p>"},
    };
    // Streaming the input tip names the failing row, since the rows have no names of their own.
    for (const auto &rCase : cases)
        EXPECT_EQ(CTuvoSystrayIcon::shownToolTip(rCase.sTip, rCase.bWin9x), rCase.sShown) << rCase.sTip.toStdString();
}

// Icon and tip set while hidden are only stored; show() builds the tray icon from the stored
// values and attaches the menu given to the constructor.
TEST(SystrayIcon, StoresWhileHiddenAndShowsWhatItStored)
{
    QMenu menu;
    CTuvoSystrayIcon icon("deviceGrey", "", &menu);
    EXPECT_FALSE(icon.isShown());
    icon.setIcon("deviceOK");
    icon.setToolTip("tip");
    // Before show() there is no tray icon, so the stored name is read from the "icon" property.
    EXPECT_EQ(icon.property("icon").toString(), "deviceOK");
    icon.show();
    ASSERT_TRUE(icon.isShown());
    EXPECT_EQ(icon.trayIcon()->toolTip(), "tip");
    EXPECT_FALSE(icon.trayIcon()->icon().isNull());
    EXPECT_EQ(icon.trayIcon()->contextMenu(), &menu);
    icon.hide();
    EXPECT_FALSE(icon.isShown());
}

// The version is read at each tip change, not only once: after resetSystemVersion() the next
// setToolTip keeps its newline.
TEST(SystrayIcon, TheShownTipIsOneLineOnAnInjectedWindows98)
{
    SystemVersion windows98;
    windows98.platformId = VER_PLATFORM_WIN32_WINDOWS;
    windows98.major = 4;
    windows98.minor = 10;
    windows98.extendedRecord = false;
    setSystemVersion(windows98);
    CTuvoSystrayIcon icon("deviceOK", "Status - Kestrel 240: #A1\nConnected", nullptr);
    icon.show();
    EXPECT_EQ(icon.trayIcon()->toolTip(), "Status - Kestrel 240: #A1 / Connected");
    // toolTip() returns the text as given; only the tray icon's copy is joined onto one line.
    EXPECT_EQ(icon.toolTip(), "Status - Kestrel 240: #A1\nConnected");
    resetSystemVersion();
    icon.setToolTip("a\nb");
    EXPECT_EQ(icon.trayIcon()->toolTip(), "a\nb");
}

// Lookup ignores case and also takes a name with its file extension; an unknown name yields a null
// icon.
TEST(SystrayImages, NamesAreFoundWithoutCase)
{
    for (const char *pszName : {"deviceGrey", "DEVICEOK", "deviceerr", "DevicePass", "splash.png"})
        EXPECT_FALSE(loadSystrayPixmap(pszName).isNull()) << pszName;
    EXPECT_TRUE(loadTrayIcon("nothing").isNull());
}

} // namespace
