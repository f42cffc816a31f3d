#pragma once
// CTuvoDiagDialog: the "Diagnostics" window. It runs the self-test against
// the active device and shows its progress as four stage pictures
// (computer, device, ISP, Internet), then has the report logger write the
// report and offers the troubleshooter after a fatal failure or Finish.
//
// The report's end is awaited for a bounded time (logWaitMs, setting
// "Settings.DiagLogTimeoutMs"): a logger that answers "FAILED" or never
// answers still ends the run and unlocks the tool. GUI thread only; the
// self-test thread reaches the window by posted events only.
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "gui/common/tuvoguiplugin.h"
#include "gui/diag/tuvotroubleshootdialog.h"

class QProgressBar;
class QPushButton;
class QTreeWidget;
class QThread;
class CTuvoNguiDataElement;

// A picture label that remembers its picture's name and changes only when
// the name does.
class CTuvoDiagPicture : public QLabel
{
public:
    CTuvoDiagPicture(QWidget *pParent, const QString &rsName, bool bScaled);
    void setPicture(const QString &rsName);
    QString pictureName() const { return m_sName; }

private:
    QString m_sName;
};

class CTuvoDiagDialog : public QDialog, public CTuvoWidget
{
    Q_OBJECT
public:
    enum class State { Ready, Testing, Problem, Done };
    enum class Event { Start, RunFailed, RunPassed, Troubleshoot, Quit };
    static constexpr int s_iDefaultLogWaitMs = 60000;

    // Makes the runner of one self-test with the window as receiver; null
    // when none is to run (tests that post the events themselves).
    using RunnerFactory = std::function<QThread *(QObject *pReceiver)>;

    CTuvoDiagDialog(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoDiagDialog() override;

    void setRunnerFactory(RunnerFactory factory) { m_RunnerFactory = std::move(factory); }
    // What the module's holder does each time it shows the window.
    void showFromHolder();

    State state() const { return m_eState; }
    int stage() const { return m_iStage; }
    int mode() const { return m_iMode; }
    bool isStandaloneSelftest() const { return m_bStandaloneSelftest; }
    bool isStandaloneWindow() const { return m_bStandaloneWindow; }
    QString errorId() const { return m_sErrorId; }
    int logWaitMs() const { return m_iLogWaitMs; }
    bool handle(Event eEvent);
    CTuvoTroubleshootDialog *troubleshooter() const { return m_pTroubleshoot; }

public slots:
    void endLog(const QString &rsValue);
    void updateLevel(const QString &rsValue);
    void closeDialog();
    void showTroubleshoot();
    void closeTroubleshoot();
    void showTest();
    void updateAnimation();
    void updateFocus(const QString &rsValue);

protected:
    bool event(QEvent *pEvent) override;
    void keyPressEvent(QKeyEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;

private:
    void startRun();
    void goToStage(int iStage);
    void endRun();
    void offerTroubleshooting();
    void offerFinish();
    void setStatusForStage();
    void appendRow(const QStringList &rlsShort, const QStringList &rlsFull);
    void setLastResult(const QString &rsResult);
    void applyMode();

    State m_eState = State::Ready;
    int m_iStage = 4;
    int m_iMode = 0;
    bool m_bPhase = false;
    bool m_bStandaloneSelftest = false;
    bool m_bStandaloneWindow = false;
    bool m_bStopped = false;
    bool m_bLogStarted = false;
    bool m_bWaitingForLog = false;
    bool m_bLocked = false; // this window holds one lock of the tool
    int m_iTick = 0;
    int m_iLogWaitMs = s_iDefaultLogWaitMs;
    QString m_sErrorId;
    QTimer m_Animation;
    QTimer m_LogWait;
    QThread *m_pThread = nullptr;
    QPointer<CTuvoTroubleshootDialog> m_pTroubleshoot;
    RunnerFactory m_RunnerFactory;
    CTuvoNguiDataElement *m_pUserLevel = nullptr;
    CTuvoNguiDataElement *m_pLogging = nullptr;
    CTuvoNguiDataElement *m_pSetFocus = nullptr;

    CTuvoDiagPicture *m_pStage[4] = {};
    QLabel *m_pStageLabel[4] = {};
    QLabel *m_pSelftestStatus = nullptr;
    QLabel *m_pSelftestMessage = nullptr;
    QProgressBar *m_pSelftestProgressBar = nullptr;
    QTreeWidget *m_pTestList0 = nullptr;
    QTreeWidget *m_pTestList1 = nullptr;
    QPushButton *m_pTestButton = nullptr;
    QPushButton *m_pEndButton = nullptr;
};
