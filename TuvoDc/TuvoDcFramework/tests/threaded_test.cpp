// The threaded command: blocking work on a worker, completion in the owner's thread.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <thread>

#include "TuvoDc/TuvoDcFramework/tuvodccommandthreaded.h"
#include "tests/support/temp_root.h"

namespace {
// The probe blocks inside ExecuteThreaded until the test releases it, which holds a run open so
// the test can act on the command meanwhile.
class BlockingProbe : public CTuvoDcCommandThreaded
{
public:
    explicit BlockingProbe(QSemaphore &rRelease) : CTuvoDcCommandThreaded(true), m_Release(rRelease) {}
    // The work reads members of this class: wait for it before they go.
    ~BlockingProbe() override { WaitForWorker(); }
    // Runs on the worker: it reads the input first, signals m_Started, waits up to 5000 ms for the
    // release, then echoes the input as NewEcho and fails only for "fail".
    bool ExecuteThreaded() override
    {
        m_pWorkerThread = QThread::currentThread();
        ++m_iRuns;
        const QString sHost = GetParameter("NewHost", DIRECTION_INPUT);
        m_Started.release();
        m_Release.tryAcquire(1, 5000);
        SetResult("NewEcho", sHost);
        return sHost != "fail";
    }
    QSemaphore m_Started;
    QSemaphore &m_Release;
    // These are written on the worker and read on the owner, hence atomic.
    std::atomic<QThread *> m_pWorkerThread{nullptr};
    std::atomic<int> m_iRuns{0};
};
} // namespace

TEST(ThreadedCommand, WorksOnAWorkerAndFinishesInTheOwnersThread)
{
    for (const QString sHost : {"192.0.2.9", "fail"}) {
        QSemaphore release;
        BlockingProbe probe(release);
        QThread *pOwner = QThread::currentThread();
        QThread *pFinishedIn = nullptr;
        bool bOutcome = !(sHost == "fail");
        QObject::connect(&probe, &CTuvoDcCommand::ExecuteFinished, [&](bool bOk) {
            pFinishedIn = QThread::currentThread();
            bOutcome = bOk;
        });
        QSignalSpy finished(&probe, &CTuvoDcCommand::ExecuteFinished);
        probe.SetParameter("NewHost", sHost, DIRECTION_INPUT);
        probe.StartExecution();
        // Waiting for m_Started makes sure the changes below happen while the worker is blocked,
        // after it has already read NewHost.
        ASSERT_TRUE(probe.m_Started.tryAcquire(1, 5000));
        // While the worker blocks, the owner may touch the inputs: the worker keeps its copy.
        probe.SetParameter("NewHost", "changed", DIRECTION_INPUT);
        probe.StartExecution();  // ignored: one run at a time
        EXPECT_EQ(finished.count(), 0);
        release.release();
        ASSERT_TRUE(kestrel_test::waitFor([&] { return finished.count() == 1; }));
        EXPECT_EQ(probe.m_iRuns.load(), 1);
        // The work ran on another thread, but ExecuteFinished reached its handler on the owner
        // thread.
        EXPECT_NE(probe.m_pWorkerThread.load(), pOwner);
        EXPECT_EQ(pFinishedIn, pOwner);
        EXPECT_EQ(bOutcome, sHost != "fail");
        // The echo is the host as it was at the start, not "changed", and the second start added
        // no run.
        EXPECT_EQ(probe.GetParameter("NewEcho", DIRECTION_RESULT), sHost);
    }
}

// Deleting a running command blocks until the worker ends and then never emits ExecuteFinished.
TEST(ThreadedCommand, DestroyedWhileRunningWaitsAndNeverFinishes)
{
    int iFinished = 0;
    QSemaphore release;
    {
        auto *pProbe = new BlockingProbe(release);
        QObject::connect(pProbe, &CTuvoDcCommand::ExecuteFinished, [&] { ++iFinished; });
        pProbe->StartExecution();
        ASSERT_TRUE(pProbe->m_Started.tryAcquire(1, 5000));
        // The release has to come from another thread, because the delete blocks this one.
        std::thread releaser([&release] { QThread::msleep(30); release.release(); });
        delete pProbe;  // waits for the worker
        releaser.join();
    }
    // Pumps events for a short while, so any queued completion would have time to arrive.
    kestrel_test::waitFor([] { return false; }, 50);
    EXPECT_EQ(iFinished, 0);
}

TEST(ThreadedCommand, OtherEventsAreNotTaken)
{
    QSemaphore release;
    BlockingProbe probe(release);
    // A user event type the command does not handle, so event() must return false.
    QEvent custom(static_cast<QEvent::Type>(QEvent::User + 7));
    EXPECT_FALSE(probe.event(&custom));
}
