/*
 * Implements the test helpers. AssertCapture swaps in a Qt message handler that keeps only
 * assertion warnings in a static list. FakeCommand counts its runs and sets its scripted results
 * before it finishes. FunctionBuilder records each build's first-build flag and runs its function
 * either at once or from a timer. A negative delay, or a command that is not async, finishes
 * inside the call that started it; otherwise the event loop must run before the finish signal
 * arrives.
 */
#include "TuvoDc/TuvoDcFramework/tests/tuvodc_test_support.h"

namespace tuvodc_test {

// Static because Handler is a plain function pointer; each AssertCapture clears it on
// construction, so only one capture should be live at a time.
QStringList AssertCapture::s_Messages;

AssertCapture::AssertCapture()
{
    s_Messages.clear();
    // The previous handler is kept so the destructor can put it back. Handler never forwards, so
    // any message that is not an assertion is dropped while a capture lives.
    m_Previous = qInstallMessageHandler(&AssertCapture::Handler);
}

AssertCapture::~AssertCapture()
{
    qInstallMessageHandler(m_Previous);
}

bool AssertCapture::Contains(const QString &rsCondition) const
{
    for (const QString &s : s_Messages) {
        // Matches the condition inside its quotes, so the caller must pass the whole condition
        // text exactly.
        if (s.contains(QLatin1String("ASSERT: \"") + rsCondition + QLatin1Char('"')))
            return true;
    }
    return false;
}

void AssertCapture::Handler(QtMsgType, const QMessageLogContext &, const QString &rsMessage)
{
    if (rsMessage.startsWith(QLatin1String("ASSERT: ")))
        s_Messages.append(rsMessage);
}

void FakeCommand::ExecuteCommand()
{
    // Counted before the script runs, so the first execution's script sees run 1.
    ++m_iRuns;
    if (m_bAsync)
        QTimer::singleShot(5, this, [this] { Complete(); });
    else
        Complete();
}

void FakeCommand::Complete()
{
    // Inputs are read at completion time, so inputs set after ExecuteCommand but before a delayed
    // Complete are seen.
    const TuvoDcParameterMap results = m_Script ? m_Script(m_iRuns, GetInputs()) : TuvoDcParameterMap();
    for (auto it = results.constBegin(); it != results.constEnd(); ++it)
        SetResult(it.key(), it.value());
    FinishExecution(m_bOk);
}

void FunctionBuilder::Build(bool bFirstBuild)
{
    // Recorded when the build starts, even if the function runs later from the timer.
    m_Builds.append(bFirstBuild);
    auto run = [this, bFirstBuild] {
        if (m_Build)
            m_Build(*this, bFirstBuild);
        emit BuildFinished();
    };
    // A negative delay builds and emits BuildFinished inside this call.
    if (m_iDelayMs < 0)
        run();
    else
        QTimer::singleShot(m_iDelayMs, this, run);
}

} // namespace tuvodc_test
