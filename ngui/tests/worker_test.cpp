// The request queue and the worker thread, with an accessor that counts.
#include <QAtomicInt>

#include "ngui/tests/ngui_fixture.h"
#include "ngui/tuvonguiworker.h"

namespace {

// Shared by every CountingAccessor and zeroed in SetUp, so each test reads only its own calls;
// atomic because the accessors are called from the worker thread while the test reads.
QAtomicInt s_iGets;
QAtomicInt s_iSets;
// Up in the constructor and down in the destructor, so a test can tell whether each accessor
// handed to the queue was deleted.
QAtomicInt s_iAlive;

class CountingAccessor : public CTuvoNguiDcAccessor
{
public:
    CountingAccessor() : CTuvoNguiDcAccessor({}) { s_iAlive.ref(); }
    ~CountingAccessor() override { s_iAlive.deref(); }
    QString getDataElement(const QString &rsName) override
    {
        s_iGets.ref();
        // The answer carries the name, so "Dc.A=answer for A" shows which subscription was read.
        return "answer for " + rsName;
    }
    void setDataElement(const QString &, const QString &) override { s_iSets.ref(); }
};

class Receiver : public QObject
{
public:
    void customEvent(QEvent *pEvent) override
    {
        // Each value event is kept as "name=value" in arrival order, the done event sets the flag,
        // and any other event is ignored.
        if (pEvent->type() == QEvent::Type(CTuvoNguiValueEvent::s_iType))
            m_Values << static_cast<CTuvoNguiValueEvent *>(pEvent)->m_sName + "=" +
                            static_cast<CTuvoNguiValueEvent *>(pEvent)->m_sValue;
        else if (pEvent->type() == QEvent::Type(CTuvoNguiWorkerDoneEvent::s_iType))
            m_bDone = true;
    }
    QStringList m_Values;
    bool m_bDone = false;
};

class WorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_iGets = 0;
        s_iSets = 0;
        s_iAlive = 0;
    }
    // Every request gets the "Dc." prefix; the accessor passes to the queue, and s_iAlive shows
    // who deletes it.
    void post(int iType, const QString &rsName = {}, const QString &rsValue = {}, CTuvoNguiDcAccessor *p = nullptr)
    {
        m_pQueue->post(iType, "Dc.", rsName, rsValue, p);
    }
    // ASSERT in a helper returns only from the helper. The thread may end before its done event is
    // delivered, so both are waited for.
    void finish()
    {
        post(CTuvoNguiRequest::Stop);
        ASSERT_TRUE(m_pWorker->wait(5000));
        ASSERT_TRUE(kestrel_test::waitFor([this] { return m_Receiver.m_bDone; }));
    }

    // Declared first so it is destroyed last: the worker keeps a pointer to it and a reference to
    // the queue, and members go in reverse order.
    Receiver m_Receiver;
    std::unique_ptr<CTuvoNguiRequestQueue> m_pQueue = std::make_unique<CTuvoNguiRequestQueue>();
    std::unique_ptr<CTuvoNguiWorker> m_pWorker = std::make_unique<CTuvoNguiWorker>(*m_pQueue, &m_Receiver);
};

TEST_F(WorkerTest, PollsInARowGiveOneCycleInSubscriptionOrder)
{
    // Everything is queued before the thread starts; three polls in a row give one cycle, two
    // reads, in subscription order A then B.
    post(CTuvoNguiRequest::Subscribe, "A", {}, new CountingAccessor);
    post(CTuvoNguiRequest::Subscribe, "B", {}, new CountingAccessor);
    for (int i = 0; i < 3; ++i)
        post(CTuvoNguiRequest::Poll);
    m_pWorker->start();
    ASSERT_TRUE(kestrel_test::waitFor([this] { return m_Receiver.m_Values.count() == 2; }));
    finish();
    EXPECT_EQ(m_Receiver.m_Values, (QStringList{"Dc.A=answer for A", "Dc.B=answer for B"}));
    EXPECT_EQ(s_iGets.loadRelaxed(), 2);
}

TEST_F(WorkerTest, SetsUnsubscribesAndRequestsOfNoKind)
{
    post(CTuvoNguiRequest::Subscribe, "A", {}, new CountingAccessor);
    post(CTuvoNguiRequest::Set, "A", "v", new CountingAccessor);
    post(CTuvoNguiRequest::Set, "A", "v", nullptr); // no data source: dropped
    post(CTuvoNguiRequest::Unsubscribe, "NotThere");
    m_pQueue->post(0, "Dc.", "X", "", new CountingAccessor); // no such request: its accessor goes
    // Type 9 is no request kind either, so its accessor goes too.
    m_pQueue->post(9, "Dc.", "X", "", new CountingAccessor);
    m_pWorker->start();
    finish();
    // Only the Set that carries an accessor reaches setDataElement; unsubscribing an unknown name
    // leaves A's subscription.
    EXPECT_EQ(s_iSets.loadRelaxed(), 1);
    EXPECT_EQ(m_pWorker->subscriptionCount(), 1);
    EXPECT_EQ(s_iAlive.loadRelaxed(), 1); // the subscription's
    // Deleting the worker frees the subscription's accessor.
    m_pWorker.reset();
    EXPECT_EQ(s_iAlive.loadRelaxed(), 0);
}

TEST_F(WorkerTest, RequestsAfterAStopStayQueuedAndGoWithTheQueue)
{
    // The worker ends at this Stop, so the Subscribe and Poll stay queued, and deleting the queue
    // frees their accessor.
    post(CTuvoNguiRequest::Stop);
    post(CTuvoNguiRequest::Subscribe, "A", {}, new CountingAccessor);
    post(CTuvoNguiRequest::Poll);
    m_pWorker->start();
    ASSERT_TRUE(m_pWorker->wait(5000));
    EXPECT_TRUE(kestrel_test::waitFor([this] { return m_Receiver.m_bDone; }));
    EXPECT_EQ(s_iGets.loadRelaxed(), 0);
    EXPECT_FALSE(m_pQueue->isEmpty());
    m_pWorker.reset();
    m_pQueue.reset();
    EXPECT_EQ(s_iAlive.loadRelaxed(), 0);
}

TEST_F(WorkerTest, ARunningWorkerIsStoppedBeforeItIsDeleted)
{
    // The Subscribe may or may not be taken before the reset; either way the accessor must be gone
    // afterwards.
    m_pWorker->start();
    post(CTuvoNguiRequest::Subscribe, "A", {}, new CountingAccessor);
    m_pWorker.reset(); // must not tear down a running thread
    EXPECT_EQ(s_iAlive.loadRelaxed(), 0);
}

TEST(PollTimerTest, TheDelayFollowsDecimalTextOnly)
{
    CTuvoNguiRequestQueue queue;
    // The timer reaches the queue through a function. It starts at 1000; "500" is taken, "soon"
    // keeps 500; a tick posts a Poll with prefix "None.", which the caller deletes after take().
    CTuvoNguiPollTimer timer([&queue] { return &queue; });
    EXPECT_EQ(timer.interval(), 1000);
    timer.setPollDelay(QString("500"));
    EXPECT_EQ(timer.interval(), 500);
    timer.setPollDelay(QString("soon"));
    EXPECT_EQ(timer.interval(), 500);
    timer.pollTick();
    CTuvoNguiRequest *pRequest = queue.take();
    ASSERT_NE(pRequest, nullptr);
    EXPECT_EQ(pRequest->type(), CTuvoNguiRequest::Poll);
    EXPECT_EQ(pRequest->m_sPrefix, "None.");
    delete pRequest;
}

} // namespace
