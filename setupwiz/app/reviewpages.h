#pragma once
// The review page (212: the overview of everything the execute page will
// do) and the run page (223: the program the profile names, watched each
// second until it ends or its time runs out).
#include <QTimer>
#include <memory>
#include <string>

#include "setupwiz/app/wizarddlg.h"
#include "setupwiz/profile/host_topic.h"

namespace setupwiz {

class CWizApp;
class CProcessHandle;

// The page forms and their English texts; idempotent.
void RegisterReviewPageForms();

class CPageReview : public CWizardPage
{
    Q_OBJECT

public:
    explicit CPageReview(CWizApp &app);
    void OnSetActive() override;
    // The overview as it is shown (lines end with "\r\n").
    std::string BuildOverview();

protected:
    bool OnInitDialog() override;

private:
    void AppendCustomFields(std::string &text);

    CWizApp &m_app;
};

class CPageRun : public CWizardPage
{
    Q_OBJECT

public:
    explicit CPageRun(CWizApp &app);
    ~CPageRun() override;
    void OnSetActive() override;
    bool OnKillActive() override;
    // The once-a-second check; public for the tests' clock.
    void OnTimer();
    // Tests shorten the second.
    void SetTickInterval(int ms) { m_timer.setInterval(ms); }
    int GetCount() const { return m_count; }
    bool IsShowingError() const { return m_showingError; }

protected:
    bool OnInitDialog() override;

private:
    void StartProgram();
    void ShowError(const std::string &text);
    std::string Title() const;

    CWizApp &m_app;
    CRunPageCmd m_runPage;
    CHostTopic *m_topic = nullptr;
    std::unique_ptr<CProcessHandle> m_process;
    QTimer m_timer;
    int m_count = 0;
    int m_timeout = 60;
    bool m_showingError = false;
    std::string m_waitMessage;
};

} // namespace setupwiz
