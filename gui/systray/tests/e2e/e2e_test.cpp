// The tray end to end: the real `tuvo` with the real core, host collector,
// GUI manager and tray modules on an X server of its own with `trayer` as
// notification area, driven by the test driver. The host collector finds the
// simulated router on the LAN (a veth pair of the test's own namespace: this
// PC 192.0.2.1, the router 198.51.100.1), and the router plug-in reads its
// values over the router's gateway. The tests change the router through its
// control input and command line. Every window and state is saved as a
// screenshot.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include "gui/systray/tests/e2e/sim_router.h"
#include "ngui/tests/tuvo_process.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"
#include "tests/support/xvfb.h"

using kestrel_test::SimRouter;
using kestrel_test::Tray;
using ngui_test::TuvoFolder;
using ngui_test::TuvoProcess;

namespace {

// Serials of the two simulated routers. SetUp starts the first before every test, and only the
// two-router test starts the second.
const QString s_sFirst = "CP0123ABCD";
const QString s_sSecond = "CP0456EFGH";
// Element-name prefix of the first router's values. The trailing dot lets a test append a path
// such as "Authentication.Access" directly.
const QString s_sRouter = "Dc.KR240." + s_sFirst + ".";

// One parsed TRAY reply. The defaults (not visible, empty geometry, empty tip) are what tray()
// returns when the reply does not match its pattern.
struct TrayState
{
    bool bVisible = false;
    QRect geometry;
    QString sTip;
};

class TrayEndToEnd : public ::testing::Test
{
protected:
    // Runs once, before any test of the suite, with the names of both ends of the namespace's
    // wire.
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kdpc", "kdrt"}); }

    // Gtest builds a new fixture for each test, so each test gets its own m_Router, started here
    // with default values. The destructor of SimRouter stops it again when the test ends.
    void SetUp() override
    {
        ASSERT_TRUE(kestrel_test::hasXvfb()) << "runs under tests/support/xvfb-run --tray";
        ASSERT_TRUE(m_Folder.ok());
        ASSERT_TRUE(m_Folder.add(kestrel_test::binDir() + "/libtuvodckrETH.so"));
        // The tray process outlives single tests. It is started only when absent, because the
        // restart test stops and starts it itself.
        if (!Tray::running()) {
            ASSERT_TRUE(Tray::start());
        }
        ASSERT_TRUE(m_Router.start(s_sFirst, "Kestrel 240"));
    }

    // Sends "tray" and parses the next line that begins with "TRAY ". For "TRAY visible 10 -2 24
    // 24 w|tip", the result is visible, QRect(10,-2,24,24) and tip "tip".
    TrayState tray(TuvoProcess &rTuvo)
    {
        rTuvo.send("tray");
        const QString sLine = rTuvo.waitFor("^TRAY ");
        TrayState state;
        // The groups are the state word, x and y (both may be negative), then width and height.
        // One word before the "|" is matched but not kept, and everything after the "|" is the
        // tip.
        const QRegularExpression pattern("^TRAY (\\w+) (-?\\d+) (-?\\d+) (\\d+) (\\d+) \\w+\\|(.*)$");
        const auto match = pattern.match(sLine);
        if (match.hasMatch()) {
            state.bVisible = match.captured(1) == "visible";
            state.geometry = QRect(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt(),
                                   match.captured(5).toInt());
            state.sTip = match.captured(6);
        }
        return state;
    }

    // Asks for the tray until the test passes or the time is up.
    bool waitForTray(TuvoProcess &rTuvo, const std::function<bool(const TrayState &)> &rTest, int iMs = 30000)
    {
        const QDeadlineTimer deadline(iMs);
        while (!deadline.hasExpired()) {
            if (rTest(tray(rTuvo)))
                return true;
            QThread::msleep(200);
        }
        return false;
    }
    bool waitForTip(TuvoProcess &rTuvo, const QString &rsTip, int iMs = 60000)
    {
        // A matching tip alone is not enough, because the icon must also be visible. The no-tray
        // case in the restart test therefore calls waitForTray directly.
        return waitForTray(rTuvo, [&](const TrayState &s) { return s.bVisible && s.sTip == rsTip; }, iMs);
    }

    // The colour of the icon's state disc on the screen: grey, green, red, amber.
    QString iconColour(const TrayState &rState)
    {
        // A square-ish patch a fifth of the icon's size, starting at 2/5 of the width and 1/5 of
        // the height, using integer division. For a 24x24 icon at (100,0), this gives x=109, y=4
        // and a 4x4 patch.
        const QRect &g = rState.geometry;
        const QRect disc(g.x() + g.width() * 2 / 5, g.y() + g.height() / 5, g.width() / 5, g.height() / 5);
        const QRgb c = kestrel_test::meanColour(kestrel_test::grabScreen(), disc);
        const int r = qRed(c), gr = qGreen(c), b = qBlue(c);
        // The checks run in order and the first match wins. For example, (40,160,40) is green. The
        // rgb() fallback never equals a colour name, so a wait on it times out, but the value is
        // still readable.
        if (gr > r + 40 && gr > b + 40)
            return "green";
        if (r > gr + 60 && r > b + 60)
            return "red";
        // Because red is tested first, a strong orange counts as red. (220,130,40) is red, while
        // (230,180,40) fails the red test and is amber.
        if (r > 150 && gr > 110 && b < 90)
            return "amber";
        // The three channels must be within 25 of each other, and red above 90, so dark greys and
        // black fall through to rgb().
        if (qAbs(r - gr) < 25 && qAbs(gr - b) < 25 && r > 90)
            return "grey";
        return QString("rgb(%1,%2,%3)").arg(r).arg(gr).arg(b);
    }
    bool waitForColour(TuvoProcess &rTuvo, const QString &rsColour, int iMs = 10000)
    {
        // Each poll takes a new screen grab at the geometry just reported, so the colour and the
        // position always come from the same TRAY reply.
        return waitForTray(rTuvo, [&](const TrayState &s) { return s.bVisible && iconColour(s) == rsColour; }, iMs);
    }

    void shot(const QString &rsName)
    {
        // The file name is the current gtest name, then "-", then rsName. A failed save is only an
        // EXPECT, so the test goes on.
        QThread::msleep(300); // lets the server draw what was just asked for
        const QString sTest = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        EXPECT_FALSE(kestrel_test::saveScreenshot(sTest + "-" + rsName).isEmpty()) << rsName.toStdString();
    }
    // The WINDOW lines already counted before the request are the baseline. Only lines added by
    // this "windows" listing can make it true, so listings from earlier calls never do.
    bool windowShown(TuvoProcess &rTuvo, const QString &rsPattern, int iMs = 20000)
    {
        const QDeadlineTimer deadline(iMs);
        while (!deadline.hasExpired()) {
            const int iBefore = rTuvo.count("^WINDOW .*" + rsPattern);
            rTuvo.send("windows");
            rTuvo.waitFor("^DONE windows");
            if (rTuvo.count("^WINDOW .*" + rsPattern) > iBefore)
                return true;
            QThread::msleep(200);
        }
        return false;
    }
    // The ASSERT in this void helper ends only the helper when it fails, not the calling test.
    void set(TuvoProcess &rTuvo, const QString &rsName, const QString &rsValue)
    {
        rTuvo.send("set " + rsName + " " + rsValue);
        ASSERT_FALSE(rTuvo.waitFor("^DONE set").isEmpty());
    }
    void started(TuvoProcess &rTuvo, const QStringList &rArguments = {})
    {
        ASSERT_TRUE(rTuvo.start(rArguments));
        // Waits up to 20 s for the STARTED line. On failure the process's error output is printed
        // with the message.
        ASSERT_FALSE(rTuvo.waitFor("^STARTED ", 20000).isEmpty()) << rTuvo.errorOutput().toStdString();
    }
    // The files of that name the process has mapped.
    static QStringList mappedCopies(TuvoProcess &rTuvo, const QString &rsFile)
    {
        // In /proc/<pid>/maps the path is the last space-separated field. Lines without a path end
        // in something that never ends with "/"+rsFile. If the file cannot be opened, the list is
        // empty.
        QFile maps(QString("/proc/%1/maps").arg(rTuvo.pid()));
        QSet<QString> paths;
        if (maps.open(QIODevice::ReadOnly))
            for (const QByteArray &line : maps.readAll().split('\n')) {
                const QString sPath = QString::fromUtf8(line).section(' ', -1);
                if (sPath.endsWith("/" + rsFile))
                    paths.insert(QFileInfo(sPath).canonicalFilePath());
            }
        QStringList list = paths.values();
        // Sorted so that the result compares equal to a fixed list.
        list.sort();
        return list;
    }
    // Sends "exit" and waits up to 20 s. The process must end normally with code 0, and its error
    // output must contain neither "ASSERT" nor "runtime error".
    void exitCleanly(TuvoProcess &rTuvo)
    {
        rTuvo.send("exit");
        ASSERT_TRUE(rTuvo.waitForExit(20000));
        const QString sErrors = rTuvo.errorOutput();
        EXPECT_EQ(rTuvo.exitStatus(), QProcess::NormalExit) << sErrors.toStdString();
        EXPECT_EQ(rTuvo.exitCode(), 0) << sErrors.toStdString();
        EXPECT_FALSE(sErrors.contains("ASSERT")) << sErrors.toStdString();
        EXPECT_FALSE(sErrors.contains("runtime error")) << sErrors.toStdString();
    }

    // Starts with the host collector library. SetUp adds the router plug-in to the same folder.
    TuvoFolder m_Folder{kestrel_test::binDir() + "/libtuvodchost.so"};
    SimRouter m_Router;
};

// The simulated router's default connection is its PPP connection.
const QString s_sConnected = "PPP connected";

// For ("CP0123ABCD", "PPP connected"), the tip is "Status - Kestrel 240: #CP0123ABCD\nPPP
// connected". The "\\n" is the two characters backslash and n, as the tip arrives within a single
// TRAY line.
QString tip(const QString &rsSerial, const QString &rsState, const QString &rsModel = "240")
{
    return "Status - Kestrel " + rsModel + ": #" + rsSerial + "\\n" + rsState;
}

TEST_F(TrayEndToEnd, TheSplashSearchesThenTheIconShowsTheConnectedRouter)
{
    TuvoProcess tuvo(m_Folder);
    started(tuvo);
    ASSERT_TRUE(windowShown(tuvo, "CTuvoSplashDialog TuvoSplashDialog"));
    shot("splash");
    QThread::msleep(2500); // a few ticks of the bar
    shot("splash-progress");
    // The menu stays locked while the search runs.
    tuvo.send("menu");
    const QString sLocked = tuvo.waitFor("^MENU ");
    // In the MENU reply, "(off)" follows each item that is disabled during the search.
    EXPECT_TRUE(sLocked.contains("Show Kestrel Status(off)|Select Device(off)|Diagnostics(off)")) << sLocked.toStdString();
    EXPECT_TRUE(sLocked.contains("Exit(off)")) << sLocked.toStdString();
    shot("menu-locked");
    tuvo.send("menu-hide");

    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, s_sConnected)));
    EXPECT_TRUE(waitForColour(tuvo, "green"));
    // The short 500 ms window only confirms that no new splash listing appears once the router is
    // shown.
    EXPECT_FALSE(windowShown(tuvo, "CTuvoSplashDialog", 500));
    shot("connected");
    tuvo.send("menu");
    const QString sMenu = tuvo.waitFor("^MENU ");
    EXPECT_TRUE(sMenu.contains("Show Kestrel Status(bold)|Select Device|Diagnostics|")) << sMenu.toStdString();
    EXPECT_FALSE(sMenu.contains("Data Collector Explorer")) << sMenu.toStdString();
    shot("menu");
    tuvo.send("menu-hide");

    // A module that links the tray library sees the program's own interface
    // object and the element names without their repository prefix; the
    // router plug-in links the same one copy of that library.
    tuvo.send("systray-itfc Gui.Device.Active");
    EXPECT_EQ(tuvo.waitFor("^SYSTRAY "), "SYSTRAY same Device.Active " + s_sFirst);
    // Exactly one mapped copy of each library, and it must be the one in the test folder.
    EXPECT_EQ(mappedCopies(tuvo, "libtuvodckrETH.so"), QStringList{QFileInfo(m_Folder.path() + "/libtuvodckrETH.so").canonicalFilePath()});
    EXPECT_EQ(mappedCopies(tuvo, "tuvosystray.so"), QStringList{QFileInfo(m_Folder.path() + "/tuvosystray.so").canonicalFilePath()});

    // The link goes down, then the router goes.
    ASSERT_TRUE(m_Router.control("link Down"));
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, "Disconnected")));
    EXPECT_TRUE(waitForColour(tuvo, "red"));
    shot("link-down");
    ASSERT_TRUE(m_Router.control("silence on"));
    // Losing the silent router takes longer than a state change, so this wait allows 120 s.
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, "Device not found"), 120000));
    EXPECT_TRUE(waitForColour(tuvo, "grey"));
    shot("router-gone");
    exitCleanly(tuvo);
}

TEST_F(TrayEndToEnd, ALoginIsDemandedAndTheSavedCredentialsLogIn)
{
    // The router now demands "admin" with its password.
    QTemporaryDir dir;
    QFile password(dir.filePath("password"));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write("secret\n");
    password.close();
    // SetUp's router demands no login, so it is replaced by one that demands "admin" and the
    // password from the file.
    m_Router.stop();
    ASSERT_TRUE(m_Router.start(s_sFirst, "Kestrel 240", {"--user", "admin", "--password-file", password.fileName()}));
    // Each call runs its own background process that stores the credentials for the first serial
    // as "user<TAB>password" and then exits, so the next process starts with them.
    const auto savePassword = [&](const QString &rsPassword) {
        TuvoProcess first(m_Folder);
        started(first, {"-b"});
        set(first, "Settings.PasswordList." + s_sFirst, "admin\t" + rsPassword);
        exitCleanly(first);
    };
    savePassword("secret");
    TuvoProcess tuvo(m_Folder);
    started(tuvo, {"-b"});
    // The subscriptions come before the wait, so the UnknownAccess value given while the router
    // still asks is captured too.
    tuvo.send("sub Gui.Device." + s_sFirst + ".State");
    tuvo.send("sub " + s_sRouter + "Authentication.Access");
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, s_sConnected)));
    // The router asked, and the saved credentials were given.
    EXPECT_GE(tuvo.count("^VALUE " + s_sRouter + "Authentication.Access .*UnknownAccess"), 1);
    EXPECT_EQ(tuvo.count("^VALUE Gui.Device." + s_sFirst + ".State password_protected"), 0);
    tuvo.send("sub " + s_sRouter + "Authentication.UserInfo.UserName");
    EXPECT_FALSE(tuvo.waitFor("^VALUE " + s_sRouter + "Authentication.UserInfo.UserName .*>admin<", 15000).isEmpty());
    exitCleanly(tuvo);
    // The password must never appear in the error output, either for the accepted run or for the
    // refused one below.
    EXPECT_FALSE(tuvo.errorOutput().contains("secret"));

    // Saved credentials the router does not take: the device is password protected.
    savePassword("wrong");
    TuvoProcess refused(m_Folder);
    started(refused, {"-b"});
    ASSERT_TRUE(waitForTip(refused, tip(s_sFirst, "Password protected")));
    EXPECT_TRUE(waitForColour(refused, "amber"));
    shot("password-protected");
    exitCleanly(refused);
    EXPECT_FALSE(refused.errorOutput().contains("wrong"));
}

TEST_F(TrayEndToEnd, TwoRoutersMakeTheIconBlinkAndAskForASelection)
{
    SimRouter second;
    ASSERT_TRUE(second.start(s_sSecond, "Kestrel 380"));
    TuvoProcess tuvo(m_Folder);
    started(tuvo, {"-b"});
    // With two routers found and none chosen, the tip carries no serial.
    ASSERT_TRUE(waitForTip(tuvo, "Status - No device selected", 60000));
    // It blinks: green and grey in turn.
    QSet<QString> colours;
    const QDeadlineTimer deadline(8000);
    // Samples every 120 ms for at most 8 s, stopping once two distinct names are seen. Those two
    // must be exactly green and grey, so any other value fails.
    while (!deadline.hasExpired() && colours.size() < 2) {
        colours.insert(iconColour(tray(tuvo)));
        QThread::msleep(120);
    }
    EXPECT_TRUE(colours.contains("green") && colours.contains("grey")) << colours.values().join(",").toStdString();
    tuvo.send("menu");
    const QString sMenu = tuvo.waitFor("^MENU ");
    EXPECT_TRUE(sMenu.contains("Show Kestrel Status(off)|Select Device(bold)|")) << sMenu.toStdString();
    shot("select-device");
    tuvo.send("menu-hide");
    exitCleanly(tuvo);
}

TEST_F(TrayEndToEnd, InTheBackgroundOnlyTheIconShows)
{
    TuvoProcess tuvo(m_Folder);
    started(tuvo, {"-b"});
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, s_sConnected)));
    EXPECT_FALSE(windowShown(tuvo, "CTuvoSplashDialog", 500));
    shot("background");
    exitCleanly(tuvo);
}

TEST_F(TrayEndToEnd, TheIconComesBackWhenTheTrayRestartsOrFirstAppears)
{
    TuvoProcess tuvo(m_Folder);
    started(tuvo, {"-b"});
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, s_sConnected)));
    ASSERT_TRUE(Tray::stop());
    shot("tray-stopped");
    ASSERT_TRUE(Tray::start());
    // The width and the non-negative y show that the icon was really placed in the new tray, not
    // just marked visible.
    ASSERT_TRUE(waitForTray(tuvo, [](const TrayState &s) { return s.bVisible && s.geometry.width() > 0 && s.geometry.y() >= 0; }));
    EXPECT_TRUE(waitForColour(tuvo, "green"));
    shot("tray-restarted");
    exitCleanly(tuvo);

    // A run that starts with no tray at all.
    ASSERT_TRUE(Tray::stop());
    TuvoProcess late(m_Folder);
    started(late, {"-b"});
    // With no tray, the icon cannot be visible, so only the tip is awaited. The next line checks
    // that it stays hidden.
    ASSERT_TRUE(waitForTray(late, [](const TrayState &s) { return s.sTip == tip(s_sFirst, s_sConnected); }));
    EXPECT_FALSE(tray(late).bVisible);
    shot("no-tray");
    ASSERT_TRUE(Tray::start());
    EXPECT_TRUE(waitForColour(late, "green"));
    shot("tray-appeared");
    exitCleanly(late);
}

TEST_F(TrayEndToEnd, ATechnicianGetsTheExplorerAndNoDeviceAsksAQuestion)
{
    {
        // A separate first run stores user level 2, which this test's later run then starts with.
        TuvoProcess first(m_Folder);
        started(first, {"-b"});
        set(first, "Settings.UserLevel", "2");
        exitCleanly(first);
    }
    // The silenced router is not found, which leads to the question box instead of a status.
    ASSERT_TRUE(m_Router.control("silence on"));
    TuvoProcess tuvo(m_Folder);
    started(tuvo);
    ASSERT_TRUE(windowShown(tuvo, "QMessageBox", 60000));
    shot("no-device-question");
    tuvo.send("click &Continue");
    EXPECT_FALSE(tuvo.waitFor("^CLICKED ").isEmpty());
    ASSERT_TRUE(waitForTip(tuvo, "Status - No device found"));
    EXPECT_TRUE(waitForColour(tuvo, "grey"));
    tuvo.send("menu");
    const QString sMenu = tuvo.waitFor("^MENU ");
    EXPECT_TRUE(sMenu.contains(">Data Collector Explorer")) << sMenu.toStdString();
    EXPECT_TRUE(sMenu.contains("Show Kestrel Status(bold)|Select Device|")) << sMenu.toStdString();
    shot("no-device-menu");
    tuvo.send("menu-hide");
    exitCleanly(tuvo);
}

TEST_F(TrayEndToEnd, WritingTheLogAsksBeforeItOverwritesAFile)
{
    QTemporaryDir dir;
    const QString sExisting = dir.filePath("report.xml");
    QFile file(sExisting);
    // An empty file is enough, since it only has to exist for the overwrite question.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TuvoProcess tuvo(m_Folder);
    started(tuvo, {"-b"});
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, s_sConnected)));
    tuvo.send("sub Gui.Log.FileName");
    // Subscribing before the save means the name value sent after the second save is captured.
    ASSERT_FALSE(tuvo.waitFor("^SUBSCRIBED ").isEmpty());
    tuvo.send("menu-trigger Write log file to disk");
    ASSERT_FALSE(tuvo.waitFor("^TRIGGERED ").isEmpty());
    ASSERT_TRUE(windowShown(tuvo, "QFileDialog"));
    shot("save-dialog");
    tuvo.send("save-as " + sExisting);
    ASSERT_FALSE(tuvo.waitFor("^SAVED ").isEmpty());
    ASSERT_TRUE(windowShown(tuvo, "QMessageBox"));
    shot("overwrite-question");
    // Cancel asks for a name again; the new name is taken.
    tuvo.send("click Cancel");
    ASSERT_FALSE(tuvo.waitFor("^CLICKED ").isEmpty());
    ASSERT_TRUE(windowShown(tuvo, "QFileDialog"));
    tuvo.send("save-as " + dir.filePath("new.xml"));
    // The expected line carries the new name, not the existing file's name.
    EXPECT_EQ(tuvo.waitFor("^VALUE Gui.Log.FileName "), "VALUE Gui.Log.FileName " + dir.filePath("new.xml"));
    exitCleanly(tuvo);
}

TEST_F(TrayEndToEnd, OverAMinuteOfPollingAStateIsWrittenOnlyWhenItChanges)
{
    TuvoProcess tuvo(m_Folder);
    started(tuvo, {"-b"});
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, s_sConnected)));
    tuvo.send("sub Gui.Device." + s_sFirst + ".State");
    ASSERT_FALSE(tuvo.waitFor("^SUBSCRIBED ").isEmpty());
    // Three 20 s waits, with one state change between each, so polling runs for about a minute.
    QThread::msleep(20000);
    ASSERT_TRUE(m_Router.control("connection Disconnected"));
    QThread::msleep(20000);
    ASSERT_TRUE(m_Router.control("connection Connected"));
    QThread::msleep(20000);
    tuvo.send("get Ngui.Gui.Poll");
    // Awaiting this reply ensures the process's earlier output has been read before the counts
    // below.
    tuvo.waitFor("^GET Ngui.Gui.Poll");
    // The two changes must give exactly two State values: one disconnected and one connected, with
    // no repeats from polling in between.
    EXPECT_EQ(tuvo.count("^VALUE Gui.Device." + s_sFirst + ".State "), 2);
    EXPECT_EQ(tuvo.count("^VALUE Gui.Device." + s_sFirst + ".State ppp_disconnected$"), 1);
    EXPECT_EQ(tuvo.count("^VALUE Gui.Device." + s_sFirst + ".State ppp_connected$"), 1);
    exitCleanly(tuvo);
}

} // namespace

TEST_F(TrayEndToEnd, TheStatusWindowFollowsTheRouterAndTheMenuOpensAboutAndProperties)
{
    TuvoProcess tuvo(m_Folder);
    started(tuvo);
    // After the search the status window opens by itself.
    ASSERT_TRUE(windowShown(tuvo, "CTuvoStatusDialog CTuvoStatusDialog .*Status - Kestrel 240: #" + s_sFirst, 60000));
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, s_sConnected)));
    shot("status");
    ASSERT_TRUE(m_Router.control("link Down"));
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, "Disconnected")));
    shot("status-disconnected");
    ASSERT_TRUE(m_Router.control("link Up"));
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, s_sConnected)));

    // A second request brings the one window forward.
    tuvo.send("menu");
    tuvo.waitFor("^MENU ");
    // The status window is already open, so this request only checks that the trigger is taken.
    tuvo.send("menu-trigger Show Kestrel Status");
    EXPECT_FALSE(tuvo.waitFor("^TRIGGERED ").isEmpty());
    tuvo.send("menu");
    tuvo.waitFor("^MENU ");
    tuvo.send("menu-trigger About");
    ASSERT_TRUE(windowShown(tuvo, "CTuvoAboutDialog CTuvoAboutDialog"));
    shot("about");
    tuvo.send("click &Ok");
    EXPECT_FALSE(tuvo.waitFor("^CLICKED ").isEmpty());
    tuvo.send("menu");
    tuvo.waitFor("^MENU ");
    tuvo.send("menu-trigger Properties");
    ASSERT_TRUE(windowShown(tuvo, "CTuvoPropertiesDialog CTuvoPropertiesDialog"));
    shot("properties");
    tuvo.send("click &Cancel");
    EXPECT_FALSE(tuvo.waitFor("^CLICKED ").isEmpty());

    // Closes the status window itself. The loop below then waits until a "windows" listing no
    // longer includes it.
    tuvo.send("click &Close");
    EXPECT_FALSE(tuvo.waitFor("^CLICKED ").isEmpty());
    const QDeadlineTimer deadline(20000);
    bool bGone = false;
    while (!deadline.hasExpired() && !bGone) {
        const int iBefore = tuvo.count("^WINDOW CTuvoStatusDialog");
        tuvo.send("windows");
        tuvo.waitFor("^DONE windows");
        // Gone means the new listing added no CTuvoStatusDialog line compared with the count taken
        // before it.
        bGone = tuvo.count("^WINDOW CTuvoStatusDialog") == iBefore;
        if (!bGone)
            QThread::msleep(200);
    }
    EXPECT_TRUE(bGone) << "Close ends the status window";
    exitCleanly(tuvo);
}
