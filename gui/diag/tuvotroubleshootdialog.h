#pragma once
// CTuvoTroubleshootDialog: shows the troubleshooting pages that the PHP
// scripts of the program's plugin folder write, starting with the page of
// the failed test's error id, and follows their links.
//
// Scripts run as "php -q -c . plugin/<script> [arguments&<query>&language=..]"
// with the program folder as working folder, so "." is the tool's own php.ini.
// Only an existing script of the plugin folder is run (a plain name: no
// "..", no absolute path, no scheme); http and https links go to the
// desktop's browser; anything else gets a short refusal page. A script that
// runs longer than scriptTimeoutMs (setting
// "Settings.TroubleshootTimeoutMs") is killed and an error page shown.
#include <QDialog>
#include <QProcess>
#include <QStringList>
#include <QTextBrowser>
#include <QTimer>

#include "gui/common/tuvoguiplugin.h"

class QPushButton;
class CTuvoPersonalInfoDialog;

// Remembers the raw href of the last clicked link: QUrl would normalise it.
class CTuvoTroubleshootBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;
    QString lastHref() const { return m_sHref; }

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;

private:
    QString m_sHref;
};

class CTuvoTroubleshootDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int s_iDefaultScriptTimeoutMs = 30000;

    CTuvoTroubleshootDialog(QWidget *pParent, const QString &rsErrorId, CTuvoNguiItfc *pNgui);
    ~CTuvoTroubleshootDialog() override;

    QString currentRequest() const { return m_sCurrentRequest; }
    QStringList history() const { return m_lsHistory; }
    QString pageText() const { return m_pBrowser->toHtml(); }
    QString rawPage() const { return m_sShownPage; }
    bool isRunning() const { return m_Process.state() != QProcess::NotRunning; }
    int scriptTimeoutMs() const { return m_iScriptTimeoutMs; }
    CTuvoPersonalInfoDialog *form() const { return m_pForm; }
    QString formRemainder() const { return m_sFormRemainder; }

    // Runs the mail script for the address (values percent-encoded), then
    // releases the form's lock of the tool.
    void sendMail(const QString &rsAddress);

signals:
    void close();
    void test();

public slots:
    void closeDialog();
    void doTestAgain();
    void doRestart();
    void goBack();
    void followLink(const QString &rsLink);
    void redirectStdout();
    void readyToDisplay();

protected:
    void keyPressEvent(QKeyEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;

private:
    void startRequest(const QString &rsRequest);
    void showPage(const QString &rsPage);
    void endScript();
    void updateBackButton();
    QString scriptPath(const QString &rsPath) const;
    QString refusalPage() const;

    CTuvoNguiItfc *m_pNgui;
    QString m_sProgramFolder;
    CTuvoTroubleshootBrowser *m_pBrowser;
    CTuvoPersonalInfoDialog *m_pForm;
    QPushButton *m_pBackButton;
    QPushButton *m_pTestAgainButton;
    QPushButton *m_pRestartButton;
    QPushButton *m_pCloseButton;
    QProcess m_Process;
    QTimer m_ScriptTimer;
    int m_iScriptTimeoutMs = s_iDefaultScriptTimeoutMs;
    QString m_sCurrentRequest;
    QString m_sPage;
    QString m_sShownPage;
    QStringList m_lsHistory;
    QString m_sLanguageSuffix;
    QString m_sFormRemainder;
    bool m_bLocked = false;
    bool m_bTimedOut = false;
};
