/*
 * Runs a command's blocking work on its own QThread and completes it on the owner's thread.
 * ExecuteCommand copies the inputs into m_WorkerInputs, clears m_WorkerResults and starts the
 * worker. On the worker thread, run calls ExecuteThreaded, whose GetParameter and SetParameter
 * calls are redirected to those two private maps. The worker then posts a completion event to the
 * command. event() then merges the worker's results into the normal result map and calls
 * FinishExecution, so ExecuteFinished is emitted in the owner's thread.
 */
#include "TuvoDc/TuvoDcFramework/tuvodccommandthreaded.h"

#include <QCoreApplication>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"

void CTuvoDcCommandThreadedWorker::run()
{
    // The result is stored before the event is posted, so the owner can read it with GetResult
    // once it has waited for the thread.
    m_bResult = m_rCommand.ExecuteThreaded();
    QCoreApplication::postEvent(&m_rCommand, new QEvent(CTuvoDcCommandThreaded::s_ExecuteDoneEvent));
}

CTuvoDcCommandThreaded::CTuvoDcCommandThreaded(bool bExpirable) : CTuvoDcCommand(bExpirable), m_Worker(*this) {}

CTuvoDcCommandThreaded::~CTuvoDcCommandThreaded()
{
    WaitForWorker();
    // The completion event still queued goes with this object; the run ends here.
    m_bExecuting = false;
}

void CTuvoDcCommandThreaded::WaitForWorker()
{
    if (m_Worker.isRunning())
        m_Worker.wait();
}

bool CTuvoDcCommandThreaded::OnWorkerThread() const
{
    return QThread::currentThread() == &m_Worker;
}

void CTuvoDcCommandThreaded::ExecuteCommand()
{
    // A previous worker has posted its event before it ends; make sure it has.
    if (m_Worker.isRunning())
        m_Worker.wait();
    // The worker reads this snapshot, so inputs set after the start do not reach the running work.
    m_WorkerInputs = GetInputs();
    m_WorkerResults.clear();
    m_Worker.start();
}

void CTuvoDcCommandThreaded::SetParameter(const QString &rsParameterID, const QString &rsValue,
                                          int ParameterDirection)
{
    // On the worker thread only results are accepted, and they go to the worker's own map. Any
    // input write is reported and dropped.
    if (OnWorkerThread()) {
        TUVODC_ASSERT(DIRECTION_RESULT == ParameterDirection);
        if (ParameterDirection == DIRECTION_RESULT)
            m_WorkerResults.insert(rsParameterID, rsValue);
        return;
    }
    CTuvoDcCommand::SetParameter(rsParameterID, rsValue, ParameterDirection);
}

bool CTuvoDcCommandThreaded::GetParameter(const QString &rsParameterID, QString &rsValue,
                                          int ParameterDirection) const
{
    if (!OnWorkerThread())
        return CTuvoDcCommand::GetParameter(rsParameterID, rsValue, ParameterDirection);
    TUVODC_ASSERT(!rsParameterID.isEmpty());
    // UNSPECIFIED searches results first, then inputs, matching the base command's order. Any
    // other direction value returns false without touching rsValue.
    const TuvoDcParameterMap *pMaps[2] = {nullptr, nullptr};
    if (ParameterDirection == DIRECTION_RESULT) {
        pMaps[0] = &m_WorkerResults;
    } else if (ParameterDirection == DIRECTION_INPUT) {
        pMaps[0] = &m_WorkerInputs;
    } else if (ParameterDirection == DIRECTION_UNSPECIFIED) {
        pMaps[0] = &m_WorkerResults;
        pMaps[1] = &m_WorkerInputs;
    } else {
        return false;
    }
    for (const TuvoDcParameterMap *pMap : pMaps) {
        if (pMap && pMap->contains(rsParameterID)) {
            rsValue = pMap->value(rsParameterID);
            return true;
        }
    }
    // A name found in neither map yields "<unknown/>" and false, as the base GetParameter does.
    rsValue = s_sUnknownValue;
    return false;
}

bool CTuvoDcCommandThreaded::event(QEvent *pEvent)
{
    if (pEvent->type() != s_ExecuteDoneEvent) {
        // Custom events of others are not taken; Qt's own (deferred delete,
        // queued calls) are handled as by any object.
        if (pEvent->type() >= QEvent::User)
            return false;
        return CTuvoDcCommand::event(pEvent);
    }
    m_Worker.wait();  // the worker has posted this as its last act
    // The map is copied and cleared before merging, so the next ExecuteCommand starts from an
    // empty worker result map.
    const TuvoDcParameterMap results = m_WorkerResults;
    m_WorkerResults.clear();
    for (auto it = results.constBegin(); it != results.constEnd(); ++it)
        CTuvoDcCommand::SetParameter(it.key(), it.value(), DIRECTION_RESULT);
    // The results are merged either way, but FinishExecution and its signal follow only if an
    // execution is marked as running.
    if (m_bExecuting)
        FinishExecution(m_Worker.GetResult());
    return true;
}
