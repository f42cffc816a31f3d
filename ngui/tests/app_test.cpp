// The program as it runs: the real `tuvo` with the real core `tuvodc`, GUI
// manager and tray modules, a stand-in host collector for the data, driven
// through the test driver on standard input.
#include <gtest/gtest.h>

#include <QThread>

#include "ngui/tests/tuvo_process.h"

using ngui_test::TuvoFolder;
using ngui_test::TuvoProcess;

namespace {

class TuvoAppTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Folder.ok()); }

    // Ends the run through its exit element and expects a clean end.
    static void exitCleanly(TuvoProcess &rTuvo)
    {
        rTuvo.send("exit");
        EXPECT_FALSE(rTuvo.waitFor("^STOPPED$").isEmpty());
        ASSERT_TRUE(rTuvo.waitForExit());
        EXPECT_EQ(rTuvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(rTuvo.exitCode(), 0);
        const QString sErrors = rTuvo.errorOutput();
        EXPECT_FALSE(sErrors.contains("ASSERT")) << sErrors.toStdString();
        EXPECT_FALSE(sErrors.contains("runtime error")) << sErrors.toStdString();
    }

    TuvoFolder m_Folder;
};

TEST_F(TuvoAppTest, StartsPollsTheDataCollectorAndSignalsOnlyChanges)
{
    TuvoProcess tuvo(m_Folder);
    ASSERT_TRUE(tuvo.start({"-b"}));
    const QString sStarted = tuvo.waitFor("^STARTED ");
    ASSERT_FALSE(sStarted.isEmpty()) << tuvo.errorOutput().toStdString();
    EXPECT_TRUE(sStarted.contains(" b= lang=en")) << sStarted.toStdString();

    tuvo.send("sub Dc.HostDevice.Static");
    tuvo.send("sub Dc.HostDevice.Writable");
    EXPECT_EQ(tuvo.waitFor("^VALUE Dc.HostDevice.Static "),
              "VALUE Dc.HostDevice.Static <GetDataElementResponse><Parameter><DataElementID>Static</DataElementID>"
              "<DataValue>fixed</DataValue></Parameter></GetDataElementResponse>");
    // Several more polls bring the same answers: no further signals.
    QThread::msleep(3500);
    tuvo.send("get Ngui.Gui.Poll");
    EXPECT_EQ(tuvo.waitFor("^GET Ngui.Gui.Poll"), "GET Ngui.Gui.Poll 1000");
    EXPECT_EQ(tuvo.count("^VALUE Dc.HostDevice.Static "), 1);
    EXPECT_EQ(tuvo.count("^VALUE Dc.HostDevice.Writable .*initial"), 1);

    // A write goes to the data collector; the next poll brings it back, once.
    tuvo.send("set Dc.HostDevice.Writable new & <value>");
    EXPECT_FALSE(tuvo.waitFor("^VALUE Dc.HostDevice.Writable .*new &amp; &lt;value&gt;", 5000).isEmpty());
    QThread::msleep(2500);
    tuvo.send("get Ngui.Gui.Poll");
    tuvo.waitFor("^GET Ngui.Gui.Poll");
    EXPECT_EQ(tuvo.count("^VALUE Dc.HostDevice.Writable "), 2);
    EXPECT_EQ(tuvo.count("^VALUE Dc.HostDevice.Static "), 1);

    exitCleanly(tuvo);
}

TEST_F(TuvoAppTest, ASecondInstanceWakesTheFirstAndExitsWith183)
{
    TuvoProcess first(m_Folder);
    ASSERT_TRUE(first.start());
    ASSERT_FALSE(first.waitFor("^STARTED ").isEmpty()) << first.errorOutput().toStdString();

    TuvoProcess second(m_Folder);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.exitCode(), 183);
    EXPECT_EQ(second.count("^STARTED"), 0);
    EXPECT_EQ(first.waitFor("^FOCUS "), "FOCUS Gui.SetFocus Received external focus event");

    exitCleanly(first);
    // Once the first has ended, a new start is the one instance again.
    TuvoProcess third(m_Folder);
    ASSERT_TRUE(third.start());
    EXPECT_FALSE(third.waitFor("^STARTED ").isEmpty());
    exitCleanly(third);
}

TEST_F(TuvoAppTest, ARestartStartsANewRunInTheForeground)
{
    TuvoProcess tuvo(m_Folder);
    ASSERT_TRUE(tuvo.start({"-b", "-background"}));
    ASSERT_TRUE(tuvo.waitFor("^STARTED ").contains(" b= "));
    tuvo.send("sub Dc.HostDevice.Static");
    ASSERT_FALSE(tuvo.waitFor("^VALUE Dc.HostDevice.Static ").isEmpty());

    tuvo.send("restart");
    EXPECT_FALSE(tuvo.waitFor("^STOPPED$").isEmpty());
    const QString sStarted = tuvo.waitFor("^STARTED ");
    EXPECT_TRUE(sStarted.contains(" b=<unknown/> ")) << sStarted.toStdString();
    tuvo.send("get Arg.background");
    EXPECT_EQ(tuvo.waitFor("^GET Arg.background"), "GET Arg.background <unknown/>");
    // The new run has its own worker and data collector.
    tuvo.send("sub Dc.HostDevice.Static");
    EXPECT_FALSE(tuvo.waitFor("^VALUE Dc.HostDevice.Static .*fixed").isEmpty());

    exitCleanly(tuvo);
}

TEST_F(TuvoAppTest, ExitsCleanlyWithARequestInFlight)
{
    TuvoProcess tuvo(m_Folder);
    ASSERT_TRUE(tuvo.start());
    ASSERT_FALSE(tuvo.waitFor("^STARTED ").isEmpty());
    // The slow package answers 1.5 s after each poll asks.
    tuvo.send("sub Dc.HostDevice.Slow");
    ASSERT_FALSE(tuvo.waitFor("^SUBSCRIBED ").isEmpty());
    QThread::msleep(1300);
    exitCleanly(tuvo);
}

TEST_F(TuvoAppTest, WidgetsAreCreatedAndDestroyedInTheirModule)
{
    TuvoProcess tuvo(m_Folder);
    ASSERT_TRUE(tuvo.start());
    ASSERT_FALSE(tuvo.waitFor("^STARTED ").isEmpty());

    tuvo.send("map Probe Status 500 tuvotestgui");
    tuvo.send("create Probe one\ttwo");
    const QString sSink = tuvo.waitFor("^SINK ");
    const QString sId = sSink.mid(5);
    EXPECT_NE(sId.toInt(), 0) << sSink.toStdString();
    EXPECT_EQ(tuvo.count("^CREATED " + sId + " Probe one\ttwo$"), 1);
    tuvo.send("get Ngui.Gui.Poll");
    EXPECT_EQ(tuvo.waitFor("^GET Ngui.Gui.Poll"), "GET Ngui.Gui.Poll 500");

    // A name that no map request named is never loaded as a library.
    tuvo.send("create libc");
    EXPECT_EQ(tuvo.waitFor("^SINK "), "SINK NoDll");

    tuvo.send("destroy " + sId);
    EXPECT_EQ(tuvo.waitFor("^DESTROYED "), "DESTROYED " + sId);
    tuvo.send("get Ngui.Gui.Poll");
    EXPECT_EQ(tuvo.waitFor("^GET Ngui.Gui.Poll"), "GET Ngui.Gui.Poll 1000");

    exitCleanly(tuvo);
}

TEST_F(TuvoAppTest, TheTestSwitchStartsTheTestDriver)
{
    const struct
    {
        QStringList arguments;
        const char *entry;
    } cases[] = {{{"-TEST"}, "TestDriverMain"}, {{"-TEST", "OtherEntry"}, "OtherEntry"}};
    for (const auto &c : cases) {
        TuvoProcess tuvo(m_Folder);
        ASSERT_TRUE(tuvo.start(c.arguments));
        EXPECT_EQ(tuvo.waitFor("^TESTDRIVER "), QString("TESTDRIVER started ") + c.entry);
        exitCleanly(tuvo);
        EXPECT_EQ(tuvo.count(QString("^TESTDRIVER aborted ") + c.entry), 1);
    }
}

} // namespace

namespace {

TEST_F(TuvoAppTest, AGuardThatCannotBeMadeIsReportedAndTheToolRunsWithoutIt)
{
    // The guard's run folder cannot be made: a file stands in its place.
    TuvoProcess tuvo(m_Folder);
    QFile runFile(m_Folder.root() + "/run");
    ASSERT_TRUE(runFile.open(QIODevice::WriteOnly));
    runFile.close();
    ASSERT_TRUE(tuvo.start({"-b"}));
    ASSERT_FALSE(tuvo.waitFor("^STARTED ").isEmpty()) << tuvo.errorOutput().toStdString();
    tuvo.send("exit");
    ASSERT_TRUE(tuvo.waitForExit());
    EXPECT_EQ(tuvo.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(tuvo.exitCode(), 0);
    EXPECT_NE(tuvo.exitCode(), 183);
    EXPECT_EQ(tuvo.errorOutput().count("runs without its single-instance guard"), 1);
}

} // namespace
