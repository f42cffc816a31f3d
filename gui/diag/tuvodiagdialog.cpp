/*
 * Runs the self-test from a dialog that shows four stages (computer, device, ISP and Internet) as
 * pictures, with either a status line and progress bar or a result list chosen by user level.
 * startRun locks the GUI and starts a runner thread made by a stored factory; the thread posts
 * count, start, result, skip and end events, which event() turns into stage pictures, progress and
 * rows. After the end event, the dialog asks ngui for the report by writing the log file name and
 * waits on Gui.Log.Logging or a timeout; endRun then unlocks the GUI and moves the state machine
 * in handle() to Problem or Done. Problem offers the troubleshooter. A standalone self-test run
 * closes the program once the report has ended.
 */
#include "gui/diag/tuvodiagdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include "gui/common/tuvoguidefs.h"
#include "gui/diag/tuvodiagimages.h"
#include "gui/diag/tuvoselftestthread.h"
#include "gui/diag/tuvotroubleshootdialog.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {
// The list position is the stage index: indexOf of an event's location gives 0–3 for the four
// stages, 4 for "none", and -1 for an unknown location.
const QStringList s_lsStages = {TuvoGui::s_sLocHost, TuvoGui::s_sLocModem, TuvoGui::s_sLocIsp,
                                TuvoGui::s_sLocInternet, TuvoGui::s_sLocNone};
// stagePicture joins a name with a state; for example, stage 1 with "Ok" gives deviceOk.png. The
// error pictures do not follow this pattern.
const char *const s_apszStageNames[4] = {"computer", "device", "isp", "internet"};
const char *const s_apszErrorPictures[4] = {"computerError.png", "deviceErr.png", "ispErr.png", "internetErr.png"};

// QRect built from two corner points includes both corners, so box(0, 0, 466, 59) is 467 by 60
// pixels.
QRect box(int iLeft, int iTop, int iRight, int iBottom)
{
    return QRect(QPoint(iLeft, iTop), QPoint(iRight, iBottom));
}

// iStage must be in the range 0–3.
QString stagePicture(int iStage, const char *pszState)
{
    return QString::fromLatin1(s_apszStageNames[iStage]) + QLatin1String(pszState) + QStringLiteral(".png");
}
} // namespace

CTuvoDiagPicture::CTuvoDiagPicture(QWidget *pParent, const QString &rsName, bool bScaled)
    : QLabel(pParent)
{
    setScaledContents(bScaled);
    setPicture(rsName);
}

// Setting the same name again does nothing, so the 200 ms animation only reloads a picture when
// its name changes.
void CTuvoDiagPicture::setPicture(const QString &rsName)
{
    if (rsName == m_sName)
        return;
    m_sName = rsName;
    // A file path is loaded from disk; a bare name is one of the module's pictures.
    setPixmap(rsName.contains(QLatin1Char('/')) ? QPixmap(rsName) : diagPicture(rsName));
}

// Builds a fixed-size layout with absolute geometry, then reads its settings and chooses the mode
// and the standalone role from the program arguments.
CTuvoDiagDialog::CTuvoDiagDialog(const QString &rsId, CTuvoNguiItfc *pNgui)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint),
      CTuvoWidget(rsId, pNgui)
{
    setObjectName(QStringLiteral("CTuvoDiagDialog"));
    setModal(false);
    setFixedSize(467, 398);
    setWindowTitle(tr("Diagnostics - Tuvo Assistant"));

    (new CTuvoDiagPicture(this, QStringLiteral("top_banner.png"), true))->setGeometry(box(0, 0, 466, 59));
    // The bottom banner comes from Customisation/Images under the application folder when that
    // file exists. The program's own folder is used when ngui has no application folder, and the
    // built-in picture is used otherwise.
    const QString sApplication = readNguiValue(TuvoGui::s_sNguiDirApplication, pNgui);
    const QString sCustom = QDir(sApplication != TuvoGui::s_sUnknownValue && !sApplication.isEmpty()
                                     ? sApplication
                                     : QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("Customisation/Images/bottom_banner.png"));
    (new CTuvoDiagPicture(this, QFile::exists(sCustom) ? sCustom : QStringLiteral("bottom_banner.png"), true))
        ->setGeometry(box(0, 358, 466, 397));
    // Index i of each array belongs to stage i.
    const QRect stageBoxes[4] = {box(30, 76, 99, 151), box(140, 76, 209, 151), box(250, 76, 319, 151),
                                 box(360, 78, 429, 153)};
    const QRect labelBoxes[4] = {box(15, 153, 114, 182), box(125, 153, 224, 182), box(222, 153, 347, 182),
                                 box(350, 153, 439, 182)};
    const QString labelTexts[4] = {tr("My Computer"), tr("Kestrel"), tr("ISP"), tr("Internet")};
    const char *const labelNames[4] = {"m_pMyComputerLabel", "m_pKestrelLabel", "m_pISPLabel", "m_pInternetLabel"};
    for (int i = 0; i < 4; ++i) {
        m_pStage[i] = new CTuvoDiagPicture(this, stagePicture(i, "Grey"), true);
        m_pStage[i]->setGeometry(stageBoxes[i]);
        m_pStageLabel[i] = new QLabel(labelTexts[i], this);
        m_pStageLabel[i]->setObjectName(QLatin1String(labelNames[i]));
        QFont font = m_pStageLabel[i]->font();
        font.setBold(true);
        m_pStageLabel[i]->setFont(font);
        m_pStageLabel[i]->setAlignment(Qt::AlignCenter);
        m_pStageLabel[i]->setWordWrap(true);
        m_pStageLabel[i]->setGeometry(labelBoxes[i]);
    }
    // Three arrows sit between the four stages, 110 px apart: i = 0 gives x 110–126, and i = 2
    // gives x 330–346.
    for (int i = 0; i < 3; ++i) {
        auto *pArrow = new CTuvoDiagPicture(this, QStringLiteral("arrow.png"), false);
        pArrow->setObjectName(QStringLiteral("m_pArrow[%1]").arg(i));
        pArrow->setGeometry(box(110 + 110 * i, 106, 126 + 110 * i, 123));
    }
    auto *pLine = new QFrame(this);
    pLine->setObjectName(QStringLiteral("m_pLine"));
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    pLine->setGeometry(box(11, 180, 450, 199));

    // The status label, the message, the progress bar and both lists share one area; applyMode,
    // startRun and the offer methods switch which of them is visible.
    m_pSelftestStatus = new QLabel(tr("Ready to test your computer and Kestrel connectivity."), this);
    m_pSelftestStatus->setObjectName(QStringLiteral("m_pSelftestStatus"));
    QFont statusFont = m_pSelftestStatus->font();
    statusFont.setPointSize(10);
    statusFont.setBold(true);
    m_pSelftestStatus->setFont(statusFont);
    m_pSelftestStatus->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_pSelftestStatus->setWordWrap(true);
    m_pSelftestStatus->setGeometry(box(27, 210, 456, 249));
    m_pSelftestMessage = new QLabel(tr("Click 'Start Tests' to begin testing."), this);
    m_pSelftestMessage->setObjectName(QStringLiteral("m_pSelftestMessage"));
    m_pSelftestMessage->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_pSelftestMessage->setWordWrap(true);
    m_pSelftestMessage->setGeometry(box(40, 250, 459, 319));
    m_pSelftestProgressBar = new QProgressBar(this);
    m_pSelftestProgressBar->setObjectName(QStringLiteral("m_pSelftestProgressBar"));
    m_pSelftestProgressBar->setAlignment(Qt::AlignCenter);
    m_pSelftestProgressBar->setGeometry(box(24, 250, 444, 270));
    m_pSelftestProgressBar->hide();
    m_pTestList0 = new QTreeWidget(this);
    m_pTestList0->setObjectName(QStringLiteral("m_pTestList0"));
    m_pTestList0->setHeaderLabels({tr("Description"), tr("Result")});
    m_pTestList1 = new QTreeWidget(this);
    m_pTestList1->setObjectName(QStringLiteral("m_pTestList1"));
    m_pTestList1->setHeaderLabels({tr("Test ID"), tr("Description"), tr("Result")});
    for (QTreeWidget *pList : {m_pTestList0, m_pTestList1}) {
        pList->setRootIsDecorated(false);
        pList->setGeometry(box(11, 190, 450, 320));
        pList->hide();
    }
    m_pTestButton = new QPushButton(tr("&Start Tests"), this);
    m_pTestButton->setObjectName(QStringLiteral("m_pTestButton"));
    m_pTestButton->setGeometry(box(310, 328, 449, 352));
    connect(m_pTestButton, &QPushButton::clicked, this, &CTuvoDiagDialog::showTest);
    m_pEndButton = new QPushButton(tr("&Finish"), this);
    m_pEndButton->setObjectName(QStringLiteral("m_pEndButton"));
    m_pEndButton->setGeometry(box(160, 328, 299, 352));
    m_pEndButton->hide();

    m_Animation.setInterval(200);
    connect(&m_Animation, &QTimer::timeout, this, &CTuvoDiagDialog::updateAnimation);
    // The single-shot wait ends the run if the report never reports back; the flag check makes a
    // timeout that fires after endRun do nothing.
    m_LogWait.setSingleShot(true);
    connect(&m_LogWait, &QTimer::timeout, this, [this]() {
        if (m_bWaitingForLog)
            endRun();
    });
    // Only a positive integer replaces the default log wait; any other value keeps the default.
    bool bOk = false;
    const int iWait = readNguiValue(QStringLiteral("Settings.DiagLogTimeoutMs"), pNgui).toInt(&bOk);
    if (bOk && iWait > 0)
        m_iLogWaitMs = iWait;

    // A new runner thread is made for each run, and the dialog is passed as the receiver of its
    // events.
    m_RunnerFactory = [pNgui](QObject *pReceiver) -> QThread * {
        return new CTuvoSelftestThread(pReceiver, pNgui);
    };

    // With the open option naming Diagnostics, a selftest option gives a run that starts on show
    // and exits when done; without that option, the dialog is a standalone window that comes
    // forward when Gui.SetFocus changes.
    const bool bOpen = getArgValue(QStringLiteral("o,open"), pNgui) == QLatin1String("Diagnostics");
    if (bOpen && getArgValue(QStringLiteral("s,selftest"), pNgui) != TuvoGui::s_sUnknownValue) {
        m_bStandaloneSelftest = true;
    } else if (bOpen) {
        m_bStandaloneWindow = true;
        m_pSetFocus = pNgui ? pNgui->findDataElement(TuvoGui::s_sGuiSetFocus) : nullptr;
        if (m_pSetFocus)
            followNguiValue(m_pSetFocus, this, SLOT(updateFocus(QString)));
    }
    // The mode follows Gui.UserLevel until the first Start, which stops following it; without that
    // value the dialog stays in mode 0.
    m_pUserLevel = pNgui ? pNgui->findDataElement(TuvoGui::s_sGuiUserLevel) : nullptr;
    if (m_pUserLevel) {
        followNguiValue(m_pUserLevel, this, SLOT(updateLevel(QString)));
        updateLevel(m_pUserLevel->getValue());
    } else {
        applyMode();
    }
}

// The thread is joined before it is deleted. The troubleshooter is deleted through the guarded
// pointer, which is null once it has been closed.
CTuvoDiagDialog::~CTuvoDiagDialog()
{
    if (m_pThread) {
        m_pThread->wait();
        delete m_pThread;
    }
    if (m_bLocked)
        unlockGui(m_pNgui);
    delete m_pTroubleshoot.data();
    releaseNguiValue(this, m_pUserLevel);
    releaseNguiValue(this, m_pLogging);
    releaseNguiValue(this, m_pSetFocus);
}

void CTuvoDiagDialog::showFromHolder()
{
    show();
    raise();
    activateWindow();
    // Only a standalone self-test starts by itself when shown.
    if (m_bStandaloneSelftest)
        handle(Event::Start);
}

// A small state machine that returns whether the event applied in the current state. Start is
// accepted in every state except Testing, Troubleshoot only in Problem, Quit outside Testing, and
// the two run outcomes only in Testing.
bool CTuvoDiagDialog::handle(Event eEvent)
{
    switch (m_eState) {
    case State::Ready:
    case State::Problem:
    case State::Done:
        if (eEvent == Event::Start) {
            releaseNguiValue(this, m_pUserLevel);
            m_eState = State::Testing;
            startRun();
            return true;
        }
        if (eEvent == Event::Troubleshoot && m_eState == State::Problem) {
            // One troubleshooter is created and reused; its test signal starts a new run and its
            // close signal closes it.
            if (!m_pTroubleshoot) {
                m_pTroubleshoot = new CTuvoTroubleshootDialog(this, m_sErrorId, m_pNgui);
                connect(m_pTroubleshoot, &CTuvoTroubleshootDialog::test, this, &CTuvoDiagDialog::showTest);
                connect(m_pTroubleshoot, &CTuvoTroubleshootDialog::close, this, &CTuvoDiagDialog::closeTroubleshoot);
            }
            m_pTroubleshoot->show();
            m_pTroubleshoot->raise();
            return true;
        }
        if (eEvent == Event::Quit) {
            closeDialog();
            return true;
        }
        return false;
    case State::Testing:
        if (eEvent == Event::RunFailed) {
            m_eState = State::Problem;
            offerTroubleshooting();
            return true;
        }
        if (eEvent == Event::RunPassed) {
            m_eState = State::Done;
            offerFinish();
            return true;
        }
        return false;
    }
    return false;
}

void CTuvoDiagDialog::applyMode()
{
    // Mode 0 shows the status and the message; mode 1 shows the short list and mode 2 the full
    // list.
    m_pTestList0->setVisible(m_iMode == 1);
    m_pTestList1->setVisible(m_iMode == 2);
    m_pSelftestStatus->setVisible(m_iMode == 0);
    m_pSelftestMessage->setVisible(m_iMode == 0);
}

void CTuvoDiagDialog::updateLevel(const QString &rsValue)
{
    // HD gives mode 1, TEC gives mode 2, and any other value gives mode 0.
    if (rsValue == TuvoGui::s_sUserLevelHD)
        m_iMode = 1;
    else if (rsValue == TuvoGui::s_sUserLevelTEC)
        m_iMode = 2;
    else
        m_iMode = 0;
    applyMode();
}

void CTuvoDiagDialog::startRun()
{
    // The lock is taken only once, even for a repeated Start.
    if (!m_bLocked)
        lockGui(m_pNgui);
    m_bLocked = true;
    m_sErrorId.clear();
    m_bStopped = false;
    m_bLogStarted = false;
    // Stage 4 means "preparing": no stage picture animates, and updateAnimation adds a dot to the
    // status every second tick.
    m_iStage = 4;
    for (int i = 0; i < 4; ++i) {
        m_pStage[i]->setPicture(stagePicture(i, "Grey"));
        m_pStageLabel[i]->setEnabled(false);
    }
    m_pEndButton->hide();
    m_pTestButton->setEnabled(false);
    if (m_iMode == 1 || m_iMode == 2) {
        (m_iMode == 1 ? m_pTestList0 : m_pTestList1)->clear();
    } else {
        m_pSelftestMessage->hide();
        m_pSelftestStatus->setText(tr("Preparing test"));
        m_pSelftestProgressBar->reset();
        m_pSelftestProgressBar->setValue(0);
        m_pSelftestProgressBar->show();
    }
    m_Animation.start();
    // A thread left from an earlier run blocks a new one, and a factory that returns null starts
    // nothing.
    if (!m_pThread && m_RunnerFactory) {
        m_pThread = m_RunnerFactory(this);
        if (m_pThread)
            m_pThread->start();
    }
}

void CTuvoDiagDialog::setStatusForStage()
{
    static const char *const s_apszTexts[4] = {
        QT_TR_NOOP("Now testing your computer..."), QT_TR_NOOP("Now testing your device..."),
        QT_TR_NOOP("Now testing your ISP connection..."), QT_TR_NOOP("Now testing to the Internet...")};
    if (m_iStage >= 0 && m_iStage < 4)
        m_pSelftestStatus->setText(tr(s_apszTexts[m_iStage]));
}

void CTuvoDiagDialog::appendRow(const QStringList &rlsShort, const QStringList &rlsFull)
{
    // Mode 1 rows hold the description and result; mode 2 rows add the test id in front.
    QTreeWidget *pList = m_iMode == 1 ? m_pTestList0 : m_pTestList1;
    auto *pItem = new QTreeWidgetItem(pList, m_iMode == 1 ? rlsShort : rlsFull);
    pList->scrollToItem(pItem);
}

void CTuvoDiagDialog::setLastResult(const QString &rsResult)
{
    // The result goes into the last column of the newest row, which is the row added by the latest
    // start event; an empty list is left unchanged.
    QTreeWidget *pList = m_iMode == 1 ? m_pTestList0 : m_pTestList1;
    if (pList->topLevelItemCount() > 0)
        pList->topLevelItem(pList->topLevelItemCount() - 1)->setText(pList->columnCount() - 1, rsResult);
}

bool CTuvoDiagDialog::event(QEvent *pEvent)
{
    switch (int(pEvent->type())) {
    // The count is the progress bar's maximum and is used only in mode 0.
    case CTuvoSelftestCountEvent::s_iType:
        if (m_iMode == 0)
            m_pSelftestProgressBar->setMaximum(static_cast<CTuvoSelftestCountEvent *>(pEvent)->count());
        return true;
    case CTuvoSelftestStartEvent::s_iType: {
        auto *p = static_cast<CTuvoSelftestStartEvent *>(pEvent);
        // goToStage ignores the -1 of an unknown location and the 4 of "none".
        goToStage(s_lsStages.indexOf(p->locationId()));
        if (m_iMode != 0)
            appendRow({p->description(), tr("Testing...")}, {p->testId(), p->description(), tr("Testing...")});
        setStatusForStage();
        return true;
    }
    case CTuvoSelftestResultEvent::s_iType: {
        auto *p = static_cast<CTuvoSelftestResultEvent *>(pEvent);
        // Only a fatal failure records the error id used by the troubleshooter, stops the
        // animation and shows the error picture; a failure that is not fatal only puts its error
        // id in the list.
        if (!p->passed() && p->fatal()) {
            static const char *const s_apszProblems[4] = {
                QT_TR_NOOP("A problem is detected with your computer."),
                QT_TR_NOOP("A problem is detected with your device."),
                QT_TR_NOOP("A problem is detected with your ISP connection."),
                QT_TR_NOOP("A problem is detected to the Internet.")};
            m_sErrorId = p->errorId();
            m_Animation.stop();
            if (m_iStage >= 0 && m_iStage < 4) {
                m_pSelftestStatus->setText(tr(s_apszProblems[m_iStage]));
                m_pStage[m_iStage]->setPicture(QString::fromLatin1(s_apszErrorPictures[m_iStage]));
            }
        }
        if (m_iMode == 0)
            m_pSelftestProgressBar->setValue(p->done());
        else
            setLastResult(p->passed() ? tr("OK") : p->errorId());
        return true;
    }
    // Skipped tests get a row only in the full list; mode 1 shows nothing for them.
    case CTuvoSelftestSkipEvent::s_iType: {
        auto *p = static_cast<CTuvoSelftestSkipEvent *>(pEvent);
        if (m_iMode == 2)
            appendRow({}, {p->testId(), p->description(), tr("Skipped")});
        else if (m_iMode == 0)
            m_pSelftestProgressBar->setValue(p->done());
        return true;
    }
    case CTuvoSelftestEndEvent::s_iType:
        m_bStopped = static_cast<CTuvoSelftestEndEvent *>(pEvent)->stopped();
        if (m_pThread) {
            m_pThread->wait();
            delete m_pThread; // publishes the result XML
            m_pThread = nullptr;
        }
        // The logging value is followed before the file name is written, so the report's first
        // change cannot be missed; the wait timer bounds the time until endRun.
        releaseNguiValue(this, m_pLogging);
        m_pLogging = m_pNgui ? m_pNgui->findDataElement(TuvoGui::s_sGuiLogLogging) : nullptr;
        if (m_pLogging)
            followNguiValue(m_pLogging, this, SLOT(endLog(QString)));
        m_bWaitingForLog = true;
        m_LogWait.start(m_iLogWaitMs);
        // Writing the LOG argument as the log file name is what asks ngui for the report.
        writeNguiValue(TuvoGui::s_sGuiLogFileName, getArgValue(QStringLiteral("LOG"), m_pNgui), m_pNgui);
        return true;
    default:
        return QDialog::event(pEvent);
    }
}

// Marks every earlier stage Ok and enables the labels up to the new stage, then animates that
// stage. For example, iStage 2 enables labels 0–2 and makes pictures 0 and 1 Ok. iStage 5, at the
// end of a run, makes all four pictures Ok. The same stage again, 4, and negative values change
// nothing.
void CTuvoDiagDialog::goToStage(int iStage)
{
    if (iStage < 0 || iStage == m_iStage || iStage == 4)
        return;
    m_Animation.stop();
    if (iStage == 5)
        m_pStage[3]->setPicture(stagePicture(3, "Ok"));
    if (iStage >= 3) {
        m_pStageLabel[3]->setEnabled(true);
        m_pStage[2]->setPicture(stagePicture(2, "Ok"));
    }
    if (iStage >= 2) {
        m_pStageLabel[2]->setEnabled(true);
        m_pStage[1]->setPicture(stagePicture(1, "Ok"));
    }
    if (iStage >= 1) {
        m_pStageLabel[1]->setEnabled(true);
        m_pStage[0]->setPicture(stagePicture(0, "Ok"));
    }
    m_pStageLabel[0]->setEnabled(true);
    m_iStage = iStage;
    updateAnimation();
    m_Animation.start();
}

void CTuvoDiagDialog::updateAnimation()
{
    // The picture of the current stage alternates between Test1 and Test2 on each tick; stage 5 is
    // left as it is.
    m_bPhase = !m_bPhase;
    if (m_iStage >= 0 && m_iStage < 4) {
        m_pStage[m_iStage]->setPicture(stagePicture(m_iStage, m_bPhase ? "Test1" : "Test2"));
    } else if (m_iStage == 4 && (++m_iTick % 2) == 0) {
        m_pSelftestStatus->setText(m_pSelftestStatus->text() + QLatin1Char('.'));
    }
}

void CTuvoDiagDialog::endLog(const QString &rsValue)
{
    if (!m_bWaitingForLog)
        return;
    // TRUE marks that the report has begun; any later value other than TRUE ends the run.
    if (rsValue == TuvoGui::s_sTrue) {
        m_bLogStarted = true;
        return;
    }
    // A failed or missing report still ends the run, so the tool never stays locked.
    if (!m_bLogStarted && rsValue != QLatin1String("FAILED"))
        return;
    endRun();
}

// Stops the wait and unlocks first, so every path that ends a run releases the lock. A standalone
// self-test then requests exit instead of showing an outcome.
void CTuvoDiagDialog::endRun()
{
    m_bWaitingForLog = false;
    m_LogWait.stop();
    releaseNguiValue(this, m_pLogging);
    if (m_bLocked)
        unlockGui(m_pNgui);
    m_bLocked = false;
    if (m_bStandaloneSelftest) {
        closeDialog();
        return;
    }
    setEnabled(true);
    if (m_iMode == 0)
        m_pSelftestProgressBar->setValue(m_pSelftestProgressBar->maximum());
    if (m_bStopped) {
        m_Animation.stop();
        handle(Event::RunFailed);
    } else {
        // goToStage restarts the timer, so the animation is stopped after it.
        goToStage(5);
        m_Animation.stop();
        handle(Event::RunPassed);
    }
}

void CTuvoDiagDialog::offerTroubleshooting()
{
    // Removes the button's earlier connections to this dialog, so that a click runs only the slot
    // for the current outcome.
    m_pEndButton->disconnect(this);
    connect(m_pEndButton, &QPushButton::clicked, this, &CTuvoDiagDialog::showTroubleshoot);
    m_pEndButton->setText(tr("&Troubleshoot"));
    m_pEndButton->show();
    m_pEndButton->setFocus();
    m_pTestButton->setEnabled(true);
    m_pTestButton->setText(tr("&Start Over"));
    if (m_iMode == 0) {
        m_pSelftestProgressBar->hide();
        m_pSelftestMessage->setText(tr("Click 'Troubleshoot' to diagnose your problem or click 'Start Over' to "
                                       "re-test your\ncomputer and Kestrel connectivity."));
        m_pSelftestMessage->show();
    }
}

void CTuvoDiagDialog::offerFinish()
{
    // Same connection swap as in offerTroubleshooting, with the click now closing the dialog.
    m_pEndButton->disconnect(this);
    connect(m_pEndButton, &QPushButton::clicked, this, &CTuvoDiagDialog::closeDialog);
    m_pEndButton->setText(tr("&Finish"));
    m_pEndButton->show();
    m_pEndButton->setFocus();
    m_pTestButton->setEnabled(true);
    m_pTestButton->setText(tr("&Start Over"));
    if (m_iMode == 0) {
        m_pSelftestProgressBar->hide();
        m_pSelftestStatus->setText(tr("Troubleshoot is finished sucessful."));
        m_pSelftestMessage->setText(tr("Click 'Finish' to quit diagnostics or click 'Start Over' to re-test your "
                                       "computer\nand Kestrel connectivity."));
        m_pSelftestMessage->show();
    }
}

void CTuvoDiagDialog::closeDialog()
{
    // Both standalone roles end the whole program; otherwise only this widget is destroyed, by its
    // id.
    if (m_bStandaloneSelftest || m_bStandaloneWindow)
        requestExit(QStringLiteral("diagnostics standalone quit"), m_pNgui);
    else
        requestWidgetDestroy(m_sId, m_pNgui);
}

void CTuvoDiagDialog::showTroubleshoot()
{
    handle(Event::Troubleshoot);
}

void CTuvoDiagDialog::closeTroubleshoot()
{
    // Called from the troubleshooter's own signal: it goes once that returns.
    if (m_pTroubleshoot) {
        m_pTroubleshoot->hide();
        m_pTroubleshoot->deleteLater();
        m_pTroubleshoot = nullptr;
    }
    // The dialog is enabled and shown even if no troubleshooter was open, which is the case when
    // showTest starts a run from the main button.
    setEnabled(true);
    show();
    raise();
}

void CTuvoDiagDialog::showTest()
{
    closeTroubleshoot();
    // Start is ignored while a run is in Testing.
    handle(Event::Start);
}

void CTuvoDiagDialog::updateFocus(const QString &)
{
    // The focus value itself is ignored; an open troubleshooter is brought forward instead of the
    // dialog.
    if (m_pTroubleshoot) {
        m_pTroubleshoot->showNormal();
        m_pTroubleshoot->raise();
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

void CTuvoDiagDialog::keyPressEvent(QKeyEvent *pEvent)
{
    // Escape and keypad Enter are swallowed so that QDialog does not close or accept the dialog;
    // F1 asks ngui for this dialog's help topic.
    if (pEvent->key() == Qt::Key_Escape ||
        (pEvent->key() == Qt::Key_Enter && (pEvent->modifiers() & Qt::KeypadModifier)))
        return;
    if (pEvent->key() == Qt::Key_F1) {
        writeNguiValue(TuvoGui::s_sGuiHelpDisplayContext, QStringLiteral("<help><topic>diagndlg</topic></help>"),
                       m_pNgui);
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CTuvoDiagDialog::closeEvent(QCloseEvent *pEvent)
{
    // The window never closes directly. A close is refused while the thread runs; otherwise it
    // becomes Quit, which is ignored in Testing, for example while waiting for the report.
    pEvent->ignore();
    if (m_pThread && m_pThread->isRunning())
        return;
    handle(Event::Quit);
}
