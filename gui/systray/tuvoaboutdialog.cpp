/*
 * Builds the About and Properties dialogs with fixed geometry, and reads and writes their settings
 * through the Ngui value calls. The About dialog fills its version labels at construction: the
 * application version from an Ngui value, the plugin version from a one-line file, and the PHP
 * version from the first line printed by a background php -v process. Message boxes go through
 * CTuvoAboutMessages::current(), a replaceable pair of callbacks that reset() returns to real
 * boxes. Both dialogs close only through closeDialog, which asks the Ngui once to destroy the
 * widget by its id; close events, reject and keys all lead there.
 */
#include "gui/systray/tuvoaboutdialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>

#include "gui/common/tuvoguidefs.h"
#include "gui/common/tuvoguiwidgets.h"
#include "gui/systray/tuvostatusimages.h"
#include "platform/shell/shell.h"

namespace {

// Blocks in exec until the user presses the single translated Ok button; the title is the
// translated program name.
void showBox(QMessageBox::Icon eIcon, QWidget *pParent, const QString &rsText)
{
    QMessageBox box(eIcon, QCoreApplication::translate("CTuvoAboutDialog", "Tuvo Assistant"), rsText,
                    QMessageBox::NoButton, pParent);
    box.addButton(QCoreApplication::translate("CTuvoAboutDialog", "Ok"), QMessageBox::AcceptRole);
    box.exec();
}

// The critical callback shows an error icon and the information callback an information icon; both
// go through showBox with the given parent.
CTuvoAboutMessages defaultMessages()
{
    return CTuvoAboutMessages{
        [](QWidget *pParent, const QString &rsText) { showBox(QMessageBox::Critical, pParent, rsText); },
        [](QWidget *pParent, const QString &rsText) { showBox(QMessageBox::Information, pParent, rsText); }};
}

// Passes straight to makePlainLabel; the notice in the About dialog calls it with a null name.
QLabel *makeLabel(QWidget *pParent, const char *pszName, const QRect &rGeometry, const QString &rsText)
{
    return makePlainLabel(pParent, pszName, rGeometry, rsText);
}

// The button is a Qt child of pParent at a fixed geometry; its object name is read as Latin-1.
CTuvoPushButton *makeButton(QWidget *pParent, const char *pszName, const QRect &rGeometry, const QString &rsText)
{
    auto *pButton = new CTuvoPushButton(rsText, pParent);
    pButton->setObjectName(QString::fromLatin1(pszName));
    pButton->setGeometry(rGeometry);
    return pButton;
}

// Moves the widget so its centre meets the centre of the primary screen's free area, plus rOffset.
// A 302 by 290 dialog has rect centre (150, 144), so on a free area centred at (960, 520) it moves
// to (810, 376). With no primary screen the widget stays where it is.
void centre(QWidget *pWidget, const QPoint &rOffset = QPoint())
{
    if (QScreen *pScreen = QGuiApplication::primaryScreen())
        pWidget->move(pScreen->availableGeometry().center() - pWidget->rect().center() + rOffset);
}

const QString s_sNotice = QStringLiteral("Copyright (c) Kestrel Networks. All rights reserved.");

} // namespace

// Made from defaultMessages on the first call and returned by reference, so callers can swap the
// callbacks for every later message box until reset.
CTuvoAboutMessages &CTuvoAboutMessages::current()
{
    static CTuvoAboutMessages s_Messages = defaultMessages();
    return s_Messages;
}

// Puts the real message boxes back after the callbacks were swapped.
void CTuvoAboutMessages::reset()
{
    current() = defaultMessages();
}

// Any failure gives "-": a file that cannot be opened, or one with anything after its first line.
// readLine(43) reads at most 42 bytes, so a longer first line also leaves data behind and gives
// "-". A file holding "x\n" gives "x", since the newline is read and then trimmed, and an empty
// file gives an empty string.
QString readPluginVersion(const QString &rsPath)
{
    QFile file(rsPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("-");
    const QByteArray line = file.readLine(43);
    // Only a file of one line counts.
    if (!file.atEnd())
        return QStringLiteral("-");
    return QString::fromUtf8(line).trimmed();
}

// Keeps the text before the first "(" and removes every "PHP ", without trimming: "PHP x.y (cli)"
// becomes "x.y " with its trailing space. A line without "(" is only stripped of "PHP ".
QString phpVersionFromBanner(const QString &rsLine)
{
    QString sLine = rsLine;
    const int iParen = sLine.indexOf(QLatin1Char('('));
    if (iParen >= 0)
        sLine.truncate(iParen);
    sLine.remove(QStringLiteral("PHP "));
    return sLine;
}

// ---- About ----

CTuvoAboutDialog::CTuvoAboutDialog(const QString &rsId, CTuvoNguiItfc *pNgui)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      CTuvoWidget(rsId, pNgui)
{
    setObjectName(QStringLiteral("CTuvoAboutDialog"));
    setModal(false);
    // The children below are placed at fixed coordinates inside this 302 by 290 size.
    setFixedSize(302, 290);
    setWindowTitle(tr("About - Tuvo Assistant"));
    setFont(dialogFont());
    auto *pImage = new QLabel(this);
    pImage->setObjectName(QStringLiteral("m_pImage"));
    pImage->setGeometry(10, 0, 283, 128);
    pImage->setPixmap(statusPixmap(QStringLiteral("aboutImg.png")));
    makeLabel(this, "applicationLabel", QRect(10, 140, 150, 20), tr("Application version:"));
    // Value labels sit at x 160 beside their captions; plugin and PHP start as "-" until
    // fillVersions finds something, while the application version starts empty.
    m_pApplicationVersion = makeLabel(this, "m_pApplicationVersion", QRect(160, 140, 100, 20), QString());
    makeLabel(this, "pluginLabel", QRect(10, 160, 150, 20), tr("Plugin version:"));
    m_pPluginVersion = makeLabel(this, "m_pPluginVersion", QRect(160, 160, 100, 20), QStringLiteral("-"));
    makeLabel(this, "phpLabel", QRect(10, 180, 150, 20), tr("PHP version:"));
    m_pPHPVersion = makeLabel(this, "m_pPHPVersion", QRect(160, 180, 100, 20), QStringLiteral("-"));
    makeLabel(this, "phpLicenseLabel", QRect(10, 200, 82, 20), tr("PHP license:"));
    m_pLicenceLink = new CTuvoGuiActionLabel(this);
    m_pLicenceLink->setGeometry(100, 200, 178, 20);
    m_pLicenceLink->setTextFormat(Qt::PlainText);
    // The address without its scheme fits the line; the link opens it whole.
    m_pLicenceLink->setText(QString(TuvoGui::s_sPhpLicenceUrl).remove(QRegularExpression(QStringLiteral("^[a-z]+://"))));
    // WindowText is set blue so the label reads as a link.
    QPalette palette = m_pLicenceLink->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    m_pLicenceLink->setPalette(palette);
    QLabel *pNotice = makeLabel(this, nullptr, QRect(10, 225, 278, 30), s_sNotice);
    pNotice->setWordWrap(true);
    pNotice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    CTuvoPushButton *pOk = makeButton(this, "m_pOKButton", QRect(195, 250, 95, 25), tr("&Ok"));
    // Centring uses rect(), so it has to follow setFixedSize; done earlier, it would centre the
    // wrong size.
    centre(this);

    connect(pOk, &QPushButton::clicked, this, &CTuvoAboutDialog::closeDialog);
    connect(m_pLicenceLink, &CTuvoGuiActionLabel::doAction, this, &CTuvoAboutDialog::showPHPLicense);
    // fillVersions writes into the labels made above and starts php, so it runs last.
    fillVersions();
}

CTuvoAboutDialog::~CTuvoAboutDialog()
{
    // php -v ends by itself within moments; wait rather than leave it behind.
    if (m_pProcess && m_pProcess->state() != QProcess::NotRunning) {
        // Disconnected first, so readFromStdout cannot run on the dialog being destroyed while the
        // waits below process the pipe.
        m_pProcess->disconnect(this);
        if (!m_pProcess->waitForFinished(3000))
            m_pProcess->kill();
        // After a kill the process is waited on briefly, so it has ended before the QProcess, a
        // child of this dialog, is deleted with it.
        m_pProcess->waitForFinished(1000);
    }
}

void CTuvoAboutDialog::fillVersions()
{
    const QString sApplication = readNguiValue(TuvoGui::s_sNguiVersionApplication, m_pNgui);
    // The application label stays empty when the Ngui answers with the unknown value.
    if (sApplication != TuvoGui::s_sUnknownValue)
        m_pApplicationVersion->setText(sApplication);
    // The path is relative to the working directory; a missing file leaves "-".
    if (QFile::exists(QStringLiteral("plugin/tuvo_version.txt")))
        m_pPluginVersion->setText(readPluginVersion(QStringLiteral("plugin/tuvo_version.txt")));

    // Created once as a child of the dialog and reused if fillVersions runs again;
    // UniqueConnection keeps the slot from being connected twice.
    if (!m_pProcess)
        m_pProcess = new QProcess(this);
    // An argument list, no shell; a missing php simply never answers.
    m_pProcess->setProgram(QStringLiteral("php"));
    m_pProcess->setArguments({QStringLiteral("-v")});
    connect(m_pProcess, &QProcess::readyReadStandardOutput, this, &CTuvoAboutDialog::readFromStdout,
            Qt::UniqueConnection);
    m_pProcess->start(QIODevice::ReadOnly);
}

void CTuvoAboutDialog::readFromStdout()
{
    // While php runs, a partial line is waited for; once it has stopped, whatever is left is taken
    // even without a newline.
    if (!m_pProcess->canReadLine() && m_pProcess->state() != QProcess::NotRunning)
        return; // the line is not whole yet
    // readLine takes one line or the rest of the buffer, and the newline is stripped before
    // parsing.
    const QString sLine = QString::fromLocal8Bit(m_pProcess->readLine()).remove(QLatin1Char('\n'));
    m_pPHPVersion->setText(phpVersionFromBanner(sLine));
    // The banner's first line is the version; the rest is read and dropped.
    disconnect(m_pProcess, &QProcess::readyReadStandardOutput, this, &CTuvoAboutDialog::readFromStdout);
}

// m_bClosing makes repeat requests, such as a key press followed by a close event, do nothing. The
// dialog is not closed here but left for the Ngui to destroy through its id.
void CTuvoAboutDialog::closeDialog()
{
    if (m_bClosing)
        return;
    m_bClosing = true;
    requestWidgetDestroy(m_sId, m_pNgui);
}

// The full address, scheme included, goes to the shell; only when that fails does an error box
// appear, bracketed by lockGui and unlockGui while it blocks.
void CTuvoAboutDialog::showPHPLicense()
{
    if (shellOpenUrl(TuvoGui::s_sPhpLicenceUrl))
        return;
    lockGui(m_pNgui);
    CTuvoAboutMessages::current().critical(
        this, tr("Unable to display a web browser. Ensure that you have a web browser installed."));
    unlockGui(m_pNgui);
}

void CTuvoAboutDialog::keyPressEvent(QKeyEvent *pEvent)
{
    // Escape, Return and Enter all close, since the dialog's only button is Ok; F1 asks the Ngui
    // for the About help topic; other keys go to QDialog.
    switch (pEvent->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        closeDialog();
        return;
    case Qt::Key_F1:
        writeNguiValue(TuvoGui::s_sGuiHelpDisplayContext, QStringLiteral("<help><topic>aboutdlg</topic></help>"),
                       m_pNgui);
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}

void CTuvoAboutDialog::closeEvent(QCloseEvent *pEvent)
{
    // The close is refused, so the window stays until the Ngui destroys it.
    pEvent->ignore();
    closeDialog();
}

// Overridden so that the QDialog path, which would hide the dialog, goes through closeDialog
// instead.
void CTuvoAboutDialog::reject()
{
    closeDialog();
}

// ---- Properties ----

CTuvoPropertiesDialog::CTuvoPropertiesDialog(const QString &rsId, CTuvoNguiItfc *pNgui)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      CTuvoWidget(rsId, pNgui)
{
    setObjectName(QStringLiteral("CTuvoPropertiesDialog"));
    setModal(false);
    setFixedSize(370, 373);
    setWindowTitle(tr("Properties - Tuvo Assistant"));
    setFont(dialogFont());
    auto *pTabs = new QTabWidget(this);
    pTabs->setObjectName(QStringLiteral("m_pTabWidget"));
    pTabs->setGeometry(10, 10, 351, 321);
    auto *pPage = new QWidget(pTabs);
    pPage->setObjectName(QStringLiteral("tab"));
    pTabs->addTab(pPage, tr("General"));
    auto *pGeneral = new QGroupBox(tr("General"), pPage);
    pGeneral->setObjectName(QStringLiteral("m_pGeneralGroup"));
    pGeneral->setGeometry(10, 10, 330, 150);
    // The checkbox has no text of its own; the wrapped label placed beside it carries the caption.
    m_pStartCheckbox = new QCheckBox(pGeneral);
    m_pStartCheckbox->setObjectName(QStringLiteral("m_pStartCheckbox"));
    m_pStartCheckbox->setGeometry(20, 20, 300, 20);
    QLabel *pStart = makeLabel(pGeneral, "m_pStartCheckboxlabel", QRect(40, 15, 280, 40),
                               tr("Run this program when your computer starts."));
    pStart->setWordWrap(true);
    auto *pSecurity = new QGroupBox(tr("Security"), pPage);
    pSecurity->setObjectName(QStringLiteral("m_pSecurityGroup"));
    pSecurity->setGeometry(8, 166, 331, 110);
    QLabel *pSecurityText =
        makeLabel(pSecurity, "securityLabel", QRect(20, 15, 290, 55),
                  tr("For your convenience the user name and password of your Kestrel can be saved. To increase the "
                     "security you can delete all Kestrel device passwords."));
    pSecurityText->setWordWrap(true);
    CTuvoPushButton *pClear = makeButton(pSecurity, "m_pClearButton", QRect(20, 75, 145, 25), tr("Clear &password(s)"));
    CTuvoPushButton *pOk = makeButton(this, "m_pOkButton", QRect(160, 340, 95, 25), tr("&Ok"));
    CTuvoPushButton *pCancel = makeButton(this, "m_pCancelButton", QRect(265, 340, 95, 25), tr("&Cancel"));
    pOk->setFocus();
    const QString sRun = readNguiValue(TuvoGui::s_sSettingsRun, m_pNgui);
    // Checked only when the Ngui knows a run setting and that setting is not empty.
    m_pStartCheckbox->setChecked(sRun != TuvoGui::s_sUnknownValue && !sRun.isEmpty());
    // Offset 30 pixels down and to the right of the screen centre.
    centre(this, QPoint(30, 30));

    connect(pOk, &QPushButton::clicked, this, &CTuvoPropertiesDialog::updateProperties);
    connect(pCancel, &QPushButton::clicked, this, &CTuvoPropertiesDialog::closeDialog);
    connect(pClear, &QPushButton::clicked, this, &CTuvoPropertiesDialog::clearPasswordList);
}

// If the Ngui refuses the clear request, no confirmation is shown.
void CTuvoPropertiesDialog::clearPasswordList()
{
    if (!writeNguiValue(TuvoGui::s_sSettingsDeletePasswordList, QStringLiteral("clear"), m_pNgui))
        return;
    lockGui(m_pNgui);
    CTuvoAboutMessages::current().information(
        this, tr("Your saved passwords have been removed.\nThe Kestrel Status will continue to use your current "
                 "password(s)\nuntil you restart the application"));
    unlockGui(m_pNgui);
}

void CTuvoPropertiesDialog::updateProperties()
{
    // When checked, a run command is written only if the run setting, the application folder and
    // arg0 are all known; otherwise nothing is written. When unchecked, the Ngui is asked to
    // delete the run setting.
    if (m_pStartCheckbox->isChecked()) {
        const QString sProgram = readNguiValue(TuvoGui::s_sArg0, m_pNgui);
        if (readNguiValue(TuvoGui::s_sSettingsRun, m_pNgui) != TuvoGui::s_sUnknownValue &&
            readNguiValue(TuvoGui::s_sNguiDirApplication, m_pNgui) != TuvoGui::s_sUnknownValue &&
            sProgram != TuvoGui::s_sUnknownValue) {
            // Quoted, so a folder with a blank still names the program; a quote
            // inside is written the way the command reader takes it back.
            QString sPath = QDir::current().absoluteFilePath(QFileInfo(sProgram).fileName());
            // Each quote becomes three quotes, so a name a"b is written as a"""b inside the outer
            // quotes.
            sPath.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
            writeNguiValue(TuvoGui::s_sSettingsRun, QLatin1Char('"') + sPath + QStringLiteral("\" -b"), m_pNgui);
        }
    } else {
        writeNguiValue(TuvoGui::s_sSettingsDeleteRun, QStringLiteral("clear"), m_pNgui);
    }
    // Closes after either branch, even when a write failed or was skipped.
    closeDialog();
}

void CTuvoPropertiesDialog::closeDialog()
{
    if (m_bClosing)
        return;
    m_bClosing = true;
    requestWidgetDestroy(m_sId, m_pNgui);
}

void CTuvoPropertiesDialog::keyPressEvent(QKeyEvent *pEvent)
{
    // Return and Enter apply the settings as Ok does, Escape cancels, and F1 asks for the
    // properties help topic.
    switch (pEvent->key()) {
    case Qt::Key_Escape:
        closeDialog();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        updateProperties();
        break;
    case Qt::Key_F1:
        writeNguiValue(TuvoGui::s_sGuiHelpDisplayContext, QStringLiteral("<help><topic>propertydlg</topic></help>"),
                       m_pNgui);
        break;
    default:
        // Unlike the About dialog, other keys skip QDialog's handler, so none of its default key
        // handling runs.
        pEvent->ignore(); // passed to no one
        break;
    }
}

void CTuvoPropertiesDialog::closeEvent(QCloseEvent *pEvent)
{
    // Refused as in the About dialog; the window goes only when the Ngui acts on closeDialog's
    // request.
    pEvent->ignore();
    closeDialog();
}

// Routed to closeDialog, so no path hides the dialog without the single destroy request.
void CTuvoPropertiesDialog::reject()
{
    closeDialog();
}
