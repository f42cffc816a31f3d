/*
 * Runs a worker thread that serves a GUI thread through a mutex-guarded FIFO of requests. The
 * worker registers its own wait condition with the queue, sleeps until something is posted, then
 * dispatches every queued request in turn: it adds or removes subscriptions, writes one value,
 * marks that a poll is due, or stops. After the queue is drained, a due poll reads each
 * subscription through its accessor and posts a value event to the receiver. The poll timer posts
 * a Poll request each period. An accessor passed to post belongs to its request until dispatch
 * moves it into a subscription or deletes it after a Set.
 */
#include "ngui/tuvonguiworker.h"

#include <QCoreApplication>

#include "TuvoDc/TuvoDcMTProxy/tuvodcmtproxy.h"
#include "ngui/tuvonguidefs.h"

// ---- CTuvoNguiDcAccessor ----

CTuvoNguiDcAccessor::~CTuvoNguiDcAccessor() = default;

void CTuvoNguiDcAccessor::setDataElement(const QString &rsName, const QString &rsValue)
{
    // The client is looked up through m_Client at each call, so an empty function or a null proxy
    // drops the write without a trace. Element names get CTuvoDcMTProxy::s_sDc put in front.
    if (CTuvoDcMTProxy *pClient = m_Client ? m_Client() : nullptr)
        pClient->setDataElement(CTuvoDcMTProxy::s_sDc + rsName, rsValue);
}

QString CTuvoNguiDcAccessor::getDataElement(const QString &rsName)
{
    CTuvoDcMTProxy *pClient = m_Client ? m_Client() : nullptr;
    // With no client the caller gets TuvoNgui::s_sUnknownValue instead of a value read from the
    // proxy.
    if (!pClient)
        return TuvoNgui::s_sUnknownValue;
    return pClient->getDataElement(CTuvoDcMTProxy::s_sDc + rsName);
}

// ---- CTuvoNguiRequest ----

CTuvoNguiRequest *CTuvoNguiRequest::create(int iType, const QString &rsPrefix, const QString &rsName,
                                           const QString &rsValue, CTuvoNguiDcAccessor *pAccessor)
{
    // Only types 1 to 5 make a request. None (0) and any other number give nullptr, and post then
    // deletes the accessor.
    if (iType < Poll || iType > Stop)
        return nullptr;
    auto *pRequest = new CTuvoNguiRequest(iType);
    // Poll and Stop ignore the caller's prefix and store "None." instead.
    pRequest->m_sPrefix = (iType == Poll || iType == Stop) ? QStringLiteral("None.") : rsPrefix;
    pRequest->m_sName = TuvoNgui::ownedText(rsName);
    pRequest->m_sValue = TuvoNgui::ownedText(rsValue);
    pRequest->m_pAccessor = pAccessor;
    return pRequest;
}

// ---- CTuvoNguiRequestQueue ----

CTuvoNguiRequestQueue::~CTuvoNguiRequestQueue()
{
    // A request's destructor never deletes its accessor, so for requests that were never
    // dispatched the queue deletes both.
    for (CTuvoNguiRequest *pRequest : qAsConst(m_Requests)) {
        delete pRequest->m_pAccessor;
        delete pRequest;
    }
}

void CTuvoNguiRequestQueue::post(int iType, const QString &rsPrefix, const QString &rsName,
                                 const QString &rsValue, CTuvoNguiDcAccessor *pAccessor)
{
    CTuvoNguiRequest *pRequest = CTuvoNguiRequest::create(iType, rsPrefix, rsName, rsValue, pAccessor);
    // The caller has handed over the accessor in every case, so a rejected type must free it here
    // or it would leak.
    if (!pRequest) {
        delete pAccessor;
        return;
    }
    QMutexLocker lock(&m_Mutex);
    m_Requests.append(pRequest);
    // If no worker has registered a condition yet, the request just waits in the list until
    // setWaitCondition wakes the worker.
    if (m_pCondition)
        m_pCondition->wakeOne();
}

void CTuvoNguiRequestQueue::waitForWork()
{
    QMutexLocker lock(&m_Mutex);
    // Returns at once when work is already queued. Otherwise the mutex is released while sleeping
    // until post or setWaitCondition signals.
    if (m_Requests.isEmpty() && m_pCondition)
        m_pCondition->wait(&m_Mutex);
}

CTuvoNguiRequest *CTuvoNguiRequestQueue::take()
{
    QMutexLocker lock(&m_Mutex);
    // First posted, first taken; nullptr when the list is empty.
    return m_Requests.isEmpty() ? nullptr : m_Requests.takeFirst();
}

bool CTuvoNguiRequestQueue::isEmpty() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Requests.isEmpty();
}

void CTuvoNguiRequestQueue::setWaitCondition(QWaitCondition *pCondition)
{
    QMutexLocker lock(&m_Mutex);
    m_pCondition = pCondition;
    // Wakes the worker for requests that were posted before any condition was registered, so they
    // are not left waiting.
    if (m_pCondition && !m_Requests.isEmpty())
        m_pCondition->wakeOne();
}

// ---- CTuvoNguiWorker ----

CTuvoNguiWorker::CTuvoNguiWorker(CTuvoNguiRequestQueue &rQueue, QObject *pReceiver)
    : m_Queue(rQueue), m_pReceiver(pReceiver)
{
    // From here on, every post wakes this worker's run loop.
    m_Queue.setWaitCondition(&m_Condition);
}

CTuvoNguiWorker::~CTuvoNguiWorker()
{
    // Never delete a running thread: whoever deletes the worker has stopped
    // it; this only makes sure.
    if (isRunning()) {
        // The flag ends both loops in run. The Stop request wakes waitForWork if it is blocked,
        // and wait() joins the thread before its members go.
        stop();
        m_Queue.post(CTuvoNguiRequest::Stop, QString(), QString(), QString(), nullptr);
        wait();
    }
    // The queue is only referenced and can outlive the worker, so it must stop signalling this
    // condition.
    m_Queue.setWaitCondition(nullptr);
}

void CTuvoNguiWorker::stop()
{
    m_bStop = true;
}

int CTuvoNguiWorker::subscriptionCount() const
{
    // Reads the vector without a lock, even though run changes it in the worker thread.
    return int(m_Subscriptions.size());
}

void CTuvoNguiWorker::run()
{
    // Clears any earlier stop so the thread can be started again.
    m_bStop = false;
    while (!m_bStop) {
        m_Queue.waitForWork();
        // Drains everything before polling, so a Subscribe queued ahead of a Poll is included in
        // that cycle. A Stop ends the draining at once and leaves the rest to the queue
        // destructor.
        while (!m_bStop && !m_Queue.isEmpty()) {
            // The unique_ptr deletes only the request, so dispatch must move or delete m_pAccessor
            // itself.
            std::unique_ptr<CTuvoNguiRequest> pRequest(m_Queue.take());
            if (pRequest)
                dispatch(*pRequest);
        }
        if (m_bStop)
            break;
        // Several Poll requests drained together lead to a single cycle.
        if (m_bPoll) {
            pollCycle();
            m_bPoll = false;
        }
    }
    // Sent on every exit from the loop, so the receiver learns that the thread has finished (type
    // 1129).
    QCoreApplication::postEvent(m_pReceiver, new CTuvoNguiWorkerDoneEvent);
}

void CTuvoNguiWorker::dispatch(CTuvoNguiRequest &rRequest)
{
    switch (rRequest.type()) {
    case CTuvoNguiRequest::Poll:
        m_bPoll = true;
        break;
    case CTuvoNguiRequest::Subscribe:
        // The subscription takes over the accessor, and the request's pointer is cleared.
        // Subscribing twice to the same prefix and name adds two entries, which give two events
        // per cycle.
        m_Subscriptions.push_back({rRequest.m_sName, rRequest.m_sPrefix,
                                   std::unique_ptr<CTuvoNguiDcAccessor>(rRequest.m_pAccessor)});
        rRequest.m_pAccessor = nullptr;
        break;
    case CTuvoNguiRequest::Unsubscribe:
        // Erases only the first match, whose accessor its unique_ptr destroys. Duplicates need one
        // Unsubscribe each.
        for (auto it = m_Subscriptions.begin(); it != m_Subscriptions.end(); ++it) {
            if (it->m_sPrefix == rRequest.m_sPrefix && it->m_sName == rRequest.m_sName) {
                m_Subscriptions.erase(it);
                break;
            }
        }
        break;
    case CTuvoNguiRequest::Set:
        // A Set without an accessor does nothing. Otherwise the accessor is used once and deleted.
        if (rRequest.m_pAccessor) {
            rRequest.m_pAccessor->setDataElement(rRequest.m_sName, rRequest.m_sValue);
            delete rRequest.m_pAccessor;
            rRequest.m_pAccessor = nullptr;
        }
        break;
    case CTuvoNguiRequest::Stop:
        // Only sets the flag; the inner loop in run checks it before taking the next request.
        stop();
        break;
    default:
        break;
    }
}

void CTuvoNguiWorker::pollCycle()
{
    for (const CTuvoNguiSubscription &rSubscription : m_Subscriptions) {
        // Checked before each element, so a stop does not have to wait for the whole list.
        if (m_bStop)
            return;
        const QString sValue = rSubscription.m_pAccessor ? rSubscription.m_pAccessor->getDataElement(rSubscription.m_sName)
                                                         : TuvoNgui::s_sUnknownValue;
        // The name is prefix followed by name, e.g. "Dc." and "Temp" give "Dc.Temp". Qt takes
        // ownership of a posted event.
        QCoreApplication::postEvent(m_pReceiver,
                                    new CTuvoNguiValueEvent(rSubscription.m_sPrefix + rSubscription.m_sName, sValue));
    }
}

// ---- CTuvoNguiPollTimer ----

CTuvoNguiPollTimer::CTuvoNguiPollTimer(std::function<CTuvoNguiRequestQueue *()> queue, QObject *pParent)
    : QObject(pParent), m_Timer(this), m_Queue(std::move(queue))
{
    setObjectName(QStringLiteral("CTuvoNguiPollTimer"));
    connect(&m_Timer, &QTimer::timeout, this, &CTuvoNguiPollTimer::pollTick);
    // The default period is 1000 ms; setPollDelay changes it.
    m_Timer.start(1000);
}

void CTuvoNguiPollTimer::pollTick()
{
    QMutexLocker lock(&m_Mutex);
    // When the function gives no queue, the tick does nothing.
    if (CTuvoNguiRequestQueue *pQueue = m_Queue ? m_Queue() : nullptr)
        pQueue->post(CTuvoNguiRequest::Poll, QString(), QString(), QString(), nullptr);
}

void CTuvoNguiPollTimer::setPollDelay(int iMs)
{
    m_Timer.setInterval(iMs);
}

void CTuvoNguiPollTimer::setPollDelay(const QString &rsMs)
{
    bool bOk = false;
    // Parsed in base 10. "250" sets 250 ms, while "" or "abc" leaves the interval as it was.
    const int iMs = rsMs.toInt(&bOk, 10);
    if (bOk)
        setPollDelay(iMs);
}
