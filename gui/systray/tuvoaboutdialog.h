#pragma once
// CTuvoAboutDialog and CTuvoPropertiesDialog: the tray menu's About window
// (versions of the program, the plug-ins and the PHP interpreter, and the
// PHP licence) and its Properties window (start with the session, clear the
// saved device passwords).
#include <QDialog>

#include <functional>

#include "gui/common/tuvoguiplugin.h"

class QCheckBox;
class QLabel;
class QProcess;
class CTuvoGuiActionLabel;

// The message boxes of these windows, a service so tests answer them.
struct CTuvoAboutMessages
{
    std::function<void(QWidget *pParent, const QString &rsText)> critical;
    std::function<void(QWidget *pParent, const QString &rsText)> information;
    static CTuvoAboutMessages &current();
    static void reset();
};

// The version in the one-line version file, else "-".
QString readPluginVersion(const QString &rsPath);
// The version in a line of `php -v`: "PHP 8.2.7 (cli) ..." gives "8.2.7 ".
QString phpVersionFromBanner(const QString &rsLine);

class CTuvoAboutDialog : public QDialog, public CTuvoWidget
{
    Q_OBJECT

public:
    CTuvoAboutDialog(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoAboutDialog() override;

    QLabel *phpVersion() const { return m_pPHPVersion; }
    QLabel *pluginVersion() const { return m_pPluginVersion; }
    QLabel *applicationVersion() const { return m_pApplicationVersion; }
    CTuvoGuiActionLabel *licenceLink() const { return m_pLicenceLink; }

public slots:
    void readFromStdout();
    void closeDialog();
    void showPHPLicense();

protected:
    void keyPressEvent(QKeyEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;
    void reject() override;

private:
    void fillVersions();

    QLabel *m_pApplicationVersion = nullptr;
    QLabel *m_pPluginVersion = nullptr;
    QLabel *m_pPHPVersion = nullptr;
    CTuvoGuiActionLabel *m_pLicenceLink = nullptr;
    QProcess *m_pProcess = nullptr;
    bool m_bClosing = false;
};

class CTuvoPropertiesDialog : public QDialog, public CTuvoWidget
{
    Q_OBJECT

public:
    CTuvoPropertiesDialog(const QString &rsId, CTuvoNguiItfc *pNgui);

    QCheckBox *startBox() const { return m_pStartCheckbox; }

public slots:
    void clearPasswordList();
    void updateProperties();
    void closeDialog();

protected:
    void keyPressEvent(QKeyEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;
    void reject() override;

private:
    QCheckBox *m_pStartCheckbox = nullptr;
    bool m_bClosing = false;
};
