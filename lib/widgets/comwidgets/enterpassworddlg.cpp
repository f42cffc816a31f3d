/*
 * A fixed-layout dialog that collects a user name and a password and can keep them per target in
 * the settings. Callers set target and the texts through setTexts before showing it. showEvent
 * then fills the fields from a stored, sealed "user:password" value. The OK button writes the
 * value back when the save box is ticked, then asks checkCredentials whether to close.
 */
#include "lib/widgets/comwidgets/enterpassworddlg.h"

#include "lib/framework/settings.h"
#include "lib/widgets/comwidgets/images.h"
#include "platform/protect/protect.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Sets a widget's position and size and hands the same pointer back, so creation and placement fit
// on one line.
template <typename T>
T *place(T *w, int x, int y, int width, int height)
{
    w->setGeometry(x, y, width, height);
    return w;
}
} // namespace

CEnterPasswordDlg::CEnterPasswordDlg(QWidget *parent, const char *name, bool modal)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    if (name)
        setObjectName(QLatin1String(name));
    setModal(modal);
    setFixedSize(382, 212);
    setWindowTitle(QStringLiteral("<caption>"));
    m_lblUser = place(new QLabel(tr("User name:"), this), 65, 90, 100, 16);
    m_lblPassword = place(new QLabel(tr("Password:"), this), 65, 120, 100, 16);
    m_lblIcon = place(new QLabel(this), 15, 15, 32, 32);
    m_lblIcon->setPixmap(embeddedImage(QStringLiteral("res/password.png")));
    m_lblMessage = place(new QLabel(tr("Please enter user name and password."), this), 65, 15, 285, 32);
    m_lblMessage->setWordWrap(true);
    m_lblMessage->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // These placeholder texts are meant to be replaced through setTexts; the target label's text
    // is also part of the storage key.
    m_lblTarget = place(new QLabel(QStringLiteral("<target>"), this), 170, 55, 180, 16);
    m_lblTargetTitle = place(new QLabel(QStringLiteral("<targetTitle>"), this), 65, 55, 100, 16);
    m_editUser = place(new QLineEdit(this), 170, 89, 180, 20);
    m_editUser->setObjectName(QStringLiteral("editUser"));
    m_editPassword = place(new QLineEdit(this), 170, 120, 180, 20);
    m_editPassword->setObjectName(QStringLiteral("editPassword"));
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_chkSave = place(new QCheckBox(tr("Save this password in your password list"), this), 65, 150, 285, 18);
    m_btnCancel = place(new QPushButton(tr("&Cancel"), this), 295, 180, 80, 25);
    m_btnOk = place(new QPushButton(tr("&Ok"), this), 210, 180, 80, 25);
    m_btnOk->setObjectName(QStringLiteral("btnOK"));
    m_btnOk->setEnabled(false);
    // No button is default at first, so Enter presses neither; typed() makes OK the default once
    // either field changes.
    m_btnOk->setAutoDefault(false);
    m_btnCancel->setAutoDefault(false);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnOk, &QPushButton::clicked, this, &CEnterPasswordDlg::btnOK_clicked);
    connect(m_editUser, &QLineEdit::textChanged, this, &CEnterPasswordDlg::editUser_textChanged);
    connect(m_editPassword, &QLineEdit::textChanged, this, &CEnterPasswordDlg::editPassword_textChanged);
    m_editUser->setFocus();
}

CEnterPasswordDlg::~CEnterPasswordDlg() = default;

void CEnterPasswordDlg::setTexts(const QString &caption, const QString &userLabel, const QString &passwordLabel,
                                 const QString &message, const QString &targetText, const QString &targetTitle,
                                 const QString &saveOption, const QString &cancelText, const QString &okText)
{
    setWindowTitle(caption);
    m_lblUser->setText(userLabel);
    m_lblPassword->setText(passwordLabel);
    m_lblMessage->setText(message);
    // This label's text is part of storageKey(), so setTexts must run before the dialog is shown,
    // or the key holds the placeholder.
    m_lblTarget->setText(targetText);
    m_lblTargetTitle->setText(targetTitle);
    m_chkSave->setText(saveOption);
    m_btnCancel->setText(cancelText);
    m_btnOk->setText(okText);
}

void CEnterPasswordDlg::setSaveOptionVisible(bool visible)
{
    m_chkSave->setVisible(visible);
}

QString CEnterPasswordDlg::userName() const { return m_editUser->text(); }
QString CEnterPasswordDlg::password() const { return m_editPassword->text(); }

bool CEnterPasswordDlg::checkCredentials(const QString &, const QString &)
{
    return true;
}

void CEnterPasswordDlg::typed()
{
    m_btnOk->setEnabled(true);
    m_btnOk->setDefault(true);
}

void CEnterPasswordDlg::editUser_textChanged(const QString &) { typed(); }
void CEnterPasswordDlg::editPassword_textChanged(const QString &) { typed(); }

QString CEnterPasswordDlg::storageKey() const
{
    // Target "devices" and target text "A1" give the key "devices/passwords/A1".
    return target + QStringLiteral("/passwords/") + m_lblTarget->text();
}

void CEnterPasswordDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (target.isEmpty())
        return;
    bool found = false;
    const QByteArray stored = QByteArray::fromBase64(CSettings().readEntry(storageKey(), QString(), &found).toLatin1());
    QByteArray plain;
    // Only a sealed value is taken: a plain one stored by someone else is ignored.
    if (!found || unprotectForUser(stored, &plain) != ProtectStatus::Ok)
        return;
    const QString value = QString::fromUtf8(plain);
    // Empty parts are dropped: "bob:pw" fills both fields and ":pw" only the password, while
    // "bob:" or a password containing ':' gives another count and fills nothing.
    const QStringList parts = value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() == 2) {
        // Setting the text emits textChanged, so OK is enabled just as if the user had typed.
        m_editUser->setText(parts.at(0));
        m_editPassword->setText(parts.at(1));
        m_chkSave->setChecked(true);
    } else if (parts.size() == 1 && value.startsWith(QLatin1Char(':'))) {
        m_editPassword->setText(parts.at(0));
        m_chkSave->setChecked(true);
    }
}

void CEnterPasswordDlg::btnOK_clicked()
{
    // The value is sealed and stored as base64 text, the form showEvent decodes; this happens
    // before checkCredentials runs.
    if (!target.isEmpty() && m_chkSave->isChecked()) {
        QByteArray sealed;
        // A failed write is not the user's concern here: the log-in goes on.
        if (protectForUser((userName() + QLatin1Char(':') + password()).toUtf8(), &sealed) == ProtectStatus::Ok)
            CSettings().writeEntry(false, storageKey(), QString::fromLatin1(sealed.toBase64()));
    }
    if (checkCredentials(userName(), password())) {
        m_checkFailed = false;
        accept();
    } else {
        // The dialog stays open, and checkFailed() reports the refusal until the next accepted
        // attempt.
        m_checkFailed = true;
    }
}
