#pragma once
// CEnterPasswordDlg: asks for a user name and a password for a device. With
// a target set (a settings key prefix) and the save option ticked, the
// credentials are kept for the user, sealed by platform/protect, and offered
// again next time; while the target is empty nothing is read or stored.
#include "lib/widgets/comwidgets/widget.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CEnterPasswordDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CEnterPasswordDlg(QWidget *parent = nullptr, const char *name = nullptr, bool modal = true);
    ~CEnterPasswordDlg() override;

    void setTexts(const QString &caption, const QString &userLabel, const QString &passwordLabel,
                  const QString &message, const QString &target, const QString &targetTitle,
                  const QString &saveOption, const QString &cancelText, const QString &okText);
    void setSaveOptionVisible(bool visible);
    QString userName() const;
    QString password() const;
    bool checkFailed() const { return m_checkFailed; }

    // The settings key prefix under which passwords are kept; empty: none.
    QString target;

    // A subclass may refuse the credentials; the dialog then stays open.
    virtual bool checkCredentials(const QString &userName, const QString &password);

    QLineEdit *editUser() const { return m_editUser; }
    QLineEdit *editPassword() const { return m_editPassword; }
    QPushButton *okButton() const { return m_btnOk; }
    QCheckBox *saveOption() const { return m_chkSave; }

public slots:
    void btnOK_clicked();
    void editUser_textChanged(const QString &text);
    void editPassword_textChanged(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString storageKey() const;
    void typed();

    QLabel *m_lblUser, *m_lblPassword, *m_lblIcon, *m_lblMessage, *m_lblTarget, *m_lblTargetTitle;
    QLineEdit *m_editUser, *m_editPassword;
    QCheckBox *m_chkSave;
    QPushButton *m_btnCancel, *m_btnOk;
    bool m_checkFailed = false;
};
