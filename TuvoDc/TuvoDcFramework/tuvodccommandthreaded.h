#pragma once
// A command whose blocking work runs on a worker thread while the command,
// its parameters and its completion stay in the thread that owns it. The
// worker reads a copy of the inputs taken before it starts and writes its
// results into a list of its own, which is handed over with the completion
// event (type 65533); no map is shared between the two threads.
#include <QEvent>
#include <QThread>

#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"

class CTuvoDcCommandThreaded;

class CTuvoDcCommandThreadedWorker : public QThread
{
public:
    explicit CTuvoDcCommandThreadedWorker(CTuvoDcCommandThreaded &rCommand) : m_rCommand(rCommand) {}
    bool GetResult() const { return m_bResult; }

protected:
    void run() override;

private:
    bool m_bResult = false;
    CTuvoDcCommandThreaded &m_rCommand;
};

class CTuvoDcCommandThreaded : public CTuvoDcCommand
{
    Q_OBJECT
public:
    static const QEvent::Type s_ExecuteDoneEvent = static_cast<QEvent::Type>(65533);

    explicit CTuvoDcCommandThreaded(bool bExpirable);
    // Waits for a running worker; no ExecuteFinished follows.
    ~CTuvoDcCommandThreaded() override;

    // Starts the worker and returns at once.
    void ExecuteCommand() override;
    // The blocking work, on the worker thread: read inputs with GetParameter,
    // write results with SetResult; true when the work could be carried out.
    virtual bool ExecuteThreaded() = 0;

    void SetParameter(const QString &rsParameterID, const QString &rsValue, int ParameterDirection) override;
    using CTuvoDcCommand::GetParameter;
    bool GetParameter(const QString &rsParameterID, QString &rsValue, int ParameterDirection) const override;

    bool event(QEvent *pEvent) override;

protected:
    // Blocks until a running worker has ended. A subclass whose work reads
    // its own members calls this in its destructor, before they go.
    void WaitForWorker();

private:
    friend class CTuvoDcCommandThreadedWorker;
    bool OnWorkerThread() const;

    CTuvoDcCommandThreadedWorker m_Worker;
    TuvoDcParameterMap m_WorkerInputs;   // copy of the inputs, read by the worker only
    TuvoDcParameterMap m_WorkerResults;  // written by the worker, merged at completion
};
