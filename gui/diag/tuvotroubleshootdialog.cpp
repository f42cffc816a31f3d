/*
 * Shows HTML pages written by PHP scripts and follows their links. startRequest splits a request
 * into a script path and a query, and checks the path with scriptPath. It then locks the tool,
 * arms a single-shot timer and starts the process. Output collects in m_sPage through
 * redirectStdout, and readyToDisplay shows it once the process finishes; the timer kills a script
 * that overruns. followLink sends a clicked link to the desktop browser, the personal form, a
 * refusal page or a new request, and pushes the current request onto m_lsHistory, which goBack
 * takes from. m_bLocked pairs each lock with one unlock across endScript and the destructor.
 */
#include "gui/diag/tuvotroubleshootdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpression>

#include "gui/common/tuvoguidefs.h"
#include "gui/diag/tuvopersonalinfodialog.h"
#include "ngui/tuvonguiitfc.h"
#include "platform/shell/shell.h"

namespace {
// The corners are inclusive: box(10, 10, 509, 399) is 500 wide and 390 high.
QRect box(int iLeft, int iTop, int iRight, int iBottom)
{
    return QRect(QPoint(iLeft, iTop), QPoint(iRight, iBottom));
}

const char *const s_pszPhpProblem =
    "<HTML><B><FONT SIZE=5><P>PHP problem detected.</P></B></FONT><FONT SIZE=4><P>Tuvo Assistant cannot start "
    "PHP.</P><P>Ensure that the PHP executable exists in the Bin directory.</P></HTML>";
} // namespace

// The href is taken before the base handler runs, so the anchorClicked lambda reads this click's
// href and not the previous one.
void CTuvoTroubleshootBrowser::mousePressEvent(QMouseEvent *pEvent)
{
    m_sHref = anchorAt(pEvent->pos());
    QTextBrowser::mousePressEvent(pEvent);
}

CTuvoTroubleshootDialog::CTuvoTroubleshootDialog(QWidget *pParent, const QString &rsErrorId, CTuvoNguiItfc *pNgui)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint),
      m_pNgui(pNgui)
{
    setObjectName(QStringLiteral("CTuvoTroubleshootDialog"));
    setModal(false);
    setFixedSize(519, 444);
    setWindowTitle(tr("Troubleshoot - Tuvo Assistant"));

    m_pBrowser = new CTuvoTroubleshootBrowser(this);
    m_pBrowser->setObjectName(QStringLiteral("m_pBrowser"));
    m_pBrowser->setGeometry(box(10, 10, 509, 399));
    // The browser never navigates by itself; every link goes through followLink.
    m_pBrowser->setOpenLinks(false);
    QPalette palette = m_pBrowser->palette();
    palette.setColor(QPalette::Base, QColor(212, 208, 200));
    m_pBrowser->setPalette(palette);
    // When no href was captured, the lambda falls back to the URL's string form.
    connect(m_pBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl &rUrl) {
        const QString sHref = m_pBrowser->lastHref();
        followLink(sHref.isEmpty() ? rUrl.toString() : sHref);
    });

    // The form stays hidden until an FRM_TuvoPersonalForm link shows it.
    m_pForm = new CTuvoPersonalInfoDialog(this, pNgui);

    m_pBackButton = new QPushButton(tr("&Back"), this);
    m_pBackButton->setObjectName(QStringLiteral("m_pBackButton"));
    m_pBackButton->setGeometry(box(10, 410, 104, 434));
    // Back stays disabled until the history has an entry; updateBackButton keeps it in step.
    m_pBackButton->setEnabled(false);
    m_pTestAgainButton = new QPushButton(tr("Test &Again"), this);
    m_pTestAgainButton->setObjectName(QStringLiteral("m_pTestAgainButton"));
    m_pTestAgainButton->setGeometry(box(195, 410, 299, 434));
    m_pRestartButton = new QPushButton(tr("&Reset"), this);
    m_pRestartButton->setObjectName(QStringLiteral("m_pRestartButton"));
    m_pRestartButton->setGeometry(box(310, 410, 404, 434));
    m_pCloseButton = new QPushButton(tr("&Close"), this);
    m_pCloseButton->setObjectName(QStringLiteral("m_pCloseButton"));
    m_pCloseButton->setGeometry(box(415, 410, 509, 434));
    m_pCloseButton->setFocus();
    connect(m_pBackButton, &QPushButton::clicked, this, &CTuvoTroubleshootDialog::goBack);
    connect(m_pRestartButton, &QPushButton::clicked, this, &CTuvoTroubleshootDialog::doRestart);
    connect(m_pTestAgainButton, &QPushButton::clicked, this, &CTuvoTroubleshootDialog::doTestAgain);
    connect(m_pCloseButton, &QPushButton::clicked, this, &CTuvoTroubleshootDialog::closeDialog);

    const QString sApplication = readNguiValue(TuvoGui::s_sNguiDirApplication, pNgui);
    m_sProgramFolder = sApplication != TuvoGui::s_sUnknownValue && !sApplication.isEmpty()
                           ? sApplication
                           : QCoreApplication::applicationDirPath();
    // "-c ." must name the tool's own php.ini, whatever the tool's working folder.
    m_Process.setWorkingDirectory(m_sProgramFolder);
    connect(&m_Process, &QProcess::readyReadStandardOutput, this, &CTuvoTroubleshootDialog::redirectStdout);
    connect(&m_Process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &CTuvoTroubleshootDialog::readyToDisplay);
    // When the process fails to start, finished is not emitted. This handler must therefore
    // release the lock and the cursor itself. Other errors end in finished and so in
    // readyToDisplay.
    connect(&m_Process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError eError) {
        if (eError != QProcess::FailedToStart)
            return;
        endScript();
        showPage(QString::fromLatin1(s_pszPhpProblem));
    });
    bool bOk = false;
    // A value that is not a number, or is zero or negative, keeps the 30000 ms default.
    const int iTimeout = readNguiValue(QStringLiteral("Settings.TroubleshootTimeoutMs"), pNgui).toInt(&bOk);
    if (bOk && iTimeout > 0)
        m_iScriptTimeoutMs = iTimeout;
    m_ScriptTimer.setSingleShot(true);
    // If the timer fires after the process has already ended, it does nothing.
    connect(&m_ScriptTimer, &QTimer::timeout, this, [this]() {
        if (m_Process.state() == QProcess::NotRunning)
            return;
        m_bTimedOut = true;
        m_Process.kill(); // finished follows and shows the error page
    });

    const QString sLanguage = readNguiValue(TuvoGui::s_sNguiLanguage, pNgui);
    // The encoded language is appended to every request's arguments, whether or not the request
    // has a query.
    if (sLanguage != TuvoGui::s_sUnknownValue)
        m_sLanguageSuffix = QStringLiteral("&language=") + QString::fromLatin1(QUrl::toPercentEncoding(sLanguage));

    setEnabled(false);
    // Percent-encoding keeps an '&' or '?' in the error id from adding arguments of its own.
    startRequest(QStringLiteral("TuvoTroubleshooter.php4?errorId=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(rsErrorId)));
}

CTuvoTroubleshootDialog::~CTuvoTroubleshootDialog()
{
    // The process is disconnected first, so the kill below cannot reach readyToDisplay or the
    // error lambda while the dialog is being destroyed; the kill then waits up to 5 s.
    m_Process.disconnect(this);
    if (m_Process.state() != QProcess::NotRunning) {
        m_Process.kill();
        m_Process.waitForFinished(5000);
    }
    if (m_bLocked)
        unlockGui(m_pNgui);
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

QString CTuvoTroubleshootDialog::scriptPath(const QString &rsPath) const
{
    // Example: "TuvoTroubleshooter.php4" becomes "plugin/TuvoTroubleshooter.php4". A name such as
    // "pluginx.php4" is kept as it is and then fails the pattern, which needs "plugin/".
    const QString sPath = rsPath.startsWith(QLatin1String("plugin")) ? rsPath : QStringLiteral("plugin/") + rsPath;
    static const QRegularExpression s_Script(QStringLiteral("^plugin/[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    // The pattern allows no further slash and no leading dot. The ".." test also refuses names
    // like "a..b".
    if (!s_Script.match(sPath).hasMatch() || sPath.contains(QLatin1String("..")))
        return QString();
    // The script must exist as a file under the program folder, so unknown scripts are refused
    // before php starts.
    if (!QFileInfo(QDir(m_sProgramFolder).filePath(sPath)).isFile())
        return QString();
    return sPath;
}

QString CTuvoTroubleshootDialog::refusalPage() const
{
    return QStringLiteral("<HTML><P>") + tr("This link cannot be followed.") + QStringLiteral("</P></HTML>");
}

void CTuvoTroubleshootDialog::startRequest(const QString &rsRequest)
{
    m_sCurrentRequest = rsRequest;
    // Example: "X.php4?errorId=5" gives path "X.php4" and arguments "arguments&errorId=5" plus the
    // language suffix. Without a query, the arguments are just the suffix, starting with '&', or
    // nothing at all.
    const int iQuery = rsRequest.indexOf(QLatin1Char('?'));
    const QString sPath = iQuery < 0 ? rsRequest : rsRequest.left(iQuery);
    QString sArguments = iQuery < 0 ? QString() : rsRequest.mid(iQuery + 1);
    if (!sArguments.isEmpty())
        sArguments.prepend(QStringLiteral("arguments&"));
    sArguments += m_sLanguageSuffix;
    const QString sScript = scriptPath(sPath);
    // Callers disable the dialog before a request, so a refused request enables it again here.
    if (sScript.isEmpty()) {
        setEnabled(true);
        showPage(refusalPage());
        return;
    }
    QStringList arguments = {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("."), sScript};
    if (!sArguments.isEmpty())
        arguments << sArguments;
    // The buffer is cleared so that the new output does not follow the last page.
    m_sPage.clear();
    m_bTimedOut = false;
    if (!m_bLocked)
        lockGui(m_pNgui);
    m_bLocked = true;
    // An override cursor is pushed for each request; endScript pops all of them with its loop.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_ScriptTimer.start(m_iScriptTimeoutMs);
    m_Process.start(QStringLiteral("php"), arguments);
}

void CTuvoTroubleshootDialog::redirectStdout()
{
    m_sPage += QString::fromUtf8(m_Process.readAllStandardOutput());
}

void CTuvoTroubleshootDialog::endScript()
{
    // Stopping the timer keeps a late timeout from killing a later script.
    m_ScriptTimer.stop();
    if (m_bLocked)
        unlockGui(m_pNgui);
    m_bLocked = false;
    setEnabled(true);
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void CTuvoTroubleshootDialog::readyToDisplay()
{
    m_pForm->hide();
    // Output still buffered when finished fires is read here, before the page is shown.
    redirectStdout();
    endScript();
    if (m_bTimedOut)
        showPage(QStringLiteral("<HTML><B><FONT SIZE=5><P>") + tr("The troubleshooter did not answer.") +
                 QStringLiteral("</P></FONT></B><FONT SIZE=4><P>") +
                 tr("The script was stopped after %1 seconds.").arg(m_iScriptTimeoutMs / 1000) +
                 QStringLiteral("</P></FONT></HTML>"));
    else
        showPage(m_sPage);
}

void CTuvoTroubleshootDialog::showPage(const QString &rsPage)
{
    m_sShownPage = rsPage;
    m_pBrowser->setHtml(rsPage);
}

void CTuvoTroubleshootDialog::updateBackButton()
{
    m_pBackButton->setEnabled(!m_lsHistory.isEmpty());
    (m_lsHistory.isEmpty() ? m_pCloseButton : m_pBackButton)->setFocus();
}

void CTuvoTroubleshootDialog::followLink(const QString &rsLink)
{
    // Every link clears the remainder, so it only holds a value right after a form link.
    m_sFormRemainder.clear();
    if (rsLink.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        rsLink.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        if (!shellOpenUrl(rsLink) && m_pNgui)
            m_pNgui->showMessage(tr("Unable to display a web browser. Ensure that you have a web browser installed."));
        // The current page is set again unchanged, and no history entry is made.
        showPage(m_sShownPage);
    } else if (rsLink.startsWith(QLatin1String("FRM_TuvoPersonalForm"))) {
        // The prefix and one more character are dropped: "FRM_TuvoPersonalForm?a=b" leaves "a=b",
        // which sendMail later appends.
        m_sFormRemainder = rsLink.mid(QStringLiteral("FRM_TuvoPersonalForm").size() + 1);
        m_pForm->show();
        m_pForm->fill();
        // The request behind the form goes onto the history, so Back returns to it.
        m_lsHistory << m_sCurrentRequest;
    } else if (scriptPath(rsLink.section(QLatin1Char('?'), 0, 0)).isEmpty()) {
        showPage(refusalPage());
    } else {
        // The push must come before startRequest, which overwrites m_sCurrentRequest.
        m_lsHistory << m_sCurrentRequest;
        setEnabled(false);
        startRequest(rsLink);
    }
    updateBackButton();
}

void CTuvoTroubleshootDialog::sendMail(const QString &rsAddress)
{
    const QString sText = tr("This mail is automatically generated by TUVO on helpdesk request of the user. Included "
                             "is an attachment with the last selftest and user information.");
    // With an empty form remainder, the request ends in a bare '&'.
    startRequest(QStringLiteral("TuvoSendMail.php4?mail=") + QString::fromLatin1(QUrl::toPercentEncoding(rsAddress)) +
                 QStringLiteral("&text=") + QString::fromLatin1(QUrl::toPercentEncoding(sText)) + QLatin1Char('&') +
                 m_sFormRemainder);
    unlockGui(m_pNgui);
}

void CTuvoTroubleshootDialog::goBack()
{
    if (m_lsHistory.isEmpty())
        return;
    m_pForm->hide();
    const QString sRequest = m_lsHistory.last();
    setEnabled(false);
    startRequest(sRequest);
    // removeAll drops every equal entry: history A, B, A going back to A leaves only B.
    m_lsHistory.removeAll(sRequest);
    updateBackButton();
}

void CTuvoTroubleshootDialog::closeDialog()
{
    // This emits the class's close signal for the owner; the dialog itself is not closed here.
    emit close();
}

void CTuvoTroubleshootDialog::doTestAgain()
{
    emit test();
}

void CTuvoTroubleshootDialog::doRestart()
{
    writeNguiValue(TuvoGui::s_sNguiRestart, QStringLiteral("User request"), m_pNgui);
}

void CTuvoTroubleshootDialog::keyPressEvent(QKeyEvent *pEvent)
{
    // Escape and keypad Enter are swallowed, so they neither reject the dialog nor press a default
    // button.
    if (pEvent->key() == Qt::Key_Escape ||
        (pEvent->key() == Qt::Key_Enter && (pEvent->modifiers() & Qt::KeypadModifier)))
        return;
    if (pEvent->key() == Qt::Key_F1) {
        writeNguiValue(TuvoGui::s_sGuiHelpDisplayContext, QStringLiteral("<help><topic>troubdlg</topic></help>"),
                       m_pNgui);
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CTuvoTroubleshootDialog::closeEvent(QCloseEvent *pEvent)
{
    // The window never closes itself. The owner is told to close it only when no script is
    // running.
    pEvent->ignore();
    if (m_Process.state() == QProcess::NotRunning)
        emit close();
}
