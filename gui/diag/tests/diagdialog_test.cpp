// The diagnostics window driven by the self-test events, with the report
// logger played through "Gui.Log.Logging".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "gui/common/tests/fake_ngui.h"
#include "gui/diag/tuvodiagdialog.h"
#include "gui/diag/tuvoselftestthread.h"
#include "ngui/tuvoguiitfc.h"
#include "tests/support/temp_root.h"

using gui_test::FakeNgui;
using State = CTuvoDiagDialog::State;
using Event = CTuvoDiagDialog::Event;

namespace {

// Holds the FakeNgui shared by every dialog a test builds. The constructor seeds the report name
// and the user level before any dialog reads them, so a test that needs other settings sets them
// before makeDialog.
class DiagDialogTest : public ::testing::Test
{
protected:
    DiagDialogTest()
    {
        // This name is what the dialog later writes to Gui.Log.FileName when it asks for the
        // report.
        m_Ngui.set(QStringLiteral("Arg.LOG"), QStringLiteral("report.xml"));
        m_Ngui.set(QStringLiteral("Gui.UserLevel"), QStringLiteral("EU"));
    }
    // A window whose runs start no thread: the test posts the events.
    std::unique_ptr<CTuvoDiagDialog> makeDialog()
    {
        auto pDialog = std::make_unique<CTuvoDiagDialog>(QStringLiteral("5"), &m_Ngui);
        // A factory that returns nullptr means Event::Start changes state without starting a
        // self-test thread, so the events the test sends are the only progress.
        pDialog->setRunnerFactory([](QObject *) { return nullptr; });
        return pDialog;
    }
    void send(CTuvoDiagDialog &rDialog, QEvent *pEvent)
    {
        // sendEvent delivers synchronously and does not take ownership, so the event is deleted
        // once the handler has returned.
        QCoreApplication::sendEvent(&rDialog, pEvent);
        delete pEvent;
    }
    // Start (host), pass; start (modem), pass; start (ISP), fatal failure; end.
    void runFatalAtIsp(CTuvoDiagDialog &rDialog)
    {
        // Four tests are announced, but the fatal third result and an End event with the stopped
        // flag end the run, so LOC_INTERNET never starts. Each result's last argument is the
        // running done count.
        send(rDialog, new CTuvoSelftestCountEvent(4));
        send(rDialog, new CTuvoSelftestStartEvent("1", "Network card", "LOC_HOST"));
        send(rDialog, new CTuvoSelftestResultEvent(true, false, "E1", "LOC_HOST", 1));
        send(rDialog, new CTuvoSelftestStartEvent("2", "Link", "LOC_MODEM"));
        send(rDialog, new CTuvoSelftestResultEvent(true, false, "E2", "LOC_MODEM", 2));
        send(rDialog, new CTuvoSelftestStartEvent("3", "Log-in", "LOC_ISP"));
        // Argument order follows the events' passed() and fatal() accessors: not passed, fatal.
        send(rDialog, new CTuvoSelftestResultEvent(false, true, "E3", "LOC_ISP", 3));
        send(rDialog, new CTuvoSelftestEndEvent(true, "SN1"));
    }
    void runPassing(CTuvoDiagDialog &rDialog)
    {
        // The second result fails but is not fatal, and End has stopped false, so the dialog ends
        // the run as passed even though LOC_MODEM and LOC_ISP never started.
        send(rDialog, new CTuvoSelftestCountEvent(2));
        send(rDialog, new CTuvoSelftestStartEvent("1", "Network card", "LOC_HOST"));
        send(rDialog, new CTuvoSelftestResultEvent(true, false, "E1", "LOC_HOST", 1));
        send(rDialog, new CTuvoSelftestStartEvent("4", "Web", "LOC_INTERNET"));
        send(rDialog, new CTuvoSelftestResultEvent(false, false, "E4", "LOC_INTERNET", 2));
        send(rDialog, new CTuvoSelftestEndEvent(false, "SN1"));
    }
    void reportWritten()
    {
        // Plays a logger that starts and then finishes the report. The dialog leaves Testing only
        // after this pair, a FAILED value, or its log timeout.
        m_Ngui.set(QStringLiteral("Gui.Log.Logging"), QStringLiteral("TRUE"));
        m_Ngui.set(QStringLiteral("Gui.Log.Logging"), QStringLiteral("FALSE"));
    }
    template <typename T>
    T *child(CTuvoDiagDialog &rDialog, const char *pszName)
    {
        // Returns null when no child of that type carries the name.
        return rDialog.findChild<T *>(QString::fromLatin1(pszName));
    }
    QStringList pictures(CTuvoDiagDialog &rDialog)
    {
        QStringList names;
        // Keeps only status pictures whose names start with one of the four location prefixes, in
        // findChildren order; the expected lists rely on that order being host, device, isp,
        // internet.
        for (QLabel *pLabel : rDialog.findChildren<QLabel *>()) {
            auto *pPicture = dynamic_cast<CTuvoDiagPicture *>(pLabel);
            if (!pPicture)
                continue;
            const QString sName = pPicture->pictureName();
            if (sName.startsWith("computer") || sName.startsWith("device") || sName.startsWith("isp") ||
                sName.startsWith("internet"))
                names << sName;
        }
        return names;
    }
    void screenshot(CTuvoDiagDialog &rDialog, const QString &rsName)
    {
        // Screenshots go to the folder named by the environment variable, else to a folder under
        // the temp path. mkpath creates it, and a failed save is a non-fatal expectation.
        const QString sDir = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR", QDir::tempPath() + "/diag_screenshots");
        QDir().mkpath(sDir);
        EXPECT_TRUE(rDialog.grab().save(QDir(sDir).filePath(rsName + ".png")));
    }

    FakeNgui m_Ngui;
};

// HD selects mode 1 with the short list, TEC mode 2 with the full list, and EU or any unknown
// level mode 0 with status texts. The level is changed on the same dialog, so the dialog follows
// Gui.UserLevel live. After Start the mode is frozen: TEC still reads 1, and zero outside
// references show the watch on the level was released.
TEST_F(DiagDialogTest, TheUserLevelChoosesTheModeUntilTheFirstRun)
{
    auto pDialog = makeDialog();
    struct
    {
        const char *pszLevel;
        int iMode;
        bool bShort, bFull, bTexts;
    } const cases[] = {{"HD", 1, true, false, false}, {"TEC", 2, false, true, false}, {"EU", 0, false, false, true},
                       {"other", 0, false, false, true}};
    for (const auto &rCase : cases) {
        m_Ngui.set("Gui.UserLevel", rCase.pszLevel);
        EXPECT_EQ(pDialog->mode(), rCase.iMode) << rCase.pszLevel;
        EXPECT_EQ(!child<QTreeWidget>(*pDialog, "m_pTestList0")->isHidden(), rCase.bShort) << rCase.pszLevel;
        EXPECT_EQ(!child<QTreeWidget>(*pDialog, "m_pTestList1")->isHidden(), rCase.bFull) << rCase.pszLevel;
        EXPECT_EQ(!child<QLabel>(*pDialog, "m_pSelftestStatus")->isHidden(), rCase.bTexts) << rCase.pszLevel;
    }
    m_Ngui.set("Gui.UserLevel", "HD");
    pDialog->handle(Event::Start);
    m_Ngui.set("Gui.UserLevel", "TEC");
    EXPECT_EQ(pDialog->mode(), 1);
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.UserLevel"), 0);
}

// Each row gives an event, whether handle reports it handled, and the state afterwards. Unhandled
// events leave the state as it was. Troubleshoot is handled only in Problem and keeps that state,
// and Start leaves both Problem and Done for Testing.
TEST_F(DiagDialogTest, StateTable)
{
    auto pDialog = makeDialog();
    struct Step
    {
        Event eEvent;
        bool bHandled;
        State eAfter;
    };
    const Step steps[] = {
        {Event::RunFailed, false, State::Ready},     {Event::Troubleshoot, false, State::Ready},
        {Event::Start, true, State::Testing},        {Event::Start, false, State::Testing},
        {Event::Quit, false, State::Testing},        {Event::Troubleshoot, false, State::Testing},
        {Event::RunFailed, true, State::Problem},    {Event::RunPassed, false, State::Problem},
        {Event::Troubleshoot, true, State::Problem}, {Event::Start, true, State::Testing},
        {Event::RunPassed, true, State::Done},       {Event::Troubleshoot, false, State::Done},
        {Event::Start, true, State::Testing},
    };
    int i = 0;
    for (const Step &rStep : steps) {
        EXPECT_EQ(pDialog->handle(rStep.eEvent), rStep.bHandled) << "step " << i;
        EXPECT_EQ(pDialog->state(), rStep.eAfter) << "step " << i;
        ++i;
    }
    // Quit closes from the states that allow it: the dialog asks to be destroyed.
    pDialog->handle(Event::RunPassed);
    // The last row leaves Testing, so RunPassed moves to Done first. From there Quit is handled
    // and the dialog asks once to be destroyed.
    EXPECT_TRUE(pDialog->handle(Event::Quit));
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy").size(), 1u);
}

TEST_F(DiagDialogTest, AFatalFailureAtTheIspOffersTroubleshooting)
{
    // At HD the short list m_pTestList0 is the one filled below.
    m_Ngui.set("Gui.UserLevel", "HD");
    auto pDialog = makeDialog();
    pDialog->show();
    pDialog->handle(Event::Start);
    // The GUI stays locked from Start until the report has been written.
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "TRUE");
    runFatalAtIsp(*pDialog);
    // Host and modem passed, the fatal ISP test failed, and the internet stage was never reached,
    // so it stays grey.
    EXPECT_EQ(pictures(*pDialog), (QStringList{"computerOk.png", "deviceOk.png", "ispErr.png", "internetGrey.png"}));
    EXPECT_EQ(pDialog->errorId(), "E3");
    auto *pList = child<QTreeWidget>(*pDialog, "m_pTestList0");
    // One row per started test; column 1 holds "OK" for a pass and the error id for a failure.
    ASSERT_EQ(pList->topLevelItemCount(), 3);
    EXPECT_EQ(pList->topLevelItem(0)->text(1), "OK");
    EXPECT_EQ(pList->topLevelItem(2)->text(1), "E3");
    // The report is asked for; the window waits for it, still locked.
    EXPECT_EQ(m_Ngui.writesTo("Gui.Log.FileName"), std::vector<QString>{"report.xml"});
    EXPECT_EQ(pDialog->state(), State::Testing);
    screenshot(*pDialog, "fatal_at_isp_running");
    reportWritten();
    // The report ends the run as Problem: the lock is released, the end button turns into
    // Troubleshoot, and the test button into Start Over.
    EXPECT_EQ(pDialog->state(), State::Problem);
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
    EXPECT_EQ(child<QPushButton>(*pDialog, "m_pEndButton")->text(), "&Troubleshoot");
    EXPECT_FALSE(child<QPushButton>(*pDialog, "m_pEndButton")->isHidden());
    EXPECT_EQ(child<QPushButton>(*pDialog, "m_pTestButton")->text(), "&Start Over");
    screenshot(*pDialog, "ending_problem");

    // Troubleshoot opens one troubleshooter; its close takes it away again.
    child<QPushButton>(*pDialog, "m_pEndButton")->click();
    QPointer<CTuvoTroubleshootDialog> pTroubleshoot = pDialog->troubleshooter();
    ASSERT_TRUE(pTroubleshoot);
    // A second click while a troubleshooter exists returns the same object rather than opening
    // another.
    child<QPushButton>(*pDialog, "m_pEndButton")->click();
    EXPECT_EQ(pDialog->troubleshooter(), pTroubleshoot.data());
    EXPECT_TRUE(kestrel_test::waitFor([&]() { return !pTroubleshoot->isRunning(); }));
    // On close the dialog drops its pointer at once, but the object is freed through deferred
    // deletion, hence the DeferredDelete flush before the QPointer reads null.
    emit pTroubleshoot->close();
    EXPECT_EQ(pDialog->troubleshooter(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pTroubleshoot.isNull());
    // Test Again from a new troubleshooter starts a new run.
    child<QPushButton>(*pDialog, "m_pEndButton")->click();
    ASSERT_TRUE(pDialog->troubleshooter());
    // The troubleshooter's test signal starts a new run and the dialog lets go of the
    // troubleshooter.
    emit pDialog->troubleshooter()->test();
    EXPECT_EQ(pDialog->state(), State::Testing);
    EXPECT_EQ(pDialog->troubleshooter(), nullptr);
}

// Runs at the default EU level, so the status text is shown and can be checked.
TEST_F(DiagDialogTest, ARunWhoseNonFatalTestsFailEndsAsPassed)
{
    auto pDialog = makeDialog();
    pDialog->show();
    pDialog->handle(Event::Start);
    runPassing(*pDialog);
    reportWritten();
    EXPECT_EQ(pDialog->state(), State::Done);
    EXPECT_EQ(pictures(*pDialog), (QStringList{"computerOk.png", "deviceOk.png", "ispOk.png", "internetOk.png"}));
    EXPECT_EQ(child<QLabel>(*pDialog, "m_pSelftestStatus")->text(), "Troubleshoot is finished sucessful.");
    // The progress bar shows the done count of the last result, 2, matching the announced count of
    // 2.
    EXPECT_EQ(child<QProgressBar>(*pDialog, "m_pSelftestProgressBar")->value(), 2);
    screenshot(*pDialog, "ending_done");
}

// Start events set the stage by location: HOST 0, MODEM 1, ISP 2, INTERNET 3. The loop index
// doubles as the test id.
TEST_F(DiagDialogTest, EveryStageIsShownWhileItIsTested)
{
    auto pDialog = makeDialog();
    pDialog->show();
    pDialog->handle(Event::Start);
    screenshot(*pDialog, "stage_preparing");
    const char *const locations[] = {"LOC_HOST", "LOC_MODEM", "LOC_ISP", "LOC_INTERNET"};
    for (int i = 0; i < 4; ++i) {
        send(*pDialog, new CTuvoSelftestStartEvent(QString::number(i), "Test", locations[i]));
        EXPECT_EQ(pDialog->stage(), i);
        screenshot(*pDialog, QStringLiteral("stage_%1").arg(i));
    }
    // A test at LOC_NONE keeps the stage.
    send(*pDialog, new CTuvoSelftestStartEvent("9", "Test", "LOC_NONE"));
    EXPECT_EQ(pDialog->stage(), 3);
}

// A FAILED logger value also ends the run as Problem and unlocks. A logger that never answers is
// covered by the timeout: the dialog reaches Done on its own, and waitFor allows 10 s for that.
TEST_F(DiagDialogTest, AFailedOrSilentLoggerStillEndsTheRun)
{
    auto pDialog = makeDialog();
    pDialog->handle(Event::Start);
    runFatalAtIsp(*pDialog);
    m_Ngui.set("Gui.Log.Logging", "FAILED");
    EXPECT_EQ(pDialog->state(), State::Problem);
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");

    // Set before makeDialog because the timeout is taken when the dialog is built, as logWaitMs
    // shows.
    m_Ngui.set("Settings.DiagLogTimeoutMs", "50");
    auto pSilent = makeDialog();
    EXPECT_EQ(pSilent->logWaitMs(), 50);
    pSilent->handle(Event::Start);
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "TRUE");
    runPassing(*pSilent);
    EXPECT_TRUE(kestrel_test::waitFor([&]() { return pSilent->state() == State::Done; }, 10000));
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
}

// Arg.o naming Diagnostics together with Arg.s marks a standalone self-test. showFromHolder starts
// a run at once, and Ngui.Exit is written only after the report, not when the run ends.
TEST_F(DiagDialogTest, StandaloneSelftestRunsAtOnceAndEndsTheToolAfterTheReport)
{
    m_Ngui.set("Arg.o", "Diagnostics");
    m_Ngui.set("Arg.s", "");
    auto pDialog = makeDialog();
    EXPECT_TRUE(pDialog->isStandaloneSelftest());
    pDialog->showFromHolder();
    EXPECT_EQ(pDialog->state(), State::Testing);
    runFatalAtIsp(*pDialog);
    EXPECT_TRUE(m_Ngui.writesTo("Ngui.Exit").empty());
    reportWritten();
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Exit"), std::vector<QString>{"diagnostics standalone quit"});
}

// Arg.open naming Diagnostics marks a standalone window, not a self-test. The dialog holds one
// reference on Gui.SetFocus, waits in Ready when shown, and ends the tool when closed.
TEST_F(DiagDialogTest, StandaloneWindowFollowsSetFocusAndEndsTheToolOnClose)
{
    m_Ngui.set("Arg.open", "Diagnostics");
    auto pDialog = makeDialog();
    EXPECT_TRUE(pDialog->isStandaloneWindow());
    EXPECT_FALSE(pDialog->isStandaloneSelftest());
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.SetFocus"), 1);
    pDialog->showFromHolder();
    EXPECT_EQ(pDialog->state(), State::Ready);
    pDialog->close();
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Exit"), std::vector<QString>{"diagnostics standalone quit"});
}

TEST_F(DiagDialogTest, F1AsksForTheHelpTopicAndEscapeIsSwallowed)
{
    auto pDialog = makeDialog();
    pDialog->show();
    // F1 asks for the dialog's help topic, and Escape is consumed, so the dialog stays open.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(pDialog.get(), &f1);
    EXPECT_EQ(m_Ngui.writesTo("Gui.Help.DisplayContext"),
              std::vector<QString>{"<help><topic>diagndlg</topic></help>"});
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(pDialog.get(), &escape);
    EXPECT_TRUE(pDialog->isVisible());
}

TEST_F(DiagDialogTest, TheModuleKeepsOneWindow)
{
    // DIAG_MODULE is the built module's path. The two entry points are resolved by name and must
    // both exist.
    QLibrary module(DIAG_MODULE);
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    auto getInstance = reinterpret_cast<TuvoGetGuiInstanceFn>(module.resolve("getGuiInstance"));
    auto destroyInstance = reinterpret_cast<TuvoDestroyGuiInstanceFn>(module.resolve("destroyGuiInstance"));
    ASSERT_TRUE(getInstance && destroyInstance);
    CTuvoGuiItfc *pItfc = getInstance();
    pItfc->setNgui(&m_Ngui);
    // Only the "Diagnostics" kind is created, and only while no window exists. Once the window is
    // destroyed its user-level watch is gone and a new window may be made.
    EXPECT_FALSE(pItfc->createWidget("1", "Other", ""));
    EXPECT_TRUE(pItfc->createWidget("2", "Diagnostics", ""));
    EXPECT_FALSE(pItfc->createWidget("3", "Diagnostics", ""));
    EXPECT_TRUE(pItfc->destroyWidget("2"));
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.UserLevel"), 0);
    EXPECT_TRUE(pItfc->createWidget("3", "Diagnostics", ""));
    // The instance is destroyed before unload, since its code lives in the library.
    destroyInstance();
    module.unload();
}

} // namespace

namespace {

// The window with its real runner, against a collector stand-in: the run
// passes, the result is published and the report asked for.
TEST(DiagDialogRun, TheRealRunnerDrivesTheWindow)
{
    // Built without makeDialog, so Start launches the real runner, which reads the definition
    // through the proxy. The one LOC_HOST test compares Dc.X.Status to Up, and every
    // non-definition read answers Status Up, so it passes. The 20 s wait allows for the runner's
    // stage pauses on the real clock.
    FakeNgui ngui;
    gui_test::FakeDcProxy proxy;
    ngui.setClient(&proxy);
    ngui.set("Arg.AAA", "tuvo_aaa_en.xml");
    ngui.set("Arg.LOG", "report.xml");
    ngui.set("Gui.Device.Active", "SN1");
    ngui.set("Gui.Device.SN1.Type", "KR240");
    proxy.setGet([](const QString &rsName) {
        if (rsName == QLatin1String("Dc.HostDevice.AAA.Definition.Tree"))
            return gui_test::answer(
                "Tree", "<selftest><selftestVersion>1</selftestVersion><selftestLanguage>en</selftestLanguage>"
                        "<selftestAuthor>k</selftestAuthor><testList><test><testID>1</testID><locationID>LOC_HOST"
                        "</locationID><expectedResult><assignment>ret: %{Dc.X.Status} == Up</assignment>"
                        "</expectedResult></test></testList></selftest>");
        return gui_test::answer("Status", "Up");
    });
    CTuvoDiagDialog dialog("5", &ngui);
    dialog.handle(Event::Start);
    ASSERT_TRUE(kestrel_test::waitFor([&]() { return !ngui.writesTo("Gui.Log.FileName").empty(); }, 20000));
    // The result is the device header taken from Gui.Device.Active and its Type, followed by one
    // record per test.
    EXPECT_EQ(ngui.value("Gui.Log.SelftestResult"),
              "<tested_device><serial>SN1</serial><type>KR240</type></tested_device>\n"
              "<test><testID>1</testID><Status>Passed</Status></test>\n");
    // The logger pair then ends the passed run as Done.
    ngui.set("Gui.Log.Logging", "TRUE");
    ngui.set("Gui.Log.Logging", "FALSE");
    EXPECT_EQ(dialog.state(), State::Done);
}

} // namespace
