#pragma once
// Shared state of the kernel model (private to platform/kernel).
#include "platform/kernel/host.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kernel::detail {

struct ThreadObject {
    DISPATCHER_HEADER Header; // first: waitable
    std::atomic<int> refs{1};
    NTSTATUS exitStatus = STATUS_SUCCESS;
};

// A queue served by its own threads at a fixed IRQL.
class Queue
{
public:
    Queue(int threads, KIRQL irql, const char *name);
    ~Queue();
    void post(std::function<void()> work);
    void waitIdle();
    bool idle();

private:
    void run();
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::condition_variable m_idleCv;
    std::deque<std::function<void()>> m_work;
    int m_busy = 0;
    bool m_stop = false;
    KIRQL m_irql;
    std::vector<std::thread> m_threads;
};

struct System {
    std::unique_ptr<Clock> clock;
    std::atomic<LONGLONG> manualNow{0};

    // Dispatcher lock: events, timers, waits and the clock.
    std::mutex dispatcher;
    std::condition_variable dispatcherCv;
    std::set<KTIMER *> timers;
    std::thread timerThread;
    bool stopping = false;

    // DPCs.
    std::mutex dpcLock;
    std::condition_variable dpcCv;
    std::condition_variable dpcIdleCv;
    std::deque<KDPC *> dpcs;
    bool dpcBusy = false;
    std::thread dpcThread;

    std::unique_ptr<Queue> workers;
    std::unique_ptr<Queue> pnp;

    std::mutex threadsLock;
    std::set<ThreadObject *> threads;
};

System &sys();
System *sysIfRunning();
LONGLONG now();
// Wakes every waiter (after a change of any dispatcher object or the clock).
void wakeWaiters();
void fireDueTimers();

void resetNames();
void resetHandles();

} // namespace kernel::detail
