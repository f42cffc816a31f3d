#pragma once
// CTuvoPasswordDialog: asks for the log-in of a password-protected device,
// offers the saved one, checks it through the authentication thread and on
// success saves it (when asked) and reopens the status window. Three
// refusals end it. Cancel stays usable while a check runs: it stops the
// check, and the window goes once the thread has finished.
#include <QDialog>

#include "gui/common/tuvoguiplugin.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CTuvoAuthenticationThread;

class CTuvoPasswordDialog : public QDialog, public CTuvoWidget
{
    Q_OBJECT

public:
    CTuvoPasswordDialog(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoPasswordDialog() override;

    // Read by the tests.
    QLineEdit *userEdit() const { return m_pUserEdit; }
    QLineEdit *passwordEdit() const { return m_pPasswordEdit; }
    QPushButton *okButton() const { return m_pOkButton; }
    QPushButton *cancelButton() const { return m_pCancelButton; }
    QCheckBox *saveBox() const { return m_pSaveBox; }
    QLabel *typeLabel() const { return m_pTypeLabel; }
    QLabel *serialLabel() const { return m_pSerialLabel; }
    bool checking() const { return m_pThread != nullptr; }
    int refusals() const { return m_iRefusals; }
    // How long a check may wait for a verdict; for tests.
    static void setRetryBoundMs(int iMs);

public slots:
    virtual void btnOK_clicked();
    virtual void editPassword_textChanged(const QString &rsText);
    virtual void editUser_textChanged(const QString &rsText);
    virtual void btnCancel_clicked();
    virtual void updateActiveDevice(const QString &rsId);
    virtual void updateState(const QString &rsState);

protected:
    void customEvent(QEvent *pEvent) override;
    void reject() override;
    void closeEvent(QCloseEvent *pEvent) override;

private:
    void setChecking(bool bChecking);
    void updateButtons();
    void finishThread();

    QLabel *m_pTypeLabel = nullptr;
    QLabel *m_pSerialLabel = nullptr;
    QLineEdit *m_pUserEdit = nullptr;
    QLineEdit *m_pPasswordEdit = nullptr;
    QCheckBox *m_pSaveBox = nullptr;
    QPushButton *m_pOkButton = nullptr;
    QPushButton *m_pCancelButton = nullptr;

    QString m_sDeviceId;
    QString m_sDeviceType;
    CTuvoNguiDataElement *m_pActiveDevice = nullptr;
    CTuvoNguiDataElement *m_pDeviceState = nullptr;
    CTuvoAuthenticationThread *m_pThread = nullptr;
    int m_iRefusals = 0;
    bool m_bGranted = false;
    bool m_bCancelled = false;
    bool m_bClosing = false;
};
