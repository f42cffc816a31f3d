#pragma once
// CTuvoPersonalInfoDialog: the troubleshooter's form for a helpdesk
// request. Submitting it writes personal.xml (owner-only, texts escaped) and
// "Gui.Log.UserInfo", has the report logger write plugin/tuvo_mail.xml and,
// once that report is written, has the troubleshooter send the mail. A
// report that fails sends nothing.
#include <QFrame>
#include <QStringList>
#include <QVector>

#include "gui/common/tuvoguiplugin.h"

class QLineEdit;
class QPushButton;
class CTuvoNguiDataElement;
class CTuvoTroubleshootDialog;

class CTuvoPersonalInfoDialog : public QFrame
{
    Q_OBJECT
public:
    CTuvoPersonalInfoDialog(CTuvoTroubleshootDialog *pParent, CTuvoNguiItfc *pNgui);
    ~CTuvoPersonalInfoDialog() override;

    static QString personalFile(); // personal.xml in the working folder
    // Fills the fields from personal.xml; a missing or unreadable file leaves them.
    void fill();
    QLineEdit *field(int i) const { return m_Fields.value(i); }
    int fieldCount() const { return m_Fields.size(); }

public slots:
    void updateLogging(const QString &rsValue);
    void submitForm();
    void clearForm();
    void show();

private:
    QString elementName(int i) const;
    void setBusy(bool bBusy);

    CTuvoTroubleshootDialog *m_pTroubleshoot;
    CTuvoNguiItfc *m_pNgui;
    QStringList m_lsLabels;
    QVector<QLineEdit *> m_Fields;
    int m_iMailField = 7;
    QPushButton *m_pSendButton;
    QPushButton *m_pClearButton;
    CTuvoNguiDataElement *m_pLogging = nullptr;
    bool m_bLogStarted = false;
    bool m_bLocked = false;
};
