/*
 * Runs CTuvoSelftestThread against a FakeNgui, a FakeDcProxy and a FakeClock. Each test then
 * checks the events posted to a Receiver, the record written to Gui.Log.SelftestResult, and the
 * sleeps the thread asked for. run() installs a getter that returns the definition tree for its
 * own path and "Status Up" for every other read, charging 300 ms of fake time per read. It then
 * starts and joins the thread and delivers the posted events. Receiver turns each event into one
 * log line so whole runs compare as string lists, and definitions are built as XML from TestSpec
 * rows.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>

#include "gui/common/tests/fake_ngui.h"
#include "gui/diag/tuvoselftestthread.h"
#include "tests/support/temp_root.h"

using gui_test::FakeDcProxy;
using gui_test::FakeNgui;

namespace {

// Time moves only when the run sleeps or the collector answers.
class FakeClock : public CTuvoSelftestClock
{
public:
    // Guarded by the mutex because the worker thread calls nowMs and sleepMs while the proxy
    // getter calls advance.
    qint64 nowMs() override
    {
        QMutexLocker lock(&m_Mutex);
        return m_iNow;
    }
    // Records the request and moves time forward at once, so a run never really waits.
    void sleepMs(qint64 iMs) override
    {
        QMutexLocker lock(&m_Mutex);
        m_Sleeps.push_back(iMs);
        m_iNow += iMs;
    }
    void advance(qint64 iMs)
    {
        QMutexLocker lock(&m_Mutex);
        m_iNow += iMs;
    }
    std::vector<qint64> sleeps()
    {
        QMutexLocker lock(&m_Mutex);
        return m_Sleeps;
    }

private:
    QMutex m_Mutex;
    qint64 m_iNow = 0;
    std::vector<qint64> m_Sleeps;
};

class Receiver : public QObject
{
public:
    // Events are matched by their custom s_iType values; any other type goes to QObject::event so
    // Qt's own events keep working.
    bool event(QEvent *pEvent) override
    {
        switch (int(pEvent->type())) {
        case CTuvoSelftestCountEvent::s_iType:
            log << QStringLiteral("count %1").arg(static_cast<CTuvoSelftestCountEvent *>(pEvent)->count());
            return true;
        case CTuvoSelftestStartEvent::s_iType: {
            auto *p = static_cast<CTuvoSelftestStartEvent *>(pEvent);
            log << QStringLiteral("start %1|%2|%3").arg(p->testId(), p->description(), p->locationId());
            return true;
        }
        case CTuvoSelftestResultEvent::s_iType: {
            auto *p = static_cast<CTuvoSelftestResultEvent *>(pEvent);
            // Line format: passed or failed, fatal or "-", error id, location, then the done
            // count.
            log << QStringLiteral("result %1 %2 %3 %4 %5")
                       .arg(p->passed() ? "passed" : "failed", p->fatal() ? "fatal" : "-", p->errorId(), p->locationId())
                       .arg(p->done());
            return true;
        }
        case CTuvoSelftestSkipEvent::s_iType: {
            auto *p = static_cast<CTuvoSelftestSkipEvent *>(pEvent);
            log << QStringLiteral("skip %1|%2 %3").arg(p->testId(), p->description()).arg(p->done());
            return true;
        }
        case CTuvoSelftestEndEvent::s_iType: {
            auto *p = static_cast<CTuvoSelftestEndEvent *>(pEvent);
            log << QStringLiteral("end %1 %2").arg(p->stopped() ? "stopped" : "-", p->serial());
            return true;
        }
        default:
            return QObject::event(pEvent);
        }
    }
    QStringList log;
};

struct TestSpec
{
    QString sId;
    QString sLocation;
    QString sScript; // one assignment
    bool bFatal = false;
    bool bNavigation = false;
};

// toHtmlEscaped keeps the script's quotes, < and & intact as element text.
QString testXml(const TestSpec &rTest)
{
    // The identifier is the last child, as the runner matches children by name.
    return QStringLiteral("<test><description>d%1</description><locationID>%2</locationID>"
                          "<forNavigation>%3</forNavigation><fatal>%4</fatal><errorID>E%1</errorID>"
                          "<expectedResult><assignment>%5</assignment></expectedResult><testID>%1</testID></test>")
        .arg(rTest.sId, rTest.sLocation, rTest.bNavigation ? "TRUE" : "FALSE", rTest.bFatal ? "TRUE" : "FALSE",
             rTest.sScript.toHtmlEscaped());
}

QString definition(const std::vector<TestSpec> &rTests)
{
    // The version, language and author header is the same for every generated definition; only the
    // test list varies.
    QString s = QStringLiteral("<selftest><selftestVersion>1</selftestVersion><selftestLanguage>en</selftestLanguage>"
                               "<selftestAuthor>k</selftestAuthor><testList>");
    for (const TestSpec &rTest : rTests)
        s += testXml(rTest);
    return s + QStringLiteral("</testList></selftest>");
}

// The getter always answers Up for other reads, so s_sPass always passes and s_sFail always fails.
const QString s_sPass = QStringLiteral("ret: %{Dc.Dev.Link.Status} == Up");
const QString s_sFail = QStringLiteral("ret: %{Dc.Dev.Link.Status} == Down");
// Expected header built from Gui.Device.Active (SN1) and Gui.Device.SN1.Type, as set in the
// fixture.
const QString s_sDevice = QStringLiteral("<tested_device><serial>SN1</serial><type>KR240</type></tested_device>\n");

QString record(const QString &rsId, const QString &rsStatus, const QString &rsError = QString())
{
    // A null rsError leaves out the Error element; the passing and skipped records use that form.
    return QStringLiteral("<test><testID>") + rsId + QStringLiteral("</testID><Status>") + rsStatus +
           QStringLiteral("</Status>") +
           (rsError.isNull() ? QString() : QStringLiteral("<Error>") + rsError + QStringLiteral("</Error>")) +
           QStringLiteral("</test>\n");
}

// What every unreadable definition yields: a pseudo test 0 at LOC_HOST that fails fatally with
// error id 1, after which the run ends stopped.
const QString s_sUnreadable = s_sDevice + record(QStringLiteral("0"), QStringLiteral("Failed"), QStringLiteral("1"));
const QStringList s_lsUnreadableEvents = {QStringLiteral("start 0|Getting selftest description|LOC_HOST"),
                                          QStringLiteral("result failed fatal 1 LOC_HOST 0"),
                                          QStringLiteral("end stopped SN1")};

struct RunCase
{
    const char *pszName;
    QString sTree; // the collector's Tree value
    QStringList lsEvents;
    QString sResult;
};

class SelftestRun : public ::testing::Test
{
protected:
    // Arg.AAA is the definition file name the thread writes to Dc.HostDevice.AAA.Definition.File
    // before it reads the Tree.
    SelftestRun()
    {
        m_Ngui.setClient(&m_Proxy);
        m_Ngui.set(QStringLiteral("Arg.AAA"), QStringLiteral("tuvo_aaa_en.xml"));
        m_Ngui.set(QStringLiteral("Gui.Device.Active"), QStringLiteral("SN1"));
        m_Ngui.set(QStringLiteral("Gui.Device.SN1.Type"), QStringLiteral("KR240"));
    }

    // Runs to the end and delivers the events; a collector read costs 300 ms.
    QString run(const QString &rsTree)
    {
        auto pClock = std::make_unique<FakeClock>();
        // The clock moves into the thread, so m_pClock is only a borrowed pointer. It is valid
        // while the thread object lives, which is why the sleeps are copied inside the inner
        // scope.
        m_pClock = pClock.get();
        m_Proxy.setGet([this, rsTree](const QString &rsName) {
            if (rsName == QLatin1String("Dc.HostDevice.AAA.Definition.Tree"))
                return gui_test::answer(QStringLiteral("Tree"), rsTree);
            m_pClock->advance(300);
            return gui_test::answer(QStringLiteral("Status"), QStringLiteral("Up"));
        });
        {
            // The scope destroys the thread before its events are delivered and the result is
            // read.
            CTuvoSelftestThread thread(&m_Receiver, &m_Ngui, std::move(pClock));
            thread.start();
            EXPECT_TRUE(thread.wait(30000));
            m_Sleeps = m_pClock->sleeps();
        }
        // The worker posts its events; without an event loop they sit queued until
        // sendPostedEvents delivers them here, synchronously.
        QCoreApplication::sendPostedEvents(&m_Receiver);
        const auto writes = m_Ngui.writesTo(QStringLiteral("Gui.Log.SelftestResult"));
        // Only the last write counts; "(none)" marks a run that wrote no result.
        return writes.empty() ? QStringLiteral("(none)") : writes.back();
    }

    FakeNgui m_Ngui;
    FakeDcProxy m_Proxy;
    Receiver m_Receiver;
    FakeClock *m_pClock = nullptr;
    std::vector<qint64> m_Sleeps;
};

class SelftestRunTable : public SelftestRun, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(SelftestRunTable, PostsTheEventsAndWritesTheResult)
{
    const RunCase &rCase = GetParam();
    EXPECT_EQ(run(rCase.sTree), rCase.sResult);
    EXPECT_EQ(m_Receiver.log, rCase.lsEvents);
    // Across the whole run the only write is the definition file name.
    EXPECT_EQ(m_Proxy.setCalls(), QStringList{QStringLiteral("Dc.HostDevice.AAA.Definition.File=tuvo_aaa_en.xml")});
}

// FatalAtIsp: the non-fatal modem failure records E2 and the run goes on, but the fatal failure at
// 3 stops it, so 4 never starts. FailedNavigationSkipsItsSubTests: the failed navigation test 2
// makes 2.1 and 2.2 post skip events while done keeps counting. EndMarkerStopsTheRun: the script
// "end" reports a pass without raising done or writing a record, and test 3 never runs.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, SelftestRunTable,
    ::testing::Values(
        RunCase{"AllPass",
                definition({{"1", "LOC_HOST", s_sPass}, {"2", "LOC_MODEM", s_sPass}, {"3", "LOC_NONE", s_sPass}}),
                {"count 3", "start 1|d1|LOC_HOST", "result passed - E1 LOC_HOST 1", "start 2|d2|LOC_MODEM",
                 "result passed - E2 LOC_MODEM 2", "start 3|d3|LOC_NONE", "result passed - E3 LOC_NONE 3", "end - SN1"},
                s_sDevice + record("1", "Passed") + record("2", "Passed") + record("3", "Passed")},
        RunCase{"FatalAtIsp",
                definition({{"1", "LOC_HOST", s_sPass},
                            {"2", "LOC_MODEM", s_sFail},
                            {"3", "LOC_ISP", s_sFail, true},
                            {"4", "LOC_INTERNET", s_sPass}}),
                {"count 4", "start 1|d1|LOC_HOST", "result passed - E1 LOC_HOST 1", "start 2|d2|LOC_MODEM",
                 "result failed - E2 LOC_MODEM 2", "start 3|d3|LOC_ISP", "result failed fatal E3 LOC_ISP 3",
                 "end stopped SN1"},
                s_sDevice + record("1", "Passed") + record("2", "Failed", "E2") + record("3", "Failed", "E3")},
        RunCase{"FailedNavigationSkipsItsSubTests",
                definition({{"1", "LOC_HOST", s_sPass},
                            {"2", "LOC_MODEM", s_sFail, false, true},
                            {"2.1", "LOC_MODEM", s_sPass},
                            {"2.2", "LOC_MODEM", s_sPass},
                            {"3", "LOC_ISP", s_sPass}}),
                {"count 5", "start 1|d1|LOC_HOST", "result passed - E1 LOC_HOST 1", "start 2|d2|LOC_MODEM",
                 "result failed - E2 LOC_MODEM 2", "skip 2.1|d2.1 3", "skip 2.2|d2.2 4", "start 3|d3|LOC_ISP",
                 "result passed - E3 LOC_ISP 5", "end - SN1"},
                s_sDevice + record("1", "Passed") + record("2", "Failed") + record("2.1", "Skipped") +
                    record("2.2", "Skipped") + record("3", "Passed")},
        RunCase{"EndMarkerStopsTheRun",
                definition({{"1", "LOC_HOST", s_sPass}, {"9", "LOC_HOST", "end"}, {"3", "LOC_HOST", s_sPass}}),
                {"count 3", "start 1|d1|LOC_HOST", "result passed - E1 LOC_HOST 1", "start 9|d9|LOC_HOST",
                 "result passed - E9 LOC_HOST 1", "end - SN1"},
                s_sDevice + record("1", "Passed")},
        RunCase{"NotXml", QStringLiteral("<selftest><testList>"), s_lsUnreadableEvents, s_sUnreadable},
        RunCase{"UnknownTree", QStringLiteral("<unknown/>"), s_lsUnreadableEvents, s_sUnreadable},
        // Another root passed as an empty run before; now it is unreadable.
        RunCase{"WrongRoot", QStringLiteral("<report><testList/></report>"), s_lsUnreadableEvents, s_sUnreadable}),
    [](const ::testing::TestParamInfo<RunCase> &rInfo) { return std::string(rInfo.param.pszName); });

TEST_F(SelftestRun, EachStageLastsAtLeast2000Ms)
{
    // Two host tests then one modem test, each reading the collector once at 300 ms.
    run(definition({{"1", "LOC_HOST", s_sPass}, {"2", "LOC_HOST", s_sPass}, {"3", "LOC_MODEM", s_sPass}}));
    // 1 s first; the host stage took 600 ms of reads, so 1400 ms more; the
    // modem stage 300 ms, so 1700 ms at the end.
    EXPECT_EQ(m_Sleeps, (std::vector<qint64>{1000, 1400, 1700}));
}

TEST_F(SelftestRun, AFatalFailureWaitsOutItsStageOnce)
{
    // The first sleep is 1000 ms; one 300 ms read at the host stage leaves 1700 ms of its 2000,
    // and nothing follows.
    run(definition({{"1", "LOC_HOST", s_sFail, true}}));
    EXPECT_EQ(m_Sleeps, (std::vector<qint64>{1000, 1700}));
}

TEST_F(SelftestRun, TheUnreadableDefinitionWaitsTwoSeconds)
{
    // Reading the Tree costs no fake time, so the unreadable definition waits a full 2000 ms after
    // the first 1000.
    run(QStringLiteral("not xml"));
    EXPECT_EQ(m_Sleeps, (std::vector<qint64>{1000, 2000}));
}

TEST_F(SelftestRun, OnlyAFileOfThePluginFolderIsAskedFor)
{
    // Each of these names is refused before any collector write: the run reports the definition as
    // unreadable, whatever the Tree holds.
    for (const char *pszName : {"../etc/x.xml", "/tmp/x.xml", ".hidden", "a/b.xml", ""}) {
        m_Ngui.set(QStringLiteral("Arg.AAA"), QString::fromLatin1(pszName));
        m_Receiver.log.clear();
        EXPECT_EQ(run(definition({{"1", "LOC_HOST", s_sPass}})), s_sUnreadable) << pszName;
        EXPECT_EQ(m_Receiver.log, s_lsUnreadableEvents) << pszName;
    }
    // setCalls accumulates over all five runs, so an empty list shows that no name was ever sent.
    EXPECT_TRUE(m_Proxy.setCalls().isEmpty());
}

TEST_F(SelftestRun, NoActiveDeviceLeavesSerialAndTypeEmpty)
{
    // With "<unknown/>" as the active device, the header's serial and type are empty and the end
    // event carries no serial.
    m_Ngui.set(QStringLiteral("Gui.Device.Active"), QStringLiteral("<unknown/>"));
    EXPECT_EQ(run(definition({{"1", "LOC_HOST", s_sPass}})),
              QStringLiteral("<tested_device><serial></serial><type></type></tested_device>\n") +
                  record("1", "Passed"));
    EXPECT_EQ(m_Receiver.log.last(), QStringLiteral("end - "));
}

} // namespace

namespace {

// The sample definition as installed, against a router whose line is up or down.
TEST_F(SelftestRun, TheSampleDefinitionChecksHostLineAndConnection)
{
    // Reads the definition installed in the plugin folder next to the binaries. The getter answers
    // only the paths that definition reads and "<unknown/>" for everything else.
    QFile file(QDir(kestrel_test::binDir()).filePath("plugin/tuvo_aaa_en.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString sTree = QString::fromUtf8(file.readAll());
    for (const char *pszLink : {"Up", "Down"}) {
        const QString sLink = QString::fromLatin1(pszLink);
        m_Receiver.log.clear();
        auto pClock = std::make_unique<FakeClock>();
        m_Proxy.setGet([sTree, sLink](const QString &rsName) {
            const QString sLeaf = rsName.section('.', -1);
            if (rsName == "Dc.HostDevice.AAA.Definition.Tree")
                return gui_test::answer("Tree", sTree);
            if (rsName == "Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries")
                return gui_test::answer(sLeaf, "1");
            if (rsName == "Dc.HostDevice.Layer3InterfaceDevice.0.IPAddress.0.IPAddress")
                return gui_test::answer(sLeaf, "192.0.2.2");
            if (rsName == "Dc.KR240.SN1.WANDevice.WANCommonInterfaceConfig.PhysicalLinkStatus")
                return gui_test::answer(sLeaf, sLink);
            if (rsName == "Dc.KR240.SN1.Layer3Forwarding.DefaultConnectionService")
                return gui_test::answer(sLeaf, "WANDevice.1.WANConnectionDevice.1.WANPPPConnection.1");
            return QStringLiteral("<unknown/>");
        });
        {
            CTuvoSelftestThread thread(&m_Receiver, &m_Ngui, std::move(pClock));
            thread.start();
            ASSERT_TRUE(thread.wait(30000));
        }
        QCoreApplication::sendPostedEvents(&m_Receiver);
        // With the line up the run ends without stopping. With it down, the third result is the
        // modem test failing fatally with the sample's error id, and the run ends stopped.
        if (sLink == "Up")
            EXPECT_EQ(m_Receiver.log.last(), "end - SN1") << m_Receiver.log.join('\n').toStdString();
        else
            EXPECT_EQ(m_Receiver.log.mid(m_Receiver.log.size() - 2),
                      (QStringList{"result failed fatal 12 LOC_MODEM 3", "end stopped SN1"}))
                << m_Receiver.log.join('\n').toStdString();
    }
}

} // namespace
