/*
 * Writes a diagnostic report on request, one at a time. A new value of the file-name element
 * starts a report: the logging flag becomes "TRUE", "Dc." is followed, and a single-shot timer
 * bounds the wait. Either the next "Dc." value or the timer's expiry, which takes the current
 * value instead, reaches finishWriteFile. That step releases "Dc.", writes the stylesheet and the
 * report through writePrivateFile, and sets the flag to "FALSE" or "FAILED". While "Dc." is held
 * or a deferred failure is pending, isBusy drops further requests. The timeout, presenter and
 * plugin folder are statics shared by every logger.
 */
#include "gui/guimanager/tuvoguilogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/common/tuvoguidefs.h"
#include "gui/guimanager/tuvologreport.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

const QString CTuvoGuiLogger::s_sFailed = QStringLiteral("FAILED");

namespace {

// Read when a report arms its timer, so a change affects only reports started after it.
int s_iAnswerTimeoutMs = 15000;
// Empty means placeStylesheet derives the folder from the application directory.
QString s_sPluginFolder;

void presentCritical(const QString &rsTitle, const QString &rsText)
{
    QMessageBox box(QMessageBox::Critical, rsTitle, rsText);
    box.addButton(QCoreApplication::translate("CTuvoGuiLogger", "Ok"), QMessageBox::AcceptRole);
    box.exec();
}

// Function-local static, so the default is in place on first use; setMessagePresenter assigns
// through this reference.
CTuvoGuiLogger::MessagePresenter &presenter()
{
    static CTuvoGuiLogger::MessagePresenter s_Presenter = presentCritical;
    return s_Presenter;
}

// Creates or replaces the file with mode 0600 and writes the bytes; true only
// when every byte reached the file.
bool writePrivateFile(const QString &rsPath, const QByteArray &rBytes)
{
    // O_TRUNC drops older content and O_CLOEXEC keeps the descriptor out of exec'd children; the
    // 0600 here applies only to a file being created.
    const int fd = ::open(QFile::encodeName(rsPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A file that existed keeps no wider mode than a new one.
    bool bOk = ::fchmod(fd, 0600) == 0;
    // With AutoCloseHandle the QFile owns fd after a successful open and closes it in
    // file.close(); on a failed open it does not, hence the manual close.
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // bOk sits right of each &&, so write, flush and the error check all run even after an earlier
    // failure, and any failure, fchmod included, makes the result false.
    bOk = file.write(rBytes) == rBytes.size() && bOk;
    bOk = file.flush() && bOk;
    bOk = file.error() == QFileDevice::NoError && bOk;
    file.close();
    return bOk;
}

// A missing element gives an empty string, which is not "<unknown/>", so buildReport still writes
// that section, empty.
QString valueOrEmpty(CTuvoNguiDataElement *pElement)
{
    return pElement ? pElement->getValue() : QString();
}

} // namespace

CTuvoGuiLogger::CTuvoGuiLogger(const QString &rsId, CTuvoNguiItfc *pNgui)
    : CTuvoWidget(rsId, pNgui)
{
    // Each element found is held until the destructor releases it; any may be null, and every use
    // checks.
    m_pLogging = m_pNgui->findDataElement(TuvoGui::s_sGuiLogLogging);
    m_pUserInfo = m_pNgui->findDataElement(TuvoGui::s_sGuiLogUserInfo);
    m_pSelftestResult = m_pNgui->findDataElement(TuvoGui::s_sGuiLogSelftestResult);
    m_pFileName = m_pNgui->findDataElement(TuvoGui::s_sGuiLogFileName);
    m_pActive = m_pNgui->findDataElement(TuvoGui::s_sGuiDeviceActive);
    // Starts at "FALSE", so readers see no report pending before the first request.
    if (m_pLogging)
        m_pLogging->setValue(TuvoGui::s_sFalse);
    m_AnswerTimer.setSingleShot(true);
    connect(&m_AnswerTimer, &QTimer::timeout, this, &CTuvoGuiLogger::answerTimedOut);
    m_FailTimer.setSingleShot(true);
    connect(&m_FailTimer, &QTimer::timeout, this, &CTuvoGuiLogger::failWithoutAnswer);
    if (m_pFileName)
        followNguiValue(m_pFileName, this, SLOT(fileNameSlot(QString)));
}

CTuvoGuiLogger::~CTuvoGuiLogger()
{
    // A reader waiting for the end of a report must not wait for ever.
    const bool bPending = isBusy();
    releaseNguiValue(this, m_pDc);
    if (bPending && m_pLogging)
        m_pLogging->setValue(s_sFailed);
    releaseNguiValue(this, m_pFileName);
    releaseNguiValue(this, m_pLogging);
    releaseNguiValue(this, m_pUserInfo);
    releaseNguiValue(this, m_pSelftestResult);
    releaseNguiValue(this, m_pActive);
}

void CTuvoGuiLogger::setAnswerTimeoutMs(int iMs)
{
    s_iAnswerTimeoutMs = iMs;
}

void CTuvoGuiLogger::setMessagePresenter(MessagePresenter presenter)
{
    ::presenter() = presenter ? std::move(presenter) : presentCritical;
}

void CTuvoGuiLogger::setPluginFolder(const QString &rsFolder)
{
    s_sPluginFolder = rsFolder;
}

// The slot's argument is unused: writeReport reads the file-name element when the answer arrives,
// so the report goes to the name current at that moment.
void CTuvoGuiLogger::fileNameSlot(const QString &)
{
    // A request during a pending report is dropped, and the flag stays "TRUE" for the running one.
    if (isBusy())
        return;
    if (m_pLogging)
        m_pLogging->setValue(TuvoGui::s_sTrue);
    m_pDc = m_pNgui->findDataElement(TuvoGui::s_sDc);
    if (!m_pDc) {
        // Ends on the next turn of the event loop, after the writer of the name.
        m_bFailing = true;
        // m_bFailing keeps isBusy true until failWithoutAnswer runs, so a second name in the same
        // turn is also dropped.
        m_FailTimer.start(0);
        return;
    }
    followNguiValue(m_pDc, this, SLOT(finishWriteFile(QString)));
    m_AnswerTimer.start(s_iAnswerTimeoutMs);
}

void CTuvoGuiLogger::answerTimedOut()
{
    // No new value came within the bound, so the current value of "Dc." serves as the answer.
    if (m_pDc)
        finishWriteFile(m_pDc->getValue());
}

void CTuvoGuiLogger::failWithoutAnswer()
{
    showFailure();
    m_bFailing = false;
    end(false);
}

void CTuvoGuiLogger::finishWriteFile(const QString &rsAnswer)
{
    if (!m_pDc)
        return;
    // Stopped first, so answerTimedOut cannot start a second write for the same request.
    m_AnswerTimer.stop();
    releaseNguiValue(this, m_pDc);
    // With the default presenter the modal failure box appears before "FAILED" is published.
    const bool bWritten = writeReport(rsAnswer);
    if (!bWritten)
        showFailure();
    end(bWritten);
}

void CTuvoGuiLogger::end(bool bWritten)
{
    if (m_pLogging)
        m_pLogging->setValue(bWritten ? TuvoGui::s_sFalse : s_sFailed);
}

bool CTuvoGuiLogger::writeReport(const QString &rsAnswer)
{
    if (!m_pFileName)
        return false;
    const QString sFile = m_pFileName->getValue();
    // An empty name or the unknown marker counts as a failure and is shown to the user.
    if (sFile.isEmpty() || sFile == TuvoGui::s_sUnknownValue)
        return false;
    // The folders first: the stylesheet is placed beside the report.
    if (!prepareLogFile(sFile, m_pNgui))
        return false;
    TuvoLogReport::Sections sections;
    sections.sActiveDevice = valueOrEmpty(m_pActive);
    sections.sUserInfo = valueOrEmpty(m_pUserInfo);
    sections.sSelftestResult = valueOrEmpty(m_pSelftestResult);
    sections.sDcAnswer = rsAnswer;
    // Placed before the report is built, so the stylesheet instruction is written only when the
    // copy exists or succeeded.
    sections.bStylesheet = placeStylesheet(sFile);
    return writePrivateFile(sFile, TuvoLogReport::buildReport(sections).toUtf8());
}

bool CTuvoGuiLogger::placeStylesheet(const QString &rsReportFile)
{
    const QString sTarget = TuvoLogReport::stylesheetPath(rsReportFile);
    // An existing stylesheet is kept as it is, with its mode; only a missing one is copied.
    if (QFileInfo::exists(sTarget))
        return true;
    QString sFolder = s_sPluginFolder;
    if (sFolder.isEmpty()) {
        const QString sApplication = readNguiValue(TuvoGui::s_sNguiDirApplication, m_pNgui);
        // Example: with no folder set and the application directory "/opt/x", the source folder is
        // "/opt/x/plugin"; an unknown or empty value falls back to the executable's directory.
        sFolder = (sApplication != TuvoGui::s_sUnknownValue && !sApplication.isEmpty()
                       ? sApplication
                       : QCoreApplication::applicationDirPath()) +
                  QStringLiteral("/plugin");
    }
    QFile source(QDir(sFolder).filePath(QStringLiteral("tuvo_log.xsl")));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray copy;
    // Line ends are normalised: "a\r\n" becomes "a\n", and a last line without one gets "\n".
    while (!source.atEnd()) {
        QByteArray line = source.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        copy += line + '\n';
    }
    // A read error part-way leaves the target unwritten.
    if (source.error() != QFileDevice::NoError)
        return false;
    return writePrivateFile(sTarget, copy);
}

void CTuvoGuiLogger::showFailure()
{
    // The presenter runs between lockGui and unlockGui, so a replaced presenter gets the same
    // bracket.
    lockGui(m_pNgui);
    presenter()(tr("Tuvo Assistant"), tr("Cannot write logfile. Access is denied.\n\n"
                                         "Make sure that the disk is not full or write-protected\n"
                                         "and that the file is not currently in use."));
    unlockGui(m_pNgui);
}
