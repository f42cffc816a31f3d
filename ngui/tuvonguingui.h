#pragma once
// The diagnostic tool's program object and one run of it.
//
// CTuvoNguiNgui builds a run: the six repositories, the request queue, poll
// timer and worker, the data-collector client, the language, the GUI
// manager widget and an optional test driver. A run ends when the GUI
// manager widget is destroyed; a restart request starts a new run in the
// same process. CTuvoNguiApp is the application object; tuvoMain the entry.
#include <QApplication>
#include <QLibrary>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodclog.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"

class CTuvoDcClient;
class CTuvoDcMTProxy;
class CTuvoNguiDataElement;
class CTuvoNguiItfc;
class CTuvoNguiPollTimer;
class CTuvoNguiRepository;
class CTuvoNguiRequestQueue;
class CTuvoNguiWorker;
class SingleInstance;

class CTuvoNguiApp : public QApplication
{
    Q_OBJECT

public:
    CTuvoNguiApp(int &argc, char **argv);
    ~CTuvoNguiApp() override;
    // The run's "Ngui.Exit" (one reference held), or none.
    void holdExit(CTuvoNguiDataElement *pExit);
    void forgetExit();

private:
    // The session is ending: the run ends as if asked to.
    void endSession();
    QPointer<CTuvoNguiDataElement> m_pExit;
};

// The guard that keeps the tool to one instance per user ("SEM_TUVO"), held
// from the start to the end of the process.
class CTuvoNguiSingleInstance
{
public:
    static constexpr int s_iAlreadyRunning = 183;
    CTuvoNguiSingleInstance();
    ~CTuvoNguiSingleInstance();
    // 0: this is the one instance; 183: another one runs; any other number:
    // the guard could not be made (its reason is in errorString()).
    int errorCode() const { return m_iError; }
    QString errorString() const;
    SingleInstance &guard() { return *m_pGuard; }

private:
    std::unique_ptr<SingleInstance> m_pGuard;
    int m_iError = 0;
};

// A top-level window that is never shown; other processes reach the running
// tool through it (a second start, an installer).
class CTuvoNguiCloseWidget : public QWidget
{
    Q_OBJECT

public:
    CTuvoNguiCloseWidget();
    // What the window system's focus message does: the plug-ins raise their window.
    void externalFocus();
    // What the window system's close does: the run ends.
    void externalClose();

protected:
    void closeEvent(QCloseEvent *pEvent) override;
    void keyPressEvent(QKeyEvent *pEvent) override;
};

class CTuvoNguiErrorSink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &rsError) override;
};

class CTuvoNguiMemLog : public QObject
{
    Q_OBJECT
public:
    CTuvoNguiMemLog();
    ~CTuvoNguiMemLog() override;

private:
    std::unique_ptr<CTuvoLogFile> m_pLog;
};

class CTuvoNguiNgui : public QObject
{
    Q_OBJECT

public:
    static constexpr int s_iRunExiting = 2;

    // The run's central object (made on first use with the arguments).
    static CTuvoNguiNgui *instance(const QStringList &rArguments = QStringList());
    static CTuvoNguiNgui *current();
    static void destroyInstance();
    ~CTuvoNguiNgui() override;

    virtual CTuvoDcClient *dcClient();
    virtual CTuvoNguiDataElement *findDataElement(const QString &rsName);
    virtual void showMessage(const QString &rsText);

    QString directory(const QString &rsKey) const;
    int repositoryCount() const { return int(m_Repositories.size()); }
    CTuvoNguiRepository *repository(const QString &rsPrefix) const;
    CTuvoNguiItfc *itfc() const { return m_pItfc.get(); }
    CTuvoNguiRequestQueue *queue() const { return m_pQueue.get(); }
    CTuvoNguiPollTimer *pollTimer() const { return m_pPollTimer.get(); }
    CTuvoNguiWorker *worker() const { return m_pWorker.get(); }
    CTuvoNguiCloseWidget *closeWidget() const { return m_pCloseWidget.get(); }
    int runState() const { return m_iRunState; }
    void setRestartFlag(bool *pbRestart) { m_pbRestart = pbRestart; }

    bool createDcClient();
    bool startGuiManager();
    bool startTestDriver();
    bool loadLanguage();
    bool loadTranslation(const QString &rsLanguage);
    void shutdown();

    // Message boxes are a service, so runs without a screen can answer them.
    using MessagePresenter = std::function<void(const QString &rsTitle, const QString &rsText)>;
    static void setMessagePresenter(MessagePresenter presenter);
    // The language of the system's user interface, as a primary language number.
    static void setSystemLanguageForTesting(int iPrimaryLanguage);

public slots:
    void exitRequest(const QString &rsReason);
    void restartRequest(const QString &rsReason);
    void guiManId(const QString &rsId);
    void guiManState(const QString &rsState);
    void autoRestart();

protected:
    void customEvent(QEvent *pEvent) override;

private:
    explicit CTuvoNguiNgui(const QStringList &rArguments);
    CTuvoNguiRepository *repositoryFor(const QString &rsName) const;
    void stopWorker();
    static void release(CTuvoNguiDataElement *&rpElement, QObject *pReceiver);

    std::vector<std::unique_ptr<CTuvoNguiRepository>> m_Repositories;
    CTuvoNguiRepository *m_pRepNgui = nullptr;
    std::unique_ptr<CTuvoNguiRequestQueue> m_pQueue;
    std::unique_ptr<CTuvoNguiPollTimer> m_pPollTimer;
    std::unique_ptr<CTuvoNguiWorker> m_pWorker;
    std::unique_ptr<CTuvoDcMTProxy> m_pDcClient;
    std::atomic<CTuvoDcMTProxy *> m_pDcClientShared{nullptr}; // read by the worker
    CTuvoNguiErrorSink m_ErrorSink;
    std::unique_ptr<CTuvoNguiItfc> m_pItfc;
    std::unique_ptr<QTranslator> m_pTranslator;
    std::unique_ptr<QWidget> m_pMainWidget;
    std::unique_ptr<CTuvoNguiCloseWidget> m_pCloseWidget;
    std::unique_ptr<QLibrary> m_pTestLibrary;
    CTuvoNguiDataElement *m_pExit = nullptr;
    CTuvoNguiDataElement *m_pRestart = nullptr;
    CTuvoNguiDataElement *m_pGuiPoll = nullptr;
    CTuvoNguiDataElement *m_pLanguage = nullptr;
    CTuvoNguiDataElement *m_pDefaultId = nullptr;
    CTuvoNguiDataElement *m_pGuiManState = nullptr;
    QString m_sStartDir;
    QString m_sApplDir;
    int m_iRunState = 0;
    bool *m_pbRestart = nullptr;
    bool m_bShutdown = false;
};

// The program: single instance, then runs until no restart is asked for.
// Returns the process exit code (183 when another instance runs).
int tuvoMain(int argc, char **argv);
