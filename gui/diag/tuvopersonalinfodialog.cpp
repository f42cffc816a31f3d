/*
 * Builds a fixed-layout form of eight labelled fields inside the troubleshooter and fills it from
 * personal.xml. On Send it saves the fields, hands them to the report logger and follows the
 * logging element. submitForm() takes one GUI lock and disables the troubleshooter.
 * updateLogging() then either asks the troubleshooter to mail the E-mail field's text, leaving the
 * lock to it, or on failure unlocks and re-enables everything itself.
 */
#include "gui/diag/tuvopersonalinfodialog.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>

#include "gui/common/tuvoguidefs.h"
#include "gui/diag/tuvotroubleshootdialog.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {
// Corners are inclusive, as QRect(QPoint, QPoint) takes them: box(10, 10, 429, 209) is 420 wide
// and 200 high.
QRect box(int iLeft, int iTop, int iRight, int iBottom)
{
    return QRect(QPoint(iLeft, iTop), QPoint(iRight, iBottom));
}
} // namespace

CTuvoPersonalInfoDialog::CTuvoPersonalInfoDialog(CTuvoTroubleshootDialog *pParent, CTuvoNguiItfc *pNgui)
    : QFrame(pParent), m_pTroubleshoot(pParent), m_pNgui(pNgui)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFont(QApplication::font());

    auto *pIntro = new QLabel(tr("Please fill in this form and press 'Send' to mail your information to the ISP\n"
                                 "helpdesk. Press 'Clear' to clear all fields."),
                              this);
    QFont bold = pIntro->font();
    bold.setBold(true);
    pIntro->setFont(bold);
    pIntro->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    pIntro->setGeometry(box(10, 10, 429, 209));
    m_lsLabels = QStringList{tr("First name"), tr("Surname"), tr("Address"), tr("Zip code"),
                  tr("City"),       tr("Country"), tr("Telephone"), tr("E-mail")};
    for (int i = 0; i < m_lsLabels.size(); ++i) {
        // Rows are 30 pixels apart: the eighth field, index 7, starts at 260 and ends at 278,
        // above the buttons at 290.
        const int iTop = 50 + 30 * i;
        (new QLabel(m_lsLabels.at(i) + QLatin1Char(':'), this))->setGeometry(box(10, iTop, 159, iTop + 18));
        auto *pEdit = new QLineEdit(this);
        pEdit->setGeometry(box(180, iTop, 449, iTop + 18));
        m_Fields << pEdit;
    }
    m_pSendButton = new QPushButton(tr("&Send"), this);
    m_pSendButton->setGeometry(box(250, 290, 344, 314));
    m_pClearButton = new QPushButton(tr("&Clear"), this);
    m_pClearButton->setGeometry(box(355, 290, 449, 314));
    connect(m_pSendButton, &QPushButton::clicked, this, &CTuvoPersonalInfoDialog::submitForm);
    connect(m_pClearButton, &QPushButton::clicked, this, &CTuvoPersonalInfoDialog::clearForm);
    setGeometry(box(20, 34, 499, 353));
    hide();
}

CTuvoPersonalInfoDialog::~CTuvoPersonalInfoDialog()
{
    // A form destroyed while its report is pending still gives back its lock.
    releaseNguiValue(this, m_pLogging);
    if (m_bLocked)
        unlockGui(m_pNgui);
}

QString CTuvoPersonalInfoDialog::personalFile()
{
    return QDir::current().filePath(QStringLiteral("personal.xml"));
}

QString CTuvoPersonalInfoDialog::elementName(int i) const
{
    // The XML tag is the label text without spaces: "First name" gives Firstname and "Zip code"
    // gives Zipcode.
    return QString(m_lsLabels.at(i)).remove(QLatin1Char(' '));
}

void CTuvoPersonalInfoDialog::fill()
{
    QFile file(personalFile());
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file) ||
        document.documentElement().tagName() != QLatin1String("TUVO_PERSONAL"))
        return;
    // Each child element of the root sets the field with the same name. Unknown tags are ignored,
    // and a repeated tag leaves its last text.
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        for (int i = 0; i < m_Fields.size(); ++i)
            if (e.tagName() == elementName(i))
                m_Fields.at(i)->setText(e.text());
}

void CTuvoPersonalInfoDialog::clearForm()
{
    for (QLineEdit *pField : m_Fields)
        pField->clear();
}

void CTuvoPersonalInfoDialog::setBusy(bool bBusy)
{
    // While a report is pending, the buttons and every field are disabled; show() re-enables them
    // each time the form appears.
    m_pSendButton->setEnabled(!bBusy);
    m_pClearButton->setEnabled(!bBusy);
    for (QLineEdit *pField : m_Fields)
        pField->setEnabled(!bBusy);
}

void CTuvoPersonalInfoDialog::show()
{
    setBusy(false);
    QFrame::show();
}

void CTuvoPersonalInfoDialog::submitForm()
{
    for (QLineEdit *pField : m_Fields) {
        // A single empty field stops the send before anything is written or locked.
        if (pField->text().isEmpty()) {
            if (m_pNgui)
                m_pNgui->showMessage(tr("Every field must be filled"));
            return;
        }
    }
    QString sElements;
    for (int i = 0; i < m_Fields.size(); ++i)
        sElements += xmlElement(elementName(i), m_Fields.at(i)->text());
    setBusy(true);
    // A second Send while a report is pending keeps the one lock already held instead of taking
    // another.
    if (!m_bLocked)
        lockGui(m_pNgui);
    m_bLocked = true;
    m_pTroubleshoot->setEnabled(false);

    // Personal data: readable by the user only, never half written.
    QSaveFile file(personalFile());
    bool bWritten = file.open(QIODevice::WriteOnly) &&
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (bWritten) {
        file.write((QStringLiteral("<TUVO_PERSONAL>") + sElements + QStringLiteral("</TUVO_PERSONAL>")).toUtf8());
        bWritten = file.commit();
    }
    // A failed open, permission change or commit is only reported; the user info and the report
    // request below still go ahead.
    if (!bWritten && m_pNgui)
        m_pNgui->showMessage(tr("Cannot write %1.").arg(personalFile()));

    writeNguiValue(TuvoGui::s_sGuiLogUserInfo, sElements, m_pNgui);
    // Drops any earlier follower and its started flag so that only answers to this request count.
    // The follower is in place before the file name below asks the logger to write.
    releaseNguiValue(this, m_pLogging);
    m_bLogStarted = false;
    m_pLogging = m_pNgui ? m_pNgui->findDataElement(TuvoGui::s_sGuiLogLogging) : nullptr;
    if (m_pLogging)
        followNguiValue(m_pLogging, this, SLOT(updateLogging(QString)));
    writeNguiValue(TuvoGui::s_sGuiLogFileName, QStringLiteral("plugin/tuvo_mail.xml"), m_pNgui);
}

void CTuvoPersonalInfoDialog::updateLogging(const QString &rsValue)
{
    if (rsValue == TuvoGui::s_sTrue) {
        m_bLogStarted = true;
        return;
    }
    // Until the logger has said TRUE, only FAILED is acted on; any other value, such as a FALSE
    // seen before TRUE, is ignored.
    if (!m_bLogStarted && rsValue != QLatin1String("FAILED"))
        return;
    releaseNguiValue(this, m_pLogging);
    m_bLocked = false; // the troubleshooter balances this form's lock
    // FALSE after TRUE means the report is finished, and the mail goes to the E-mail field at
    // index m_iMailField, 7.
    if (rsValue == TuvoGui::s_sFalse) {
        m_pTroubleshoot->sendMail(m_Fields.at(m_iMailField)->text());
        return;
    }
    // Without its report the request would reach the helpdesk empty: nothing is sent.
    unlockGui(m_pNgui);
    m_pTroubleshoot->setEnabled(true);
    setBusy(false);
    if (m_pNgui)
        m_pNgui->showMessage(tr("The report could not be written. No mail was sent."));
}
