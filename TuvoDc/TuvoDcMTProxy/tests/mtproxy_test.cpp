// The client proxy against the real core library `tuvodc`.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <QThread>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcMTProxy/tuvodcmtproxy.h"
#include "tests/support/temp_root.h"

using D = CTuvoDcXMLInterfaceDefinitions;

namespace {

// Keeps each reported error text in order, so a test can compare the whole list and see that a
// failed load is reported exactly once.
class RecordingSink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &rsError) override { m_Errors << rsError; }
    QStringList m_Errors;
};

// The library folder and the request bound live in state shared by every proxy of the process, so
// TearDown puts back the program's own folder (empty) and the 30000 ms default; otherwise one
// test's settings would reach the next.
class MTProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CTuvoDcMTProxy::setLibraryFolder(kestrel_test::binDir());
        CTuvoDcMTProxy::setRequestTimeoutMs(10000);
    }
    void TearDown() override
    {
        CTuvoDcMTProxy::setLibraryFolder(QString());
        CTuvoDcMTProxy::setRequestTimeoutMs(30000);
    }

    // Runs fn on a thread of its own while this (the GUI) thread serves events.
    template <typename Fn>
    void onWorker(Fn fn)
    {
        // The worker's request is posted as an event to this thread, so this thread must keep
        // serving events until the worker is done; the final wait() only joins a thread that has
        // already finished.
        std::unique_ptr<QThread> pThread(QThread::create(fn));
        pThread->start();
        ASSERT_TRUE(kestrel_test::waitFor([&] { return pThread->isFinished(); }, 20000));
        pThread->wait();
    }

    RecordingSink m_Sink;
};

TEST_F(MTProxyTest, ConcurrentCallersEachGetTheirOwnAnswer)
{
    CTuvoDcMTProxy proxy(&m_Sink);
    ASSERT_TRUE(CTuvoDcMTProxy::hasCore());
    // The core has no host collector here: it says so once.
    EXPECT_EQ(m_Sink.m_Errors, QStringList{"Unable to load library: tuvodchost"});
    QStringList first, second;
    // Both workers use one proxy: request() takes a process-wide mutex, so calls run one at a
    // time, and each call gets a fresh id that lets only its own answer through.
    std::unique_ptr<QThread> pA(QThread::create([&] {
        for (int i = 0; i < 20; ++i)
            first << proxy.getDataElement("Dc.tuvodchost");
    }));
    std::unique_ptr<QThread> pB(QThread::create([&] {
        for (int i = 0; i < 20; ++i) {
            QString sAnswer;
            proxy.request("<GetDataElement><broken", sAnswer);
            second << sAnswer;
        }
    }));
    pA->start();
    pB->start();
    // While the two workers ask, this thread must serve events. Otherwise no request event is
    // handled and every call waits out its 10 s bound.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return pA->isFinished() && pB->isFinished(); }, 20000));
    pA->wait();
    pB->wait();
    ASSERT_EQ(first.count(), 20);
    ASSERT_EQ(second.count(), 20);
    // getDataElement drops the "Dc." prefix and asks at all levels. With no host collector loaded,
    // tuvodchost has no children, so its answer is just its ID.
    for (const QString &rs : first)
        EXPECT_EQ(rs, "<GetDataElementResponse><DataNode><DataElementID>tuvodchost</DataElementID>"
                      "</DataNode></GetDataElementResponse>");
    for (const QString &rs : second)
        EXPECT_EQ(rs, D::s_sFaultClient);
}

TEST_F(MTProxyTest, NamesAndValuesReachTheCoreAsOneText)
{
    CTuvoDcMTProxy proxy(&m_Sink);
    QString sAnswer;
    // The client fault shows that the closing tag and "<x>" reach the core as part of the name
    // text, not as markup.
    onWorker([&] { sAnswer = proxy.getDataElement("Dc.tuvodchost</DataElementID><x>"); });
    // Escaped, the name is just an element that does not exist.
    EXPECT_EQ(sAnswer, D::s_sFaultClient);
    // No answer comes back to check; this only shows that a value holding <, & and quotes neither
    // hangs nor breaks the worker's call.
    onWorker([&] { proxy.setDataElement("Dc.tuvodchost", "a < b & \"c\""); });
}

// The count of live proxies controls loading: only the destructor that brings it to zero unloads
// the library and clears pDc.
TEST_F(MTProxyTest, TheLastProxyUnloadsTheCoreAndTheNextLoadsItAgain)
{
    {
        CTuvoDcMTProxy first(&m_Sink);
        {
            CTuvoDcMTProxy second(&m_Sink);
            EXPECT_TRUE(CTuvoDcMTProxy::hasCore());
        }
        EXPECT_TRUE(CTuvoDcMTProxy::hasCore());
    }
    EXPECT_FALSE(CTuvoDcMTProxy::hasCore());
    // The last destructor also clears the failed flag, so this proxy tries a fresh load.
    CTuvoDcMTProxy again(&m_Sink);
    EXPECT_TRUE(CTuvoDcMTProxy::hasCore());
    QString sAnswer;
    onWorker([&] { sAnswer = again.getDataElement("Dc.tuvodchost"); });
    EXPECT_TRUE(sAnswer.startsWith("<GetDataElementResponse>"));
}

TEST_F(MTProxyTest, AMissingCoreIsReportedAndEveryRequestFails)
{
    QTemporaryDir empty;
    CTuvoDcMTProxy::setLibraryFolder(empty.path());
    CTuvoDcMTProxy proxy(&m_Sink);
    EXPECT_FALSE(CTuvoDcMTProxy::hasCore());
    EXPECT_EQ(m_Sink.m_Errors, QStringList{"Unable to load library: tuvodc"});
    QString sAnswer;
    bool bAnswered = true;
    // With no core, event() has the proxy deliver the Server fault itself, so the call counts as
    // answered.
    onWorker([&] { bAnswered = proxy.request(D::MakeGetDataElementRequest(""), sAnswer); });
    EXPECT_TRUE(bAnswered); // answered by the proxy itself
    EXPECT_EQ(sAnswer, D::s_sFaultServer);
}

TEST_F(MTProxyTest, EveryWaitIsBounded)
{
    CTuvoDcMTProxy proxy(&m_Sink);
    // From the GUI thread itself: served by a local event loop, no deadlock.
    QString sAnswer;
    EXPECT_TRUE(proxy.request(D::MakeGetDataElementRequest("tuvodchost"), sAnswer));
    EXPECT_TRUE(sAnswer.startsWith("<GetDataElementResponse>"));

    // A GUI thread that serves no events: the worker gives up after the bound.
    CTuvoDcMTProxy::setRequestTimeoutMs(300);
    bool bAnswered = true;
    // This thread blocks in wait() and serves no events, so the posted request is never sent and
    // the worker's 300 ms tryAcquire runs out.
    std::unique_ptr<QThread> pThread(QThread::create([&] { bAnswered = proxy.request(D::MakeGetDataElementRequest(""), sAnswer); }));
    pThread->start();
    ASSERT_TRUE(pThread->wait(5000));
    EXPECT_FALSE(bAnswered);
    EXPECT_EQ(sAnswer, D::s_sFaultServer);
    // The late request and its answer go nowhere; the next one is answered right.
    CTuvoDcMTProxy::setRequestTimeoutMs(10000);
    // The stale event and this call's event are both handled here. The first one sends the current
    // id, and the second finds that id already sent and does nothing.
    onWorker([&] { sAnswer = proxy.getDataElement("Dc.tuvodchost"); });
    EXPECT_EQ(sAnswer, "<GetDataElementResponse><DataNode><DataElementID>tuvodchost</DataElementID>"
                       "</DataNode></GetDataElementResponse>");
}

TEST_F(MTProxyTest, AnAnswerJustAsTheWaitRunsOutLeavesNothingForTheNextRequest)
{
    // The first answer takes long to wake its caller, whose wait runs out
    // meanwhile.
    class SlowToWake : public CTuvoDcMTProxy
    {
    public:
        using CTuvoDcMTProxy::CTuvoDcMTProxy;
        // The first answer sleeps 600 ms inside Deliver, holding the state mutex. The worker's 300
        // ms wait runs out, and its relock blocks until the answer is stored and the semaphore
        // released. It then finds the answer and takes the left-over release, which would
        // otherwise free the next call at once.
        void HandleRequestFinished(const QString &rsResponse) override
        {
            if (m_bSlow.exchange(false))
                QThread::msleep(600);
            CTuvoDcMTProxy::HandleRequestFinished(rsResponse);
        }
        std::atomic<bool> m_bSlow{true};
    };
    SlowToWake proxy(&m_Sink);
    CTuvoDcMTProxy::setRequestTimeoutMs(300);
    std::atomic<bool> bAsking{false};
    QString sAnswer;
    std::unique_ptr<QThread> pThread(QThread::create([&] {
        bAsking = true;
        proxy.request(D::MakeGetDataElementRequest("tuvodchost"), sAnswer);
    }));
    pThread->start();
    // Wait until the worker is asking, plus 50 ms so its event is posted, before this thread
    // starts serving events.
    while (!bAsking)
        QThread::msleep(1);
    QThread::msleep(50);
    while (!pThread->isFinished())
        QCoreApplication::processEvents();
    pThread->wait();

    CTuvoDcMTProxy::setRequestTimeoutMs(10000);
    // If a release were left over, this call would wake at once and get the Server fault instead
    // of its own answer.
    onWorker([&] { sAnswer = proxy.getDataElement("Dc.tuvodchost"); });
    EXPECT_EQ(sAnswer, "<GetDataElementResponse><DataNode><DataElementID>tuvodchost</DataElementID>"
                       "</DataNode></GetDataElementResponse>");
}

TEST_F(MTProxyTest, AbortReleasesAWaitingCaller)
{
    CTuvoDcMTProxy proxy(&m_Sink);
    QString sAnswer;
    bool bAnswered = true;
    std::unique_ptr<QThread> pThread(QThread::create([&] { bAnswered = proxy.request(D::MakeGetDataElementRequest(""), sAnswer); }));
    pThread->start();
    QThread::msleep(100); // the request waits: this thread serves no events
    // The waiting call gets the Server fault as its answer and is released, but request() returns
    // false because the proxy is now aborted.
    proxy.abortRequests();
    ASSERT_TRUE(pThread->wait(5000));
    EXPECT_FALSE(bAnswered);
    EXPECT_EQ(sAnswer, D::s_sFaultServer);
    // event() finds no id waiting and sends nothing to the core.
    QCoreApplication::processEvents(); // the stale request event finds nobody waiting
}

} // namespace
