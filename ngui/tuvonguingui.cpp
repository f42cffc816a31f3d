/*
 * Runs the program: tuvoMain sets up the application and the single-instance guard, then loops
 * over runs, each making the central CTuvoNguiNgui, creating the data-collector client, asking for
 * the GUI manager widget, optionally starting a test driver and entering the event loop. The
 * central object builds the request queue, poll timer, worker thread and repositories, and follows
 * the Ngui.Exit, Ngui.Restart and Ngui.Gui.Poll elements. An exit value asks for the manager
 * widget to be destroyed; when its state element reports destruction, a Stop request reaches the
 * worker, whose done event calls shutdown and leaves the event loop. A restart request sets the
 * loop's flag, so after the old central object is destroyed a new one is made.
 */
#include "ngui/tuvonguingui.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QSessionManager>

#include "TuvoDc/TuvoDcMTProxy/tuvodcmtproxy.h"
#include "ngui/tuvonguidefs.h"
#include "ngui/tuvonguiitfc.h"
#include "ngui/tuvonguirepository.h"
#include "ngui/tuvonguirepsettings.h"
#include "ngui/tuvonguiworker.h"
#include "platform/win32/win32.h"

namespace {

// Set both by instance() and by the constructor itself, so current() already works while the
// repositories are being made.
CTuvoNguiNgui *s_pInstance = nullptr;
CTuvoNguiNgui::MessagePresenter s_Presenter;
// Below zero means use the system locale; setSystemLanguageForTesting puts a fixed number here
// instead.
int s_iSystemLanguage = -1;

// Primary language number of the system's user interface, and its code.
const struct
{
    int iPrimary;
    const char *pszCode;
} s_Languages[] = {{0x13, "nl"}, {0x0C, "fr"}, {0x07, "de"}, {0x10, "it"},
                   {0x16, "pt"}, {0x0A, "es"}, {0x09, "en"}, {0x1D, "sv"}};

// The override comes first; otherwise the system language is mapped to the same numbers the table
// uses, and any other language gives 0, which matches no entry, so loadLanguage keeps "en".
int systemPrimaryLanguage()
{
    if (s_iSystemLanguage >= 0)
        return s_iSystemLanguage;
    switch (QLocale::system().language()) {
    case QLocale::Dutch: return 0x13;
    case QLocale::French: return 0x0C;
    case QLocale::German: return 0x07;
    case QLocale::Italian: return 0x10;
    case QLocale::Portuguese: return 0x16;
    case QLocale::Spanish: return 0x0A;
    case QLocale::Swedish: return 0x1D;
    case QLocale::English: return 0x09;
    default: return 0;
    }
}

const QString s_sExitReasonInstall = QStringLiteral("Install exit request (probably).");
const QString s_sFocusText = QStringLiteral("Received external focus event");

// Takes a reference through findDataElement, writes the value and drops that reference; with no
// central object or no such element nothing happens.
void writeElement(const QString &rsName, const QString &rsValue)
{
    CTuvoNguiNgui *pNgui = CTuvoNguiNgui::current();
    if (CTuvoNguiDataElement *pElement = pNgui ? pNgui->findDataElement(rsName) : nullptr) {
        pElement->setValue(rsValue);
        pElement->release();
    }
}

} // namespace

// ---- CTuvoNguiApp ----

CTuvoNguiApp::CTuvoNguiApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setObjectName(QStringLiteral("CTuvoNguiApp"));
    // Plug-in windows come and go; the run ends only when the GUI manager goes.
    setQuitOnLastWindowClosed(false);
    // At session end the exit element is written, so the run ends by the same path as any other
    // exit request.
    connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { endSession(); });
}

CTuvoNguiApp::~CTuvoNguiApp()
{
    forgetExit();
}

// Takes over the reference passed in; the one held before is released first, so holding twice does
// not leak. Null is accepted.
void CTuvoNguiApp::holdExit(CTuvoNguiDataElement *pExit)
{
    forgetExit();
    m_pExit = pExit;
}

void CTuvoNguiApp::forgetExit()
{
    if (m_pExit)
        m_pExit->release();
    m_pExit = nullptr;
}

void CTuvoNguiApp::endSession()
{
    if (!m_pExit)
        return;
    // m_pExit is cleared first so a nested endSession does nothing; the QPointer turns null if the
    // slots reached by setValue delete the element, and then the release is skipped.
    QPointer<CTuvoNguiDataElement> pExit = m_pExit;
    m_pExit = nullptr;
    pExit->setValue(QStringLiteral("End Session request"));
    if (pExit)
        pExit->release();
}

// ---- CTuvoNguiSingleInstance ----

CTuvoNguiSingleInstance::CTuvoNguiSingleInstance()
    : m_pGuard(std::make_unique<SingleInstance>(QStringLiteral("SEM_TUVO")))
{
    // Three outcomes: 0 when locked, s_iAlreadyRunning when the guard reports another instance, 1
    // otherwise; tuvoMain refuses to start only in the second case.
    if (m_pGuard->tryLock())
        m_iError = 0;
    else if (m_pGuard->errorString() == QLatin1String("another instance is running"))
        m_iError = s_iAlreadyRunning;
    else
        m_iError = 1;
}

CTuvoNguiSingleInstance::~CTuvoNguiSingleInstance() = default;

QString CTuvoNguiSingleInstance::errorString() const
{
    return m_pGuard->errorString();
}

// ---- CTuvoNguiCloseWidget ----

CTuvoNguiCloseWidget::CTuvoNguiCloseWidget()
{
    setObjectName(QStringLiteral("CTuvoNguiCloseWidget"));
    setWindowTitle(QStringLiteral("TUVO Main Window"));
}

void CTuvoNguiCloseWidget::externalFocus()
{
    writeElement(QStringLiteral("Gui.SetFocus"), s_sFocusText);
}

void CTuvoNguiCloseWidget::externalClose()
{
    writeElement(QStringLiteral("Ngui.Exit"), s_sExitReasonInstall);
}

void CTuvoNguiCloseWidget::closeEvent(QCloseEvent *pEvent)
{
    // Only a close coming from the window system writes Ngui.Exit; a close made by the program is
    // simply accepted, and the window closes in both cases.
    if (pEvent->spontaneous())
        externalClose();
    pEvent->accept();
}

void CTuvoNguiCloseWidget::keyPressEvent(QKeyEvent *pEvent)
{
    // A spontaneous key press counts as a focus request; which key it was is not looked at.
    if (pEvent->spontaneous())
        externalFocus();
}

// ---- CTuvoNguiErrorSink, CTuvoNguiMemLog ----

void CTuvoNguiErrorSink::ReportError(const QString &rsError)
{
    // While a central object exists the error goes to its message dialog; otherwise only to the Qt
    // warning log.
    if (CTuvoNguiNgui *pNgui = CTuvoNguiNgui::current())
        pNgui->showMessage(rsError);
    else
        qWarning("%s", qPrintable(rsError));
}

CTuvoNguiMemLog::CTuvoNguiMemLog()
    : m_pLog(std::make_unique<CTuvoLogFile>("TuvoNguiMemLog.txt"))
{
    setObjectName(QStringLiteral("CTuvoNguiMemLog"));
}

CTuvoNguiMemLog::~CTuvoNguiMemLog() = default;

// ---- CTuvoNguiNgui ----

CTuvoNguiNgui *CTuvoNguiNgui::instance(const QStringList &rArguments)
{
    // The arguments count only on the first call; later calls return the existing object.
    if (!s_pInstance)
        s_pInstance = new CTuvoNguiNgui(rArguments);
    return s_pInstance;
}

CTuvoNguiNgui *CTuvoNguiNgui::current()
{
    return s_pInstance;
}

void CTuvoNguiNgui::destroyInstance()
{
    delete s_pInstance;
    s_pInstance = nullptr;
}

void CTuvoNguiNgui::setMessagePresenter(MessagePresenter presenter)
{
    s_Presenter = std::move(presenter);
}

void CTuvoNguiNgui::setSystemLanguageForTesting(int iPrimaryLanguage)
{
    s_iSystemLanguage = iPrimaryLanguage;
}

CTuvoNguiNgui::CTuvoNguiNgui(const QStringList &rArguments)
{
    setObjectName(QStringLiteral("CTuvoNguiNgui"));
    // The repositories call findDataElement and current() during construction, so the pointer must
    // be set before step 4.
    s_pInstance = this; // the repositories ask for it while they are made

    // 1. Directories: the program's folder becomes the current one.
    m_sStartDir = QDir::currentPath();
    const QString sProgram = programFolder();
    // When the program folder is unknown the current directory stays where it is and the folder
    // reads as the unknown value.
    m_sApplDir = sProgram.isEmpty() ? TuvoNgui::s_sUnknownValue : sProgram;
    if (m_sApplDir != m_sStartDir && !sProgram.isEmpty())
        QDir::setCurrent(m_sApplDir);

    // 2. Windows of its own, never shown.
    m_pMainWidget = std::make_unique<QWidget>();
    m_pCloseWidget = std::make_unique<CTuvoNguiCloseWidget>();
    m_pItfc = std::make_unique<CTuvoNguiItfc>(this);

    // 3. Queue, poll timer and worker.
    m_pQueue = std::make_unique<CTuvoNguiRequestQueue>();
    // The lambda reads m_pQueue on every call, so the timer and the "Dc." repository see null once
    // shutdown resets the queue, not a dangling pointer.
    auto queueFn = [this] { return m_pQueue.get(); };
    m_pPollTimer = std::make_unique<CTuvoNguiPollTimer>(queueFn);
    m_pWorker = std::make_unique<CTuvoNguiWorker>(*m_pQueue, this);

    // 4. Repositories.
    auto pRepNgui = std::make_unique<CTuvoNguiRepNgui>(this);
    m_pRepNgui = pRepNgui.get();
    m_Repositories.push_back(std::move(pRepNgui));
    m_Repositories.push_back(std::make_unique<CTuvoNguiRepEnv>());
    // The language is read lazily: m_pLanguage is only set in step 5, so before that the
    // repository gets an empty text.
    m_Repositories.push_back(std::make_unique<CTuvoNguiRepArg>(rArguments, [this] {
        return m_pLanguage && m_pLanguage->getValue() != TuvoNgui::s_sUnknownValue ? m_pLanguage->getValue()
                                                                                    : QString();
    }));
    // The client is made later, in createDcClient; the repository reads the shared pointer each
    // time it needs it.
    m_Repositories.push_back(std::make_unique<CTuvoNguiRepDc>(queueFn, [this] { return m_pDcClientShared.load(); }));
    m_Repositories.push_back(std::make_unique<CTuvoNguiRepGui>());
    m_Repositories.push_back(std::make_unique<CTuvoNguiRepSettings>());

    // 5. Language.
    m_pLanguage = findDataElement(QStringLiteral("Ngui.Language"));
    loadLanguage();

    // 6. The elements the run follows.
    m_pExit = findDataElement(QStringLiteral("Ngui.Exit"));
    if (m_pExit)
        connect(m_pExit, &CTuvoNguiDataElement::value, this, &CTuvoNguiNgui::exitRequest);
    m_pRestart = findDataElement(QStringLiteral("Ngui.Restart"));
    if (m_pRestart)
        connect(m_pRestart, &CTuvoNguiDataElement::value, this, &CTuvoNguiNgui::restartRequest);
    m_pGuiPoll = findDataElement(QStringLiteral("Ngui.Gui.Poll"));
    if (m_pGuiPoll)
        connect(m_pGuiPoll, &CTuvoNguiDataElement::value, m_pPollTimer.get(),
                qOverload<const QString &>(&CTuvoNguiPollTimer::setPollDelay));

    // 7. Every repository's own start (this makes the widget manager).
    for (const auto &pRepository : m_Repositories)
        pRepository->initialise();

    // 8. The worker.
    m_pWorker->start();
}

CTuvoNguiNgui::~CTuvoNguiNgui()
{
    // The worker is told to stop and waited for before anything it uses goes.
    stopWorker();
    m_pPollTimer.reset();
    m_pQueue.reset();

    // release() skips null pointers, so elements never found or already dropped are harmless here.
    for (CTuvoNguiDataElement **ppElement :
         {&m_pExit, &m_pRestart, &m_pGuiPoll, &m_pLanguage, &m_pDefaultId, &m_pGuiManState})
        release(*ppElement, this);

    // The "Ngui." repository first: its widget manager unloads the GUI
    // modules while the other repositories and the interface still exist.
    // Nothing hands out elements any more meanwhile.
    m_iRunState = s_iRunExiting;
    // Erasing from the front destroys the repositories in the order they were added, "Ngui."
    // first; clear() would not fix that order.
    while (!m_Repositories.empty())
        m_Repositories.erase(m_Repositories.begin());
    m_pDcClientShared = nullptr;
    m_pDcClient.reset();

    // The test driver is aborted while the interface still exists, and unloaded before the
    // interface is destroyed.
    if (m_pTestLibrary) {
        using AbortFn = void (*)(int, CTuvoNguiItfc *);
        if (auto abortDriver = reinterpret_cast<AbortFn>(m_pTestLibrary->resolve("AbortTestDriver")))
            abortDriver(0, m_pItfc.get());
        m_pTestLibrary->unload();
        m_pTestLibrary.reset();
    }
    m_pItfc.reset();
    m_pMainWidget.reset();
    m_pCloseWidget.reset();
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

// Cuts every connection from the element to the receiver, drops the reference and nulls the
// caller's pointer, so a second call does nothing.
void CTuvoNguiNgui::release(CTuvoNguiDataElement *&rpElement, QObject *pReceiver)
{
    if (!rpElement)
        return;
    QObject::disconnect(rpElement, nullptr, pReceiver, nullptr);
    rpElement->release();
    rpElement = nullptr;
}

void CTuvoNguiNgui::stopWorker()
{
    if (!m_pWorker)
        return;
    m_pWorker->stop();
    if (m_pQueue)
        m_pQueue->post(CTuvoNguiRequest::Stop, QString(), QString(), QString(), nullptr);
    // A request in flight would wait for this very thread: release it.
    if (m_pWorker->isRunning() && !m_pWorker->wait(500) && m_pDcClient)
        m_pDcClient->abortRequests();
    // After the bounded wait and the abort, the wait is unlimited; resetting the worker makes a
    // later call return at once.
    m_pWorker->wait();
    m_pWorker.reset();
}

CTuvoDcClient *CTuvoNguiNgui::dcClient()
{
    return m_pDcClient.get();
}

// The first repository whose owns() accepts the name wins, so the order of m_Repositories decides
// any overlap.
CTuvoNguiRepository *CTuvoNguiNgui::repositoryFor(const QString &rsName) const
{
    for (const auto &pRepository : m_Repositories)
        if (pRepository->owns(rsName))
            return pRepository.get();
    return nullptr;
}

CTuvoNguiRepository *CTuvoNguiNgui::repository(const QString &rsPrefix) const
{
    for (const auto &pRepository : m_Repositories)
        if (pRepository->prefix() == rsPrefix)
            return pRepository.get();
    return nullptr;
}

CTuvoNguiDataElement *CTuvoNguiNgui::findDataElement(const QString &rsName)
{
    if (m_iRunState == s_iRunExiting)
        return nullptr;
    CTuvoNguiRepository *pRepository = repositoryFor(rsName);
    return pRepository ? pRepository->getElement(rsName) : nullptr;
}

void CTuvoNguiNgui::showMessage(const QString &rsText)
{
    // Gui.Lock reads TRUE while the dialog is open and FALSE after it; its reference is dropped at
    // the end.
    CTuvoNguiDataElement *pLock = findDataElement(QStringLiteral("Gui.Lock"));
    if (pLock)
        pLock->setValue(TuvoNgui::s_sTrue);
    const QString sTitle = tr("Tuvo Assistant");
    // A presenter set through setMessagePresenter replaces the modal box.
    if (s_Presenter)
        s_Presenter(sTitle, rsText);
    else
        QMessageBox::critical(nullptr, sTitle, rsText, QMessageBox::Ok);
    if (pLock) {
        pLock->setValue(TuvoNgui::s_sFalse);
        pLock->release();
    }
}

QString CTuvoNguiNgui::directory(const QString &rsKey) const
{
    if (rsKey == QLatin1String("start"))
        return m_sStartDir;
    if (rsKey == QLatin1String("appl"))
        return m_sApplDir;
    if (rsKey == QLatin1String("work"))
        return QDir::currentPath();
    // An unknown key gives an empty but non-null text.
    return QString(QLatin1String(""));
}

bool CTuvoNguiNgui::loadTranslation(const QString &rsLanguage)
{
    auto pTranslator = std::make_unique<QTranslator>();
    // The path is relative to the current directory, which the constructor made the program
    // folder. The old translator is removed only after the new one loaded, so a failure leaves the
    // current translation in place.
    if (!pTranslator->load(QStringLiteral("tuvo_") + rsLanguage, QStringLiteral("./language")))
        return false;
    if (m_pTranslator)
        QCoreApplication::removeTranslator(m_pTranslator.get());
    m_pTranslator = std::move(pTranslator);
    QCoreApplication::installTranslator(m_pTranslator.get());
    return true;
}

bool CTuvoNguiNgui::loadLanguage()
{
    CTuvoNguiDataElement *pSetting = findDataElement(QStringLiteral("Settings.Language"));
    QString sLanguage = pSetting ? pSetting->getValue() : QString();
    if (pSetting)
        pSetting->release();
    // Example: with a German system the number 0x07 matches the "de" entry; with no match the
    // language stays "en".
    if (sLanguage.isEmpty() || sLanguage == TuvoNgui::s_sUnknownValue) {
        sLanguage = QStringLiteral("en");
        const int iPrimary = systemPrimaryLanguage();
        for (const auto &rLanguage : s_Languages)
            if (rLanguage.iPrimary == iPrimary)
                sLanguage = QString::fromLatin1(rLanguage.pszCode);
    }
    const QString sFailed =
        tr("Tuvo Assistant was unable to load the proper language files.\nThe application will continue in "
           "English.\nTo resolve this problem, please try reinstalling Tuvo Assistant.");
    // On failure the message is shown and English is tried; if that fails too the message appears
    // a second time. The result reports the first attempt only, and the element gets the last
    // language tried.
    const bool bLoaded = loadTranslation(sLanguage);
    if (!bLoaded) {
        showMessage(sFailed);
        if (sLanguage != QLatin1String("en")) {
            sLanguage = QStringLiteral("en");
            if (!loadTranslation(sLanguage))
                showMessage(sFailed);
        }
    }
    if (m_pLanguage)
        m_pLanguage->setValue(sLanguage);
    return bLoaded;
}

bool CTuvoNguiNgui::createDcClient()
{
    // The pointer is also published in m_pDcClientShared, where the "Dc." repository's lambda
    // finds it.
    m_pDcClient = std::make_unique<CTuvoDcMTProxy>(&m_ErrorSink);
    m_pDcClientShared = m_pDcClient.get();
    return m_pDcClient != nullptr;
}

bool CTuvoNguiNgui::startGuiManager()
{
    // The map entry comes first, and DefaultId is connected before the create request, whose sink
    // names Ngui.Gui.DefaultId, so the new widget's id reaches guiManId.
    CTuvoNguiDataElement *pMap = findDataElement(QStringLiteral("Ngui.Gui.Map.Map"));
    if (pMap) {
        pMap->setValue(m_pItfc->mapXml(QStringLiteral("GuiMan"), QStringLiteral("Manager"), QStringLiteral("0"),
                                       QStringLiteral("tuvoguimanager")));
        pMap->release();
    }
    m_pDefaultId = findDataElement(QStringLiteral("Ngui.Gui.DefaultId"));
    if (m_pDefaultId)
        connect(m_pDefaultId, &CTuvoNguiDataElement::value, this, &CTuvoNguiNgui::guiManId);
    CTuvoNguiDataElement *pCreate = findDataElement(QStringLiteral("Ngui.Gui.Widget.Create"));
    if (pCreate) {
        pCreate->setValue(m_pItfc->createXml(QStringLiteral("GuiMan"), QString(), QStringLiteral("Ngui.Gui.DefaultId")));
        pCreate->release();
    }
    // False when either element is missing or the run has already begun to end, as guiManId makes
    // it do for NoDll or NotCreated.
    return pMap && pCreate && m_iRunState != s_iRunExiting;
}

void CTuvoNguiNgui::guiManId(const QString &rsId)
{
    // The default id is wanted once: the element is dropped at its first value.
    release(m_pDefaultId, this);
    // A GUI manager that was not created leaves no window and no state to
    // end the run by: the run ends as when its module is missing.
    if (rsId == TuvoNgui::s_sNoDll || rsId == TuvoNgui::s_sNotCreated) {
        guiManState(TuvoNgui::s_sWidgetDestroyed);
        return;
    }
    release(m_pGuiManState, this);
    // Example: id "7" gives "Gui.Widget.7.State".
    m_pGuiManState = findDataElement(QStringLiteral("Gui.Widget.") + rsId + QStringLiteral(".State"));
    if (m_pGuiManState)
        connect(m_pGuiManState, &CTuvoNguiDataElement::value, this, &CTuvoNguiNgui::guiManState);
}

void CTuvoNguiNgui::guiManState(const QString &rsState)
{
    // Only a destroyed manager ends the run. With a queue, the Stop request lets the worker finish
    // first and its done event calls shutdown; without one, shutdown runs here.
    if (rsState != TuvoNgui::s_sWidgetDestroyed)
        return;
    release(m_pGuiManState, this);
    m_iRunState = s_iRunExiting;
    if (m_pQueue)
        m_pQueue->post(CTuvoNguiRequest::Stop, QString(), QString(), QString(), nullptr);
    else
        shutdown();
}

void CTuvoNguiNgui::customEvent(QEvent *pEvent)
{
    // Value events from the worker go to the repository owning the name; names no repository owns
    // are dropped.
    if (pEvent->type() == QEvent::Type(CTuvoNguiValueEvent::s_iType)) {
        auto *pValue = static_cast<CTuvoNguiValueEvent *>(pEvent);
        if (CTuvoNguiRepository *pRepository = repositoryFor(pValue->m_sName))
            pRepository->updateValue(pValue->m_sName, pValue->m_sValue);
    } else if (pEvent->type() == QEvent::Type(CTuvoNguiWorkerDoneEvent::s_iType)) {
        shutdown();
    }
}

void CTuvoNguiNgui::shutdown()
{
    // The guard makes a second call, from guiManState and then the done event, do nothing.
    if (m_bShutdown)
        return;
    m_bShutdown = true;
    release(m_pExit, this);
    release(m_pLanguage, this);
    // Repositories quit before the worker is joined; the queue goes only after the thread, and the
    // timer is disconnected from every receiver before it is deleted. exit(0) ends app.exec in
    // tuvoMain.
    for (const auto &pRepository : m_Repositories)
        pRepository->quit();
    stopWorker();
    m_pQueue.reset();
    if (m_pPollTimer)
        m_pPollTimer->disconnect();
    m_pPollTimer.reset();
    if (m_pMainWidget)
        m_pMainWidget->close();
    QCoreApplication::exit(0);
}

void CTuvoNguiNgui::exitRequest(const QString &)
{
    // The exit value itself is ignored: the manager is asked to go by type, with no id, and the
    // run ends when its state reports destruction.
    CTuvoNguiDataElement *pDestroy = findDataElement(QStringLiteral("Ngui.Gui.Widget.Destroy"));
    if (!pDestroy)
        return;
    pDestroy->setValue(m_pItfc->destroyXml(QString(), QStringLiteral("Manager")));
    pDestroy->release();
}

void CTuvoNguiNgui::autoRestart()
{
    exitRequest(QString());
}

void CTuvoNguiNgui::restartRequest(const QString &)
{
    // The flag is tuvoMain's bRestart; writing Ngui.Exit afterwards sends the restart through the
    // ordinary exit path.
    if (m_pbRestart)
        *m_pbRestart = true;
    if (m_pExit)
        m_pExit->setValue(QStringLiteral("Restart Requested"));
}

bool CTuvoNguiNgui::startTestDriver()
{
    CTuvoNguiDataElement *pTest = findDataElement(QStringLiteral("Arg.TEST"));
    // Without Arg.TEST the value is the unknown text and no driver starts; an empty value selects
    // "TestDriverMain".
    const QString sEntry = pTest ? pTest->getValue() : TuvoNgui::s_sUnknownValue;
    if (pTest)
        pTest->release();
    if (sEntry == TuvoNgui::s_sUnknownValue)
        return true;
    const QByteArray entryName = sEntry.isEmpty() ? QByteArray("TestDriverMain") : sEntry.toLatin1();
    // The library stays loaded across calls and is unloaded only by the destructor.
    if (!m_pTestLibrary) {
        auto pLibrary = std::make_unique<QLibrary>(QDir(programFolder()).filePath(QStringLiteral("tuvotestdriver")));
        if (!pLibrary->load()) {
            showMessage(tr("Unable to load library: ") + QStringLiteral("tuvotestdriver"));
            return false;
        }
        m_pTestLibrary = std::move(pLibrary);
    }
    using EntryFn = void (*)();
    using StartFn = void (*)(EntryFn, CTuvoNguiItfc *);
    auto start = reinterpret_cast<StartFn>(m_pTestLibrary->resolve("StartTestDriver"));
    auto entry = reinterpret_cast<EntryFn>(m_pTestLibrary->resolve(entryName.constData()));
    // A missing symbol ends the run before the event loop starts.
    if (!start || !entry)
        return false;
    start(entry, m_pItfc.get());
    return true;
}

// ---- entry ----

int tuvoMain(int argc, char **argv)
{
    CTuvoNguiApp app(argc, argv);
    CTuvoNguiSingleInstance single;
    // A second instance sends its message to the running one and returns s_iAlreadyRunning as its
    // exit code.
    if (single.errorCode() == CTuvoNguiSingleInstance::s_iAlreadyRunning) {
        // Wakes the running instance (the key-down message) and leaves.
        single.guard().sendMessage(QByteArrayLiteral("256"));
        return single.errorCode();
    }
    // Only another instance stops a start; a guard that cannot be made is
    // reported once and the tool runs without it.
    if (single.errorCode() != 0)
        qWarning("Tuvo Assistant runs without its single-instance guard: %s", qPrintable(single.errorString()));
    // In the running instance "256" gives focus and "16" a close; other messages, and any arriving
    // with no central object, are ignored.
    QObject::connect(&single.guard(), &SingleInstance::messageReceived, &app, [](const QByteArray &message) {
        CTuvoNguiNgui *pNgui = CTuvoNguiNgui::current();
        if (!pNgui || !pNgui->closeWidget())
            return;
        if (message == "256")
            pNgui->closeWidget()->externalFocus();
        else if (message == "16")
            pNgui->closeWidget()->externalClose();
    });

    bool bRestart = true;
    bool bRepeated = false;
    while (bRestart) {
        bRestart = false;
        CTuvoNguiNgui *pNgui = CTuvoNguiNgui::instance(app.arguments());
        std::vector<CTuvoNguiDataElement *> held;
        // The references are held until the run ends and released before the central object is
        // destroyed.
        if (bRepeated) {
            // The new run starts in the foreground.
            for (const char *pszName : {"Arg.b", "Arg.background"}) {
                if (CTuvoNguiDataElement *pArg = pNgui->findDataElement(QString::fromLatin1(pszName))) {
                    pArg->setValue(TuvoNgui::s_sUnknownValue);
                    held.push_back(pArg);
                }
            }
        }
        pNgui->setRestartFlag(&bRestart);
        auto pMemLog = std::make_unique<CTuvoNguiMemLog>();
        // The application holds an Ngui.Exit reference so that endSession can write it at session
        // end.
        app.holdExit(pNgui->findDataElement(QStringLiteral("Ngui.Exit")));
        // The steps short-circuit: any failure skips the event loop, but teardown below still
        // runs.
        if (pNgui->createDcClient() && pNgui->startGuiManager() && pNgui->startTestDriver() &&
            pNgui->runState() != CTuvoNguiNgui::s_iRunExiting)
            app.exec();
        // References are dropped before the central object goes; flushing DeferredDelete then
        // frees elements whose repository was already gone, before the next run starts.
        app.forgetExit();
        for (CTuvoNguiDataElement *pArg : held)
            pArg->release();
        CTuvoNguiNgui::destroyInstance();
        pMemLog.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bRepeated = true;
    }
    // 0 normally, or 1 when the guard could not be made.
    return single.errorCode();
}
