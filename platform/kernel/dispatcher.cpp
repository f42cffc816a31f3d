// IRQL, checks, spin locks, events and waits, timers, DPCs, work items and
// system threads of the kernel model.
#include "platform/kernel/system.h"

#include <chrono>
#include <cstdio>

using namespace kernel::detail;

namespace {

// IRQL is tracked per thread, so every thread starts at PASSIVE_LEVEL; the DPC thread and each
// queue thread set their own level before running anything.
thread_local KIRQL t_irql = PASSIVE_LEVEL;
std::atomic<int> g_violations{0};
// The single system of the process: startup creates it and shutdown resets it, and sys() aborts
// while it is null.
std::unique_ptr<System> g_system;

// The clock startup uses when given none; it counts from the moment the system is created.
class SteadyClock : public kernel::Clock
{
public:
    SteadyClock() : m_start(std::chrono::steady_clock::now()) {}
    LONGLONG now() const override
    {
        auto d = std::chrono::steady_clock::now() - m_start;
        // Converts to 100-ns units: 1.5 ms elapsed is 1,500,000 ns, which becomes 15,000.
        return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 100;
    }
    bool manual() const override { return false; }

private:
    std::chrono::steady_clock::time_point m_start;
};

// A recursive mutex, so a thread that already holds the cancel lock can acquire it again without
// deadlocking.
std::recursive_mutex g_cancelLock;

bool signaled(DISPATCHER_HEADER *h) { return h->SignalState != 0; }

// Only a synchronization event resets when a wait is satisfied; objects of any other type keep
// their signal state, so every waiter sees them signaled.
void consume(DISPATCHER_HEADER *h)
{
    if (h->Type == SynchronizationEvent)
        h->SignalState = 0;
}

// Runs only with a non-manual clock. It sleeps until the earliest due time, or until notified when
// no timer is queued, and rechecks after each wakeup because KeSetTimer and KeCancelTimer change
// the set and notify.
void timerThreadMain()
{
    System &s = sys();
    std::unique_lock<std::mutex> lock(s.dispatcher);
    while (!s.stopping) {
        // -1 stands for "no timer queued", so the first timer seen always sets next.
        LONGLONG next = -1;
        for (KTIMER *t : s.timers)
            if (next < 0 || t->DueTime < next)
                next = t->DueTime;
        if (next < 0) {
            s.dispatcherCv.wait(lock);
            continue;
        }
        LONGLONG wait = next - s.clock->now();
        if (wait > 0) {
            // wait is in 100-ns units: 5,000 units is 500,000 ns, or 0.5 ms.
            s.dispatcherCv.wait_for(lock, std::chrono::nanoseconds(wait * 100));
            continue;
        }
        // fireDueTimers takes s.dispatcher itself, and std::mutex is not recursive, so the lock
        // must be released around the call.
        lock.unlock();
        fireDueTimers();
        lock.lock();
    }
}

// Runs queued DPCs one at a time in FIFO order at DISPATCH_LEVEL.
void dpcThreadMain()
{
    t_irql = DISPATCH_LEVEL;
    System &s = sys();
    std::unique_lock<std::mutex> lock(s.dpcLock);
    for (;;) {
        s.dpcCv.wait(lock, [&] { return s.stopping || !s.dpcs.empty(); });
        // Even when stopping, DPCs still queued are run before the thread exits.
        if (s.dpcs.empty() && s.stopping)
            break;
        KDPC *dpc = s.dpcs.front();
        s.dpcs.pop_front();
        // Cleared before the routine runs, so the routine or another thread can queue the same DPC
        // again.
        dpc->Inserted = 0;
        PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
        // Copied under the lock because, once it is released, KeInsertQueueDpc may overwrite the
        // arguments for the next run.
        PVOID ctx = dpc->DeferredContext, a1 = dpc->SystemArgument1, a2 = dpc->SystemArgument2;
        // Lets KeFlushQueuedDpcs and drainQueues wait for a routine still running, not just for an
        // empty queue.
        s.dpcBusy = true;
        lock.unlock();
        routine(dpc, ctx, a1, a2);
        // The routine must return at DISPATCH_LEVEL; the level is restored either way, so a later
        // DPC does not inherit the mistake.
        KE_CHECK(t_irql == DISPATCH_LEVEL);
        t_irql = DISPATCH_LEVEL;
        lock.lock();
        s.dpcBusy = false;
        s.dpcIdleCv.notify_all();
    }
}

} // namespace

// ---------------------------------------------------------------- system
namespace kernel::detail {

System &sys()
{
    if (!g_system) {
        std::fprintf(stderr, "kernel: used before kernel::startup\n");
        std::abort();
    }
    return *g_system;
}

// Unlike sys(), this returns null instead of aborting when the system is down.
System *sysIfRunning() { return g_system.get(); }

LONGLONG now() { return sys().clock->now(); }

void wakeWaiters()
{
    System &s = sys();
    std::lock_guard<std::mutex> lock(s.dispatcher);
    s.dispatcherCv.notify_all();
}

// Due timers are removed from the set, marked not inserted and signaled, so each setting fires
// once. Their DPCs are collected under the dispatcher lock and queued only after it is released,
// so this path never holds both locks.
void fireDueTimers()
{
    System &s = sys();
    std::vector<KDPC *> due;
    {
        std::lock_guard<std::mutex> lock(s.dispatcher);
        LONGLONG t = s.clock->now();
        for (auto it = s.timers.begin(); it != s.timers.end();) {
            KTIMER *timer = *it;
            if (timer->DueTime <= t) {
                it = s.timers.erase(it);
                timer->Inserted = 0;
                timer->Header.SignalState = 1;
                if (timer->Dpc)
                    due.push_back(timer->Dpc);
            } else {
                ++it;
            }
        }
        // Wakes waiters on the timers just signaled, and also, with a manual clock, waits whose
        // deadline may now have passed.
        s.dispatcherCv.notify_all();
    }
    // A DPC that is already queued is not queued twice.
    for (KDPC *dpc : due)
        KeInsertQueueDpc(dpc, nullptr, nullptr);
}

// The name argument is not used; each thread runs run().
Queue::Queue(int threads, KIRQL irql, const char *) : m_irql(irql)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

// run() exits only once the work list is empty, so work already posted still runs before the
// threads are joined.
Queue::~Queue()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_cv.notify_all();
    for (auto &t : m_threads)
        t.join();
}

void Queue::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_work.push_back(std::move(work));
    }
    m_cv.notify_one();
}

bool Queue::idle()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_work.empty() && m_busy == 0;
}

void Queue::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_idleCv.wait(lock, [&] { return m_work.empty() && m_busy == 0; });
}

// Each thread pops one item at a time and runs it without the lock; the loop breaks only when
// stopping with no work left.
void Queue::run()
{
    t_irql = m_irql;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_cv.wait(lock, [&] { return m_stop || !m_work.empty(); });
        if (m_work.empty())
            break;
        auto work = std::move(m_work.front());
        m_work.pop_front();
        // Counting running items keeps waitIdle and idle from reporting quiet between the pop and
        // the end of the work.
        ++m_busy;
        lock.unlock();
        work();
        KE_CHECK(t_irql == m_irql);
        t_irql = m_irql;
        lock.lock();
        --m_busy;
        m_idleCv.notify_all();
    }
}

} // namespace kernel::detail

namespace kernel {

// Reads the counter held by the system, so a ManualClock works only after startup.
LONGLONG ManualClock::now() const { return sys().manualNow.load(); }

// A second call is ignored and its clock is dropped. With a manual clock no timer thread runs:
// timers fire from KeSetTimer and advanceClock instead.
void startup(std::unique_ptr<Clock> clock)
{
    if (g_system)
        return;
    g_system = std::make_unique<System>();
    g_system->clock = clock ? std::move(clock) : std::make_unique<SteadyClock>();
    g_system->manualNow = 0;
    g_system->dpcThread = std::thread(dpcThreadMain);
    if (!g_system->clock->manual())
        g_system->timerThread = std::thread(timerThreadMain);
    g_system->workers = std::make_unique<Queue>(4, PASSIVE_LEVEL, "worker");
    g_system->pnp = std::make_unique<Queue>(1, PASSIVE_LEVEL, "pnp");
}

// The queues are destroyed first; their destructors run the remaining work and join. The flag is
// then set under both locks, taken in the order dispatcher then dpcLock, so neither thread misses
// it between its check and its wait.
void shutdown()
{
    if (!g_system)
        return;
    System &s = *g_system;
    s.pnp.reset();
    s.workers.reset();
    {
        std::lock_guard<std::mutex> l1(s.dispatcher);
        std::lock_guard<std::mutex> l2(s.dpcLock);
        s.stopping = true;
        s.timers.clear();
    }
    s.dispatcherCv.notify_all();
    s.dpcCv.notify_all();
    if (s.timerThread.joinable())
        s.timerThread.join();
    s.dpcThread.join();
    resetNames();
    resetHandles();
    g_system.reset();
}

bool running() { return g_system != nullptr; }

// Requires a manual clock. The time moves under the dispatcher lock, the lock under which waits
// read it; fireDueTimers then signals, notifies and queues DPCs.
void advanceClock(LONGLONG delta, bool waitForWorkers)
{
    System &s = sys();
    KE_CHECK(s.clock->manual());
    {
        std::lock_guard<std::mutex> lock(s.dispatcher);
        s.manualNow += delta;
    }
    fireDueTimers();
    if (waitForWorkers)
        drainQueues();
    else
        KeFlushQueuedDpcs();
}

// Returns only after two passes in a row find both queues quiet, because a DPC can post a work
// item and a work item can queue a DPC; any pass that finds activity resets the count to zero.
void drainQueues()
{
    System &s = sys();
    for (int quiet = 0; quiet < 2;) {
        {
            std::unique_lock<std::mutex> lock(s.dpcLock);
            s.dpcIdleCv.wait(lock, [&] { return s.dpcs.empty() && !s.dpcBusy; });
        }
        s.workers->waitIdle();
        bool dpcIdle;
        {
            std::lock_guard<std::mutex> lock(s.dpcLock);
            dpcIdle = s.dpcs.empty() && !s.dpcBusy;
        }
        quiet = (dpcIdle && s.workers->idle()) ? quiet + 1 : 0;
    }
}

int violationCount() { return g_violations.load(); }

} // namespace kernel

// ---------------------------------------------------------------- IRQL and checks
KIRQL KeGetCurrentIrql() { return t_irql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql)
{
    // A violation is reported but the level still changes; the same holds in KeLowerIrql.
    KE_CHECK(newIrql >= t_irql);
    *oldIrql = t_irql;
    t_irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql)
{
    KE_CHECK(newIrql <= t_irql);
    t_irql = newIrql;
}

// Counts and prints the violation without stopping the program.
void KeReportViolation(const char *what, const char *file, int line)
{
    ++g_violations;
    std::fprintf(stderr, "ASSERT: \"%s\" in %s (%d)\n", what, file, line);
}

// ---------------------------------------------------------------- interlocked
LONG InterlockedIncrement(volatile LONG *v) { return __atomic_add_fetch(v, 1, __ATOMIC_SEQ_CST); }
// The increment and decrement return the new value; InterlockedExchangeAdd returns the old one.
LONG InterlockedDecrement(volatile LONG *v) { return __atomic_sub_fetch(v, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG *v, LONG value)
{
    return __atomic_exchange_n(v, value, __ATOMIC_SEQ_CST);
}
PVOID InterlockedExchangePointer(PVOID volatile *target, PVOID value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchangeAdd(volatile LONG *v, LONG value)
{
    return __atomic_fetch_add(v, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG *v, LONG exchange, LONG comparand)
{
    // On failure the builtin writes the current value into comparand; on success comparand already
    // equals it. Either way the function returns the value that was found.
    __atomic_compare_exchange_n(v, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}

// ---------------------------------------------------------------- spin locks
void KeInitializeSpinLock(PKSPIN_LOCK lock) { __atomic_store_n(lock, 0, __ATOMIC_RELEASE); }

// A test-and-set loop that yields while it spins. It is not re-entrant: a thread that acquires the
// same lock twice spins forever.
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock)
{
    KE_CHECK(t_irql >= DISPATCH_LEVEL);
    while (__atomic_exchange_n(lock, 1, __ATOMIC_ACQUIRE) != 0)
        std::this_thread::yield();
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock)
{
    // This only checks that the lock word is set, not which thread set it.
    KE_CHECK(*lock != 0);
    __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
}

// Raise first, then spin; the release undoes the two steps in reverse order.
void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql)
{
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    KeAcquireSpinLockAtDpcLevel(lock);
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql)
{
    KeReleaseSpinLockFromDpcLevel(lock);
    KeLowerIrql(oldIrql);
}

// Uses the recursive mutex rather than a spin-lock word.
void IoAcquireCancelSpinLock(PKIRQL oldIrql)
{
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    g_cancelLock.lock();
}

void IoReleaseCancelSpinLock(KIRQL oldIrql)
{
    g_cancelLock.unlock();
    KeLowerIrql(oldIrql);
}

// ---------------------------------------------------------------- events and waits
void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state)
{
    event->Header.Type = UCHAR(type);
    event->Header.SignalState = state ? 1 : 0;
}

// The increment and wait arguments are ignored; the return value is the previous state. All
// waiters wake, but consume runs under the lock, so only one of them claims a synchronization
// event.
LONG KeSetEvent(PKEVENT event, LONG, BOOLEAN)
{
    System &s = sys();
    std::lock_guard<std::mutex> lock(s.dispatcher);
    LONG old = event->Header.SignalState;
    event->Header.SignalState = 1;
    s.dispatcherCv.notify_all();
    return old;
}

void KeClearEvent(PKEVENT event)
{
    std::lock_guard<std::mutex> lock(sys().dispatcher);
    event->Header.SignalState = 0;
}

LONG KeReadStateEvent(PKEVENT event)
{
    std::lock_guard<std::mutex> lock(sys().dispatcher);
    return event->Header.SignalState;
}

// A null timeout waits forever; zero only polls and is allowed at any IRQL. A negative timeout is
// relative (now 1,000 with -500 gives a deadline of 1,500), and a positive one is absolute on the
// model's clock. Above APC_LEVEL a nonzero timeout reports a violation and returns STATUS_TIMEOUT
// without waiting.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               PLARGE_INTEGER timeout)
{
    System &s = sys();
    auto *header = static_cast<DISPATCHER_HEADER *>(object);
    bool zero = timeout && timeout->QuadPart == 0;
    if (t_irql > APC_LEVEL && !zero) {
        KeReportViolation("wait above APC_LEVEL", __FILE__, __LINE__);
        return STATUS_TIMEOUT;
    }
    std::unique_lock<std::mutex> lock(s.dispatcher);
    LONGLONG deadline = -1;
    if (timeout)
        deadline = timeout->QuadPart < 0 ? s.clock->now() - timeout->QuadPart : timeout->QuadPart;
    for (;;) {
        if (signaled(header)) {
            consume(header);
            return STATUS_SUCCESS;
        }
        if (deadline >= 0) {
            LONGLONG left = deadline - s.clock->now();
            if (left <= 0)
                return STATUS_TIMEOUT;
            // A manual clock cannot be waited on by time, so the thread sleeps until a notify,
            // such as the one from fireDueTimers after advanceClock, and then rechecks the
            // deadline.
            if (!s.clock->manual()) {
                s.dispatcherCv.wait_for(lock, std::chrono::nanoseconds(left * 100));
                continue;
            }
        }
        // The loop rechecks after every wakeup, since a notify may concern other objects or be
        // spurious.
        s.dispatcherCv.wait(lock);
    }
}

// The timeout and IRQL rules are the same as for a single wait.
NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType, KWAIT_REASON,
                                  KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout, PVOID)
{
    System &s = sys();
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS)
        return STATUS_INVALID_PARAMETER;
    bool zero = timeout && timeout->QuadPart == 0;
    if (t_irql > APC_LEVEL && !zero) {
        KeReportViolation("wait above APC_LEVEL", __FILE__, __LINE__);
        return STATUS_TIMEOUT;
    }
    std::unique_lock<std::mutex> lock(s.dispatcher);
    LONGLONG deadline = -1;
    if (timeout)
        deadline = timeout->QuadPart < 0 ? s.clock->now() - timeout->QuadPart : timeout->QuadPart;
    for (;;) {
        // The first signaled object in array order wins: if only objects[2] is signaled, the
        // result is STATUS_WAIT_0 + 2.
        if (waitType == WaitAny) {
            for (ULONG i = 0; i < count; ++i) {
                auto *h = static_cast<DISPATCHER_HEADER *>(objects[i]);
                if (signaled(h)) {
                    consume(h);
                    return STATUS_WAIT_0 + NTSTATUS(i);
                }
            }
        } else {
            bool all = true;
            for (ULONG i = 0; i < count && all; ++i)
                all = signaled(static_cast<DISPATCHER_HEADER *>(objects[i]));
            // Nothing is consumed until every object is signaled at the same time, so a partial
            // match leaves all of them untouched.
            if (all) {
                for (ULONG i = 0; i < count; ++i)
                    consume(static_cast<DISPATCHER_HEADER *>(objects[i]));
                return STATUS_WAIT_0;
            }
        }
        if (deadline >= 0) {
            LONGLONG left = deadline - s.clock->now();
            if (left <= 0)
                return STATUS_TIMEOUT;
            if (!s.clock->manual()) {
                s.dispatcherCv.wait_for(lock, std::chrono::nanoseconds(left * 100));
                continue;
            }
        }
        s.dispatcherCv.wait(lock);
    }
}

// The event is never set, so the call returns only when the interval runs out, and always with
// success.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval)
{
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    KeWaitForSingleObject(&never, Executive, mode, alertable, interval);
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------- DPCs and timers
void KeInitializeDpc(PKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context)
{
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
    dpc->SystemArgument1 = dpc->SystemArgument2 = nullptr;
    dpc->Inserted = 0;
}

// Returns FALSE, and keeps the old arguments, while the DPC is still queued; once the DPC thread
// has taken it, it can be queued again.
BOOLEAN KeInsertQueueDpc(PKDPC dpc, PVOID arg1, PVOID arg2)
{
    System &s = sys();
    {
        std::lock_guard<std::mutex> lock(s.dpcLock);
        if (dpc->Inserted)
            return FALSE;
        dpc->Inserted = 1;
        dpc->SystemArgument1 = arg1;
        dpc->SystemArgument2 = arg2;
        s.dpcs.push_back(dpc);
    }
    s.dpcCv.notify_one();
    return TRUE;
}

// A DPC the thread has already taken is not in the list, so this returns FALSE and its routine may
// still be running.
BOOLEAN KeRemoveQueueDpc(PKDPC dpc)
{
    System &s = sys();
    std::lock_guard<std::mutex> lock(s.dpcLock);
    for (auto it = s.dpcs.begin(); it != s.dpcs.end(); ++it) {
        if (*it == dpc) {
            s.dpcs.erase(it);
            dpc->Inserted = 0;
            return TRUE;
        }
    }
    return FALSE;
}

// Waits until the queue is empty and no routine is running, including DPCs queued during the wait.
void KeFlushQueuedDpcs()
{
    System &s = sys();
    std::unique_lock<std::mutex> lock(s.dpcLock);
    s.dpcIdleCv.wait(lock, [&] { return s.dpcs.empty() && !s.dpcBusy; });
}

void KeInitializeTimer(PKTIMER timer)
{
    timer->Header.Type = 8;
    timer->Header.SignalState = 0;
    timer->DueTime = 0;
    timer->Dpc = nullptr;
    timer->Inserted = 0;
}

// Returns whether the timer was already pending. The due time follows the wait rules: negative
// values are relative. Setting again replaces the due time and the DPC and clears the signal, and
// the notify makes the timer thread recompute the earliest due time.
BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc)
{
    System &s = sys();
    BOOLEAN was;
    {
        std::lock_guard<std::mutex> lock(s.dispatcher);
        was = timer->Inserted ? TRUE : FALSE;
        timer->DueTime =
            dueTime.QuadPart < 0 ? s.clock->now() - dueTime.QuadPart : dueTime.QuadPart;
        timer->Dpc = dpc;
        timer->Inserted = 1;
        timer->Header.SignalState = 0;
        s.timers.insert(timer);
        s.dispatcherCv.notify_all();
    }
    // A manual clock fires only when moved; a time already due fires now.
    if (s.clock->manual())
        fireDueTimers();
    return was;
}

// Removes a pending timer only; a DPC it has already queued still runs.
BOOLEAN KeCancelTimer(PKTIMER timer)
{
    System &s = sys();
    std::lock_guard<std::mutex> lock(s.dispatcher);
    if (!timer->Inserted)
        return FALSE;
    s.timers.erase(timer);
    timer->Inserted = 0;
    return TRUE;
}

void KeQuerySystemTime(PLARGE_INTEGER t) { t->QuadPart = now(); }

// 100-ns units divided by 10,000, truncated: 25,000 units gives 2 ms.
ULONGLONG KeQueryTimeMs() { return ULONGLONG(now() / 10000); }

// ---------------------------------------------------------------- work items
struct IO_WORKITEM {
    PDEVICE_OBJECT device;
};

// The item holds a device reference until IoFreeWorkItem.
PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device)
{
    auto *item = new IO_WORKITEM{device};
    ObReferenceObject(device);
    return item;
}

void IoFreeWorkItem(PIO_WORKITEM item)
{
    ObDereferenceObject(item->device);
    delete item;
}

void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE,
                     PVOID context)
{
    PDEVICE_OBJECT device = item->device;
    ObReferenceObject(device);
    // Every queued run takes its own reference and drops it after the routine, so the device
    // outlives the run even if the item is freed first. The queue type is ignored; all items go to
    // the worker queue.
    sys().workers->post([device, routine, context] {
        routine(device, context);
        ObDereferenceObject(device);
    });
}

// ---------------------------------------------------------------- system threads
namespace {
// Set only on threads that PsCreateSystemThread starts; null everywhere else.
thread_local ThreadObject *t_self = nullptr;

// The last reference removes the object from the set before deleting it, so isThread stops
// recognizing the handle.
void releaseThread(ThreadObject *t)
{
    if (--t->refs == 0) {
        System &s = sys();
        {
            std::lock_guard<std::mutex> lock(s.threadsLock);
            s.threads.erase(t);
        }
        delete t;
    }
}
} // namespace

NTSTATUS PsCreateSystemThread(PHANDLE thread, ULONG, PVOID, HANDLE, PVOID, PKSTART_ROUTINE routine,
                              PVOID context)
{
    auto *t = new ThreadObject;
    t->Header.Type = 6;
    t->Header.SignalState = 0;
    t->refs = 2; // the handle and the running thread
    {
        System &s = sys();
        std::lock_guard<std::mutex> lock(s.threadsLock);
        s.threads.insert(t);
    }
    // The thread is detached; its end is observed by waiting on the object, whose signal state is
    // set once the routine returns.
    std::thread([t, routine, context] {
        t_self = t;
        routine(context);
        KE_CHECK(t_irql == PASSIVE_LEVEL);
        {
            System &s = sys();
            std::lock_guard<std::mutex> lock(s.dispatcher);
            // The signal is set under the dispatcher lock so waits see it; a thread object is not
            // a synchronization event, so it stays signaled.
            t->Header.SignalState = 1;
            s.dispatcherCv.notify_all();
        }
        releaseThread(t);
    }).detach();
    *thread = reinterpret_cast<HANDLE>(t);
    return STATUS_SUCCESS;
}

// Only records the status for the calling system thread; the thread does not end here, and the
// routine must still return.
NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus)
{
    if (t_self)
        t_self->exitStatus = exitStatus;
    return STATUS_SUCCESS;
}

namespace kernel::detail {
// Membership in the set decides whether the pointer is a live thread object; false when the system
// is down.
bool isThread(void *p)
{
    System *s = sysIfRunning();
    if (!s)
        return false;
    std::lock_guard<std::mutex> lock(s->threadsLock);
    return s->threads.count(static_cast<ThreadObject *>(p)) != 0;
}
void referenceThread(void *p) { ++static_cast<ThreadObject *>(p)->refs; }
void dereferenceThread(void *p) { releaseThread(static_cast<ThreadObject *>(p)); }
} // namespace kernel::detail

// Only thread handles are accepted; each success adds a reference that must be dropped again
// later.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, PVOID, KPROCESSOR_MODE,
                                   PVOID *object, PVOID)
{
    if (!kernel::detail::isThread(handle))
        return STATUS_OBJECT_TYPE_MISMATCH;
    kernel::detail::referenceThread(handle);
    *object = handle;
    return STATUS_SUCCESS;
}
