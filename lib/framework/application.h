#pragma once
// CApplication: the NAT manager's application object. Beside the toolkit's
// application it keeps the program title, icon and settings key, named
// run-time flags (names without letter case), one running instance per
// title (a second start brings the first to the front and ends), the choice
// of the user-interface language (command line "-l:xx", the XML
// configuration, the locale, or a dialog) with its translation files, and the
// message boxes the pages show.
//
// Order of use: construct; setTitle, setIconName, settingsKey;
// setSingleInstance(true) and end when isAlreadyRunning(); init(true) (false:
// the user cancelled the language dialog); installTranslators; build the main
// window; setMainWidget; exec.
#include "app/portwiz/config/configuration.h"
#include "lib/framework/modversioninfo.h"

#include <QApplication>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QTranslator;
class SingleInstance;

// A hidden top-level window named after the program, through which a second
// start reaches the running one: its WM_COMMAND (273) with lParam 0 brings the
// target window (or its open dialog) to the front.
class CProxyWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr unsigned kWmCommand = 273;

    explicit CProxyWidget(const QString &caption);
    void setTarget(QWidget *target) { m_target = target; }
    QWidget *target() const { return m_target; }
    // True when handled: the target restored, raised and given the focus.
    bool handleMessage(unsigned message, quintptr wParam, quintptr lParam);
    // The message a second instance sends, and its reading.
    static QByteArray commandMessage(const QString &caption);
    bool handleCommandMessage(const QByteArray &message);

private:
    QPointer<QWidget> m_target;
};

class CApplicationPrivate
{
public:
    CModVersionInfo versionInfo;
    std::unique_ptr<SingleInstance> instance; // null when none
    bool alreadyExists = false;               // the name was taken by a running instance
    std::unique_ptr<CProxyWidget> proxy;
    QPointer<QWidget> mainWidget;
};

class CApplication : public QApplication
{
    Q_OBJECT
public:
    CApplication(int &argc, char **argv);
    ~CApplication() override;

    static CApplication *instance();

    void setTitle(const QString &title) { m_title = title; }
    QString title() const { return m_title; }
    void setIconName(const QString &name) { m_iconName = name; }
    QString iconName() const { return m_iconName; }
    QString programName() const { return m_programName; }
    void setLanguage(const QString &language) { m_language = language; }
    QString language() const { return m_language; }
    QString resourceDir() const { return m_resourceDir; }
    bool isInitialized() const { return m_initialized; }

    void setFlag(const QString &name, const QString &value);
    void setFlag(const QString &name, int value);
    void removeFlag(const QString &name);
    QString flag(const QString &name) const;
    bool hasFlag(const QString &name) const;

    // "-l:xx" (letters of any case; the last one counts) forces the language.
    // A code that is not two or three letters is ignored.
    virtual void parseCommandLine(int argc, char **argv);

    void setSingleInstance(bool on);
    bool isAlreadyRunning();
    void registerProxyWidget(QWidget *widget);
    CProxyWidget *proxyWidget() const { return d->proxy.get(); }

    bool init(bool run);
    void installTranslators();
    const std::vector<std::unique_ptr<QTranslator>> &translators() const { return m_translators; }

    // Sets the window's icon, registers it with the proxy window and, for a
    // pre-release build, puts the version into its caption.
    void setMainWidget(QWidget *widget);
    QWidget *mainWidget() const { return d->mainWidget; }

    CConfiguration &configuration() { return m_configuration; }
    // Buttons are QMessageBox standard buttons; the answer is one of them.
    static int messageBox(QWidget *parent, const QString &text, QMessageBox::Icon icon, int button0,
                          int button1 = 0, int button2 = 0);

    QString applicationDir() const;
    QString versionText();
    bool isPrerelease() const;
    CModVersionInfo &versionInfo() { return d->versionInfo; }

    QString settingsKey; // such as "/Kestrel/PortWiz/"

private:
    std::unique_ptr<CApplicationPrivate> d;
    QString m_title;
    QString m_iconName;
    QString m_programName;
    QString m_language;
    QString m_resourceDir;
    QMap<QString, QString> m_flags;
    std::vector<std::unique_ptr<QTranslator>> m_translators;
    bool m_initialized = false;
    CConfiguration m_configuration;
};
