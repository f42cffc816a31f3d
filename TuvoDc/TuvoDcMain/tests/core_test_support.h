/*
 * Test doubles for the core: RecordingSink keeps every error report, and RecordingClient keeps
 * every answer in arrival order, optionally appends it to a shared log tagged with its name, then
 * runs an optional hook.
 */
#pragma once
#include <QStringList>
#include <functional>

#include "TuvoDc/TuvoDcMain/tuvodc.h"

namespace tuvodc_core_test {

class RecordingSink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &rsError) override { m_Reports.append(rsError); }
    QStringList m_Reports;
};

// Records every answer; may act on an answer (send another request, say).
class RecordingClient : public CTuvoDcClient
{
    Q_OBJECT
public:
    explicit RecordingClient(QStringList *pLog = nullptr, const QString &rsName = QString())
        : m_pLog(pLog), m_sName(rsName)
    {
    }
    void HandleRequestFinished(const QString &rsResponse) override
    {
        m_Answers.append(rsResponse);
        if (m_pLog)
            m_pLog->append(m_sName + ":" + rsResponse);
        if (m_OnAnswer)
            m_OnAnswer(rsResponse);
    }
    QStringList m_Answers;
    // Runs after the answer is stored and logged, so a hook that sends another request already
    // sees this answer in m_Answers and in the log.
    std::function<void(const QString &)> m_OnAnswer;

private:
    QStringList *m_pLog;
    QString m_sName;
};

} // namespace tuvodc_core_test
