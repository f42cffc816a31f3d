#include "TuvoDc/TuvoDcMTProxy/tuvodcmtproxy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <deque>
#include <memory>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodclog.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcMain/tuvodcloader.h"
#include "platform/win32/win32.h"

using D = CTuvoDcXMLInterfaceDefinitions;

const QString CTuvoDcMTProxy::s_sDc = QStringLiteral("Dc.");

// The one client the core sees. The core answers in the order it was asked,
// so each answer belongs to the oldest request still owed; the dispatcher
// passes it to the proxy that asked, or drops it when that proxy is gone.
class CTuvoDcMTDispatcher : public CTuvoDcClient
{
public:
    struct Pending
    {
        QPointer<CTuvoDcMTProxy> pProxy;
        quint64 uId;
    };

    void Send(CTuvoDc &rDc, CTuvoDcMTProxy *pProxy, quint64 uId, const QString &rsRequest)
    {
        m_Pending.push_back({pProxy, uId});
        rDc.HandleRequest(*this, rsRequest);
    }

    void HandleRequestFinished(const QString &rsResponse) override
    {
        if (m_Pending.empty())
            return;
        const Pending pending = m_Pending.front();
        m_Pending.pop_front();
        if (pending.pProxy)
            Deliver(*pending.pProxy, pending.uId, rsResponse);
    }

    static void Deliver(CTuvoDcMTProxy &rProxy, quint64 uId, const QString &rsResponse)
    {
        QMutexLocker lock(&rProxy.m_StateMutex);
        if (uId != rProxy.m_uWaitingId || uId == rProxy.m_uAnsweredId)
            return; // the caller gave up on it, or has its answer
        rProxy.m_sAnswer = rsResponse;
        rProxy.m_uAnsweredId = uId;
        // Still under the lock: a caller whose wait runs out just now sees
        // the answer only together with its wake-up, which it then takes, so
        // no wake-up is left over to release the next request early.
        rProxy.HandleRequestFinished(rsResponse);
    }

private:
    std::deque<Pending> m_Pending;
};

namespace {

// Shared by all proxies of the process (GUI thread, except the request mutex
// and the counter, which callers of any thread reach).
struct Shared
{
    std::unique_ptr<CTuvoDcLoader> pLoader;
    bool bLoadFailed = false;
    CTuvoDc *pDc = nullptr;
    std::unique_ptr<CTuvoDcMTDispatcher> pDispatcher;
    int iProxies = 0;
    QString sFolder;
    int iTimeoutMs = 30000;
    QAtomicInteger<quint64> uNextId{1};
};

Shared &shared()
{
    static Shared s_Shared;
    return s_Shared;
}

QMutex &requestMutex()
{
    static QMutex s_Mutex;
    return s_Mutex;
}

CTuvoLogFile &log()
{
    static CTuvoLogFile s_Log("TuvoDcMTProxy_logfile.txt");
    return s_Log;
}

bool inGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

CTuvoDcMTProxy::CTuvoDcMTProxy(CTuvoDcErrorSink *pErrorSink)
    : m_Semaphore(0)
{
    log();
    Shared &s = shared();
    if (!s.pLoader && !s.bLoadFailed) {
        s.pLoader = std::make_unique<CTuvoDcLoader>(s.sFolder.isEmpty() ? programFolder() : s.sFolder);
        const CTuvoDcLoader::Status status = s.pLoader->load();
        if (status == CTuvoDcLoader::Loaded) {
            s.pDispatcher = std::make_unique<CTuvoDcMTDispatcher>();
            s.pDc = s.pLoader->getInstance(pErrorSink);
        } else if (status == CTuvoDcLoader::LoadFailed) {
            s.bLoadFailed = true;
            if (pErrorSink)
                pErrorSink->ReportError(QCoreApplication::translate("CTuvoDcMTProxy", "Unable to load library: ") +
                                        QFileInfo(s.pLoader->fileName()).fileName());
        }
    }
    ++s.iProxies;
}

CTuvoDcMTProxy::~CTuvoDcMTProxy()
{
    abortRequests();
    Shared &s = shared();
    if (--s.iProxies > 0)
        return;
    if (s.pLoader) {
        s.pLoader->unload(); // answers what the core still owes, through the dispatcher
        s.pLoader.reset();
    }
    s.pDispatcher.reset();
    s.pDc = nullptr;
    s.bLoadFailed = false;
    s.iProxies = 0;
}

bool CTuvoDcMTProxy::hasCore()
{
    return shared().pDc != nullptr;
}

void CTuvoDcMTProxy::setRequestTimeoutMs(int iMs)
{
    shared().iTimeoutMs = iMs;
}

int CTuvoDcMTProxy::requestTimeoutMs()
{
    return shared().iTimeoutMs;
}

void CTuvoDcMTProxy::setLibraryFolder(const QString &rsFolder)
{
    shared().sFolder = rsFolder;
}

bool CTuvoDcMTProxy::event(QEvent *pEvent)
{
    if (pEvent->type() != QEvent::Type(s_iRequestEvent))
        return false;
    QMutexLocker lock(&m_StateMutex);
    const quint64 uId = m_uWaitingId;
    const QString sRequest = m_sRequest;
    // One event per request; a late event of a request given up finds the
    // next one sent already, or nobody waiting.
    if (uId == 0 || uId == m_uSentId)
        return true;
    m_uSentId = uId;
    lock.unlock();
    Shared &s = shared();
    if (s.pDc && s.pDispatcher)
        s.pDispatcher->Send(*s.pDc, this, uId, sRequest);
    else
        CTuvoDcMTDispatcher::Deliver(*this, uId, D::s_sFaultServer);
    return true;
}

void CTuvoDcMTProxy::HandleRequestFinished(const QString &)
{
    // The answer is stored already (see the dispatcher); wake the caller.
    m_Semaphore.release();
}

void CTuvoDcMTProxy::abortRequests()
{
    QMutexLocker lock(&m_StateMutex);
    m_bAborted = true;
    if (m_uWaitingId != 0) {
        m_sAnswer = D::s_sFaultServer;
        m_uAnsweredId = m_uWaitingId;
        m_Semaphore.release();
    }
}

bool CTuvoDcMTProxy::request(const QString &rsRequest, QString &rsAnswer)
{
    if (inGuiThread())
        return requestFromGuiThread(rsRequest, rsAnswer);

    QMutexLocker requestLock(&requestMutex()); // one request at a time in the process
    QMutexLocker lock(&m_StateMutex);
    if (m_bAborted) {
        rsAnswer = D::s_sFaultServer;
        return false;
    }
    const quint64 uId = shared().uNextId.fetchAndAddRelaxed(1);
    m_uWaitingId = uId;
    m_uAnsweredId = 0;
    m_sRequest = rsRequest;
    lock.unlock();
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(s_iRequestEvent)));

    const bool bReleased = m_Semaphore.tryAcquire(1, shared().iTimeoutMs);
    lock.relock();
    bool bAnswered = m_uAnsweredId == uId;
    if (!bReleased && bAnswered)
        m_Semaphore.tryAcquire(1, 0); // answered just as the wait ran out
    rsAnswer = bAnswered ? m_sAnswer : D::s_sFaultServer;
    bAnswered = bAnswered && !m_bAborted;
    m_uWaitingId = 0;
    m_sAnswer.clear();
    return bAnswered;
}

// The GUI thread serves the core itself, so it must not wait for itself:
// the request goes to the core directly and a local event loop runs until the
// answer comes or the bound passes.
bool CTuvoDcMTProxy::requestFromGuiThread(const QString &rsRequest, QString &rsAnswer)
{
    Shared &s = shared();
    if (!s.pDc || !s.pDispatcher || m_bAborted) {
        rsAnswer = D::s_sFaultServer;
        return false;
    }
    // A client of its own: the proxy's fields may belong to a worker's request.
    class OneAnswer : public CTuvoDcClient
    {
    public:
        void HandleRequestFinished(const QString &rsResponse) override
        {
            m_sAnswer = rsResponse;
            m_bDone = true;
            if (m_pLoop)
                m_pLoop->quit();
            if (m_bOrphan)
                deleteLater();
        }
        QString m_sAnswer;
        bool m_bDone = false;
        bool m_bOrphan = false;
        QEventLoop *m_pLoop = nullptr;
    };
    auto *pClient = new OneAnswer;
    s.pDc->HandleRequest(*pClient, rsRequest);
    if (!pClient->m_bDone) {
        QEventLoop loop;
        pClient->m_pLoop = &loop;
        QTimer::singleShot(s.iTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        pClient->m_pLoop = nullptr;
    }
    if (!pClient->m_bDone) {
        pClient->m_bOrphan = true; // the core still owes it its answer
        rsAnswer = D::s_sFaultServer;
        return false;
    }
    rsAnswer = pClient->m_sAnswer;
    delete pClient;
    return true;
}

void CTuvoDcMTProxy::setDataElement(const QString &rName, const QString &rValue)
{
    TUVODC_ASSERT(QString::compare(rName.left(s_sDc.length()), s_sDc) == 0);
    QString sAnswer;
    request(D::MakeSetDataElementRequest(rName.mid(3), rValue), sAnswer);
}

QString CTuvoDcMTProxy::getDataElement(const QString &rName)
{
    TUVODC_ASSERT(QString::compare(rName.left(s_sDc.length()), s_sDc) == 0);
    QString sAnswer;
    request(D::MakeGetDataElementRequest(rName.mid(3), D::s_sDepthAllLevels), sAnswer);
    return sAnswer;
}
