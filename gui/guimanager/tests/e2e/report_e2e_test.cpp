// The device selector, the report and the explorer end to end: the real
// `tuvo` with the real modules on an X server of its own with `trayer`,
// driven by the test driver. As in the tray's end-to-end test, the real host
// collector finds simulated routers on the LAN (a veth pair of the test's own
// namespace: this PC 192.0.2.1, the routers 198.51.100.1 and, for the
// selector, 198.51.100.2) and the real router plug-in reads them. Every
// window is saved as a screenshot.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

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

// The two routers' serials; tips and Gui.Device values are matched against them.
const QString s_sFirst = "CP0123ABCD";
const QString s_sSecond = "CP0456EFGH";
// The simulated router's default connection is its PPP connection.
const QString s_sConnected = "PPP connected";

// "\\n" is a backslash and an n, the two characters the driver prints for a line break inside a
// tip.
QString tip(const QString &rsSerial, const QString &rsState)
{
    return "Status - Kestrel 240: #" + rsSerial + "\\n" + rsState;
}

// Returns -1 when the program runs past 20 s or does not exit normally. The output holds stdout
// followed by stderr.
int run(const QString &rsProgram, const QStringList &rArguments, QString *pOutput = nullptr)
{
    QProcess process;
    process.start(rsProgram, rArguments);
    if (!process.waitForFinished(20000))
        return -1;
    if (pOutput)
        *pOutput = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class ReportEndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        kestrel_test::acceptOwnSourcesFromTheWire({"kdpc", "kdrt"});
        // The second router's address on the same wire, once per namespace.
        ASSERT_TRUE(SimRouter::addAddress("198.51.100.2/24"));
    }

    void SetUp() override
    {
        ASSERT_TRUE(kestrel_test::hasXvfb()) << "runs under tests/support/xvfb-run --tray";
        ASSERT_TRUE(m_Folder.ok());
        ASSERT_TRUE(m_Folder.add(kestrel_test::binDir() + "/libtuvodckrETH.so"));
        // The explorer module and the report's stylesheet, installed beside the program.
        ASSERT_TRUE(QFile::copy(STATEX_MODULE, QDir(m_Folder.path()).filePath("tuvostatex.so")));
        ASSERT_TRUE(QDir(m_Folder.path()).mkdir("plugin"));
        ASSERT_TRUE(QFile::copy(TUVO_LOG_XSL, QDir(m_Folder.path()).filePath("plugin/tuvo_log.xsl")));
        // One tray serves the whole run: it is started only when none is running yet.
        if (!Tray::running()) {
            ASSERT_TRUE(Tray::start());
        }
        ASSERT_TRUE(m_Router.start(s_sFirst, "Kestrel 240"));
    }

    void started(TuvoProcess &rTuvo, const QStringList &rArguments = {"-b"})
    {
        ASSERT_TRUE(rTuvo.start(rArguments));
        ASSERT_FALSE(rTuvo.waitFor("^STARTED ", 20000).isEmpty()) << rTuvo.errorOutput().toStdString();
    }
    void set(TuvoProcess &rTuvo, const QString &rsName, const QString &rsValue)
    {
        rTuvo.send("set " + rsName + " " + rsValue);
        ASSERT_FALSE(rTuvo.waitFor("^DONE set").isEmpty());
    }
    // Asks for the tray line every 200 ms and compares the text after the last '|' with the
    // expected tip.
    bool waitForTip(TuvoProcess &rTuvo, const QString &rsTip, int iMs = 60000)
    {
        const QDeadlineTimer deadline(iMs);
        while (!deadline.hasExpired()) {
            rTuvo.send("tray");
            if (rTuvo.waitFor("^TRAY ").endsWith("|" + rsTip))
                return true;
            QThread::msleep(200);
        }
        return false;
    }
    // The line of the window, once it shows (empty when it does not in time).
    QString window(TuvoProcess &rTuvo, const QString &rsPattern, int iMs = 20000)
    {
        const QDeadlineTimer deadline(iMs);
        while (!deadline.hasExpired()) {
            // Only lines that arrive after this request are searched, so a listing taken before a
            // window closed does not count.
            const int iBefore = rTuvo.lines().size();
            rTuvo.send("windows");
            rTuvo.waitFor("^DONE windows");
            const QRegularExpression pattern("^WINDOW .*" + rsPattern);
            for (int i = iBefore; i < rTuvo.lines().size(); ++i)
                if (pattern.match(rTuvo.lines().at(i)).hasMatch())
                    return rTuvo.lines().at(i);
            QThread::msleep(200);
        }
        return QString();
    }
    bool gone(TuvoProcess &rTuvo, const QString &rsPattern, int iMs = 20000)
    {
        const QDeadlineTimer deadline(iMs);
        while (!deadline.hasExpired()) {
            // A 1 ms deadline makes window() take a single listing per poll.
            if (window(rTuvo, rsPattern, 1).isEmpty())
                return true;
            QThread::msleep(200);
        }
        return false;
    }
    void shot(const QString &rsName)
    {
        QThread::msleep(500); // lets the server draw what was just asked for
        const QString sTest = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        EXPECT_FALSE(kestrel_test::saveScreenshot(sTest + "-" + rsName).isEmpty()) << rsName.toStdString();
    }
    void exitCleanly(TuvoProcess &rTuvo)
    {
        rTuvo.send("exit");
        ASSERT_TRUE(rTuvo.waitForExit(20000));
        EXPECT_EQ(rTuvo.exitCode(), 0);
        // Besides exit code 0, the run must have left no assertion or runtime-error text on
        // stderr.
        const QString sErrors = rTuvo.errorOutput();
        EXPECT_FALSE(sErrors.contains("ASSERT")) << sErrors.toStdString();
        EXPECT_FALSE(sErrors.contains("runtime error")) << sErrors.toStdString();
    }

    // The folder starts with the host collector library; SetUp adds the router plug-in.
    TuvoFolder m_Folder{kestrel_test::binDir() + "/libtuvodchost.so"};
    SimRouter m_Router;
};

TEST_F(ReportEndToEnd, TheSelectorMakesTheChosenRouterActiveAndTheTrayFollows)
{
    SimRouter second("198.51.100.2");
    ASSERT_TRUE(second.start(s_sSecond, "Kestrel 240"));
    TuvoProcess tuvo(m_Folder);
    started(tuvo);
    ASSERT_TRUE(waitForTip(tuvo, "Status - No device selected", 60000));
    // The subscription comes before the choice, so the change is printed as a VALUE line.
    tuvo.send("sub Gui.Device.Active");
    tuvo.send("menu-trigger Select Device");
    ASSERT_FALSE(tuvo.waitFor("^TRIGGERED ").isEmpty());
    ASSERT_FALSE(window(tuvo, "CTuvoDeviceSelectorDialog CTuvoDeviceSelectorDialog").isEmpty());
    QThread::msleep(3000); // the rows' data come with the next polls
    shot("selector");
    tuvo.send("get Gui.Device.List");
    EXPECT_TRUE(tuvo.waitFor("^GET ").contains(s_sSecond));
    // The second row, with the mouse, as a user chooses it; then OK.
    QString sId;
    ASSERT_EQ(run("xdotool", {"search", "--onlyvisible", "--name", "^Select Device - Tuvo Assistant$"}, &sId), 0);
    // The first window id that the search prints is used.
    sId = sId.split('\n', Qt::SkipEmptyParts).value(0);
    const int iRowHeight = 14, iFirstRow = 55; // 8-point rows below the header
    // The second row is clicked at y = 55 + 14 = 69 in the window.
    ASSERT_EQ(run("xdotool", {"mousemove", "--window", sId, "60", QString::number(iFirstRow + iRowHeight), "click", "1"}), 0);
    shot("second-chosen");
    tuvo.send("click &Ok");
    ASSERT_FALSE(tuvo.waitFor("^CLICKED ").isEmpty());
    // Exactly one change to the second serial is expected, and none to the first.
    const bool bChosen = !tuvo.waitFor("^VALUE Gui.Device.Active ", 10000).isEmpty() &&
                         tuvo.count("^VALUE Gui.Device.Active " + s_sSecond) == 1;
    ASSERT_TRUE(bChosen);
    EXPECT_EQ(tuvo.count("^VALUE Gui.Device.Active " + s_sFirst), 0);
    tuvo.send("get Gui.Device.Selection");
    EXPECT_EQ(tuvo.waitFor("^GET "), "GET Gui.Device.Selection man");
    EXPECT_TRUE(gone(tuvo, "CTuvoDeviceSelectorDialog")) << "OK closes the selector";
    EXPECT_TRUE(waitForTip(tuvo, tip(s_sSecond, s_sConnected)));
    shot("chosen");
    exitCleanly(tuvo);
}

TEST_F(ReportEndToEnd, WriteLogFileToDiskWritesTheReportWithItsStylesheet)
{
    QTemporaryDir dir;
    TuvoProcess tuvo(m_Folder);
    started(tuvo);
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, s_sConnected)));
    tuvo.send("sub Gui.Log.Logging");
    ASSERT_FALSE(tuvo.waitFor("^SUBSCRIBED ").isEmpty());
    tuvo.send("menu-trigger Write log file to disk");
    ASSERT_FALSE(tuvo.waitFor("^TRIGGERED ").isEmpty());
    ASSERT_FALSE(window(tuvo, "QFileDialog").isEmpty());
    const QString sReport = dir.filePath("logs/report.xml");
    // The folder must exist before save-as names a file inside it.
    QDir(dir.path()).mkdir("logs");
    tuvo.send("save-as " + sReport);
    // Logging turns TRUE while the report is written and FALSE once it is done, which can take up
    // to 40 s.
    ASSERT_FALSE(tuvo.waitFor("^VALUE Gui.Log.Logging TRUE", 20000).isEmpty());
    ASSERT_FALSE(tuvo.waitFor("^VALUE Gui.Log.Logging FALSE", 40000).isEmpty()) << tuvo.errorOutput().toStdString();

    QString sOutput;
    EXPECT_EQ(run("xmllint", {"--noout", sReport}, &sOutput), 0) << sOutput.toStdString();
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(sReport).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile report(sReport);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString sText = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(sText.contains("<TUVO_ACTIVE_DEVICE><device>" + s_sFirst + "</device></TUVO_ACTIVE_DEVICE>"));
    EXPECT_TRUE(sText.contains("<DataElementID>PhysicalLinkStatus</DataElementID><DataValue>Up</DataValue>"));
    // No self-test ran in this process, so the report holds no test results.
    EXPECT_FALSE(sText.contains("<TUVO_TEST_RESULTS>"));
    EXPECT_TRUE(QFile::exists(dir.filePath("logs/tuvo_log.xsl")));
    // Transforming the report with the copied stylesheet checks that the stylesheet is usable
    // beside it.
    ASSERT_EQ(run("xsltproc", {"-o", dir.filePath("logs/report.html"), dir.filePath("logs/tuvo_log.xsl"), sReport}), 0);
    EXPECT_TRUE(QFile::exists(dir.filePath("logs/report.html")));
    exitCleanly(tuvo);
}

TEST_F(ReportEndToEnd, ATechnicianOpensTheExplorerFromTheTray)
{
    {
        // A first run stores user level 2 and exits; the second run starts with that level and
        // uses it for the explorer's menu entry.
        TuvoProcess first(m_Folder);
        started(first);
        set(first, "Settings.UserLevel", "2");
        exitCleanly(first);
    }
    TuvoProcess tuvo(m_Folder);
    started(tuvo);
    ASSERT_TRUE(waitForTip(tuvo, tip(s_sFirst, s_sConnected)));
    tuvo.send("menu-trigger Data Collector Explorer");
    ASSERT_FALSE(tuvo.waitFor("^TRIGGERED ").isEmpty());
    ASSERT_FALSE(window(tuvo, "CTuvoStatExTreeAllDialog .*Data Collector Explorer - Tuvo Assistant").isEmpty());
    shot("waiting");
    // The explorer reads the same element: its tree comes with this value.
    tuvo.send("sub Dc.");
    // The dot is escaped so that it only matches the element name "Dc.".
    ASSERT_FALSE(tuvo.waitFor("^VALUE Dc\\. <GetDataElementResponse>", 40000).isEmpty());
    shot("explorer");
    tuvo.send("click &Close");
    ASSERT_FALSE(tuvo.waitFor("^CLICKED ").isEmpty());
    EXPECT_TRUE(gone(tuvo, "CTuvoStatExTreeAllDialog"));
    exitCleanly(tuvo);
}

} // namespace
