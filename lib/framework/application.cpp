/*
 * Implements the application object and its hidden proxy window. The constructor works out the
 * program name, resource folder and font, then lets "-l:" arguments override the system language.
 * init reads the XML configuration for the language, title and icon, and may ask the user through
 * a dialog; installTranslators then loads the translation files for the chosen code.
 * setSingleInstance takes a lock named after the title. A later start that finds the lock taken
 * sends a text message through SingleInstance, which the running copy passes to its proxy window;
 * the proxy then brings the registered window, or its modal dialog, to the front.
 */
#include "lib/framework/application.h"

#include "lib/framework/language.h"
#include "lib/widgets/comwidgets/images.h"
#include "lib/widgets/comwidgets/languageselectiondlg.h"
#include "lib/widgets/comwidgets/messagebox.h"
#include "lib/widgets/comwidgets/widget.h"
#include "platform/win32/win32.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>
#include <QTranslator>
#include <QWindow>

namespace {
// Set by the constructor and cleared by the destructor only if it still points to that object.
// messageBox copes with null.
CApplication *g_instance = nullptr;
// Compared with the lock's error text, to tell a running instance from other lock failures.
const char kAlreadyRunning[] = "another instance is running";
} // namespace

// ---- proxy window ----

CProxyWidget::CProxyWidget(const QString &caption) : QWidget(nullptr)
{
    // handleCommandMessage matches the first line against windowTitle, so the title must stay
    // equal to the caption.
    setObjectName(caption);
    setWindowTitle(caption);
}

QByteArray CProxyWidget::commandMessage(const QString &caption)
{
    // A caption C gives "C\n273 0 0".
    return caption.toUtf8() + '\n' + QByteArray::number(kWmCommand) + " 0 0";
}

bool CProxyWidget::handleCommandMessage(const QByteArray &message)
{
    // A caption holding '\n' would split into more than two lines and be refused.
    const QList<QByteArray> lines = message.split('\n');
    if (lines.size() != 2 || QString::fromUtf8(lines.at(0)) != windowTitle())
        return false;
    const QList<QByteArray> words = lines.at(1).split(' ');
    if (words.size() != 3)
        return false;
    // Qt's number conversions give 0 for text they cannot read, so a garbled message word fails
    // the 273 test.
    return handleMessage(words.at(0).toUInt(), quintptr(words.at(1).toULongLong()), quintptr(words.at(2).toULongLong()));
}

bool CProxyWidget::handleMessage(unsigned message, quintptr, quintptr lParam)
{
    // The QPointer becomes null if the target is deleted, so a message after that is refused.
    if (message != kWmCommand || lParam != 0 || !m_target)
        return false;
    QWidget *window = m_target->window();
    // An open dialog of the window is what the user must see.
    QWidget *popup = QApplication::activeModalWidget();
    // A minimised window is restored first, since raising it alone would not show it.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    QWidget *focus = popup ? popup : window;
    focus->raise();
    focus->activateWindow();
    // Asked of the window system even while the toolkit still counts the
    // window as active: the user may have gone to another program since.
    if (QWindow *handle = focus->windowHandle())
        handle->requestActivate();
    focus->setFocus();
    return true;
}

// ---- application ----

CApplication::CApplication(int &argc, char **argv)
    : QApplication(argc, argv), d(std::make_unique<CApplicationPrivate>())
{
    g_instance = this;
    m_programName = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().section(QLatin1Char('.'), 0, 0)
                             : QString();
    m_title = m_programName;
    const QDir resources(applicationDir() + QStringLiteral("/Resources"));
    m_resourceDir = QDir(resources.exists() ? resources.path() : applicationDir()).absolutePath();
    m_language = systemLanguage();
    // The windows place their widgets for 8-point type, the size the
    // programs were drawn for.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    parseCommandLine(argc, argv);
}

CApplication::~CApplication()
{
    // The proxy and the lock go first. Each translator is removed from the application before the
    // vector deletes it.
    d->proxy.reset();
    d->instance.reset();
    for (auto &translator : m_translators)
        removeTranslator(translator.get());
    m_translators.clear();
    if (g_instance == this)
        g_instance = nullptr;
}

CApplication *CApplication::instance() { return g_instance; }

// Names are upper-cased in every accessor, so "Foo" and "FOO" name one flag.
void CApplication::setFlag(const QString &name, const QString &value) { m_flags.insert(name.toUpper(), value); }
void CApplication::setFlag(const QString &name, int value) { setFlag(name, QString::number(value)); }
void CApplication::removeFlag(const QString &name) { m_flags.remove(name.toUpper()); }
QString CApplication::flag(const QString &name) const { return m_flags.value(name.toUpper()); }
bool CApplication::hasFlag(const QString &name) const { return m_flags.contains(name.toUpper()); }

void CApplication::parseCommandLine(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // The prefix is matched in any case, so "-L:de" counts. argv[0] is scanned as well.
        if (!argument.left(3).toLower().startsWith(QLatin1String("-l:")))
            continue;
        const QString code = argument.mid(3);
        // The code names files: only letters reach them.
        if (!isLanguageCode(code))
            continue;
        // A later valid argument overwrites m_language again, and the flag makes init leave it
        // alone.
        setFlag(QStringLiteral("commandLineForcedLanguage"), QStringLiteral("true"));
        m_language = code;
    }
}

void CApplication::setSingleInstance(bool on)
{
    if (!on) {
        d->instance.reset();
        d->alreadyExists = false;
        return;
    }
    // The lock is named after the current title, so setTitle must come before this. A title
    // changed later by init does not rename it.
    d->instance = std::make_unique<SingleInstance>(m_title);
    if (d->instance->tryLock()) {
        // A message is dropped if no proxy has been registered yet.
        connect(d->instance.get(), &SingleInstance::messageReceived, this, [this](const QByteArray &message) {
            if (d->proxy)
                d->proxy->handleCommandMessage(message);
        });
        d->alreadyExists = false;
        return;
    }
    // Any other failure runs the program as the only instance.
    d->alreadyExists = d->instance->errorString() == QLatin1String(kAlreadyRunning);
    // The lock object is released either way. isAlreadyRunning makes a fresh one only to send the
    // message.
    d->instance.reset();
}

bool CApplication::isAlreadyRunning()
{
    if (!d->alreadyExists)
        return false;
    SingleInstance other(m_title);
    // The caption is built exactly as in registerProxyWidget, so the running copy's title check
    // passes only when both starts have the same program name.
    other.sendMessage(CProxyWidget::commandMessage(QStringLiteral("ProxyWidget:") + m_programName
                                                   + QStringLiteral(".exe")));
    return true;
}

void CApplication::registerProxyWidget(QWidget *widget)
{
    // Made once and kept hidden; later calls only change the target.
    if (!d->proxy) {
        d->proxy = std::make_unique<CProxyWidget>(QStringLiteral("ProxyWidget:") + m_programName
                                                  + QStringLiteral(".exe"));
        d->proxy->hide();
    }
    d->proxy->setTarget(widget);
}

bool CApplication::init(bool run)
{
    // init(false) reads nothing and leaves isInitialized false.
    if (!run)
        return true;
    if (m_configuration.state() != CConfiguration::eNoFile && m_configuration.state() != CConfiguration::eLoaded) {
        if (!m_configuration.locate(applicationDir() + QLatin1Char('/') + m_programName, m_resourceDir, QString()))
            return true; // an unreadable configuration is skipped as a whole
    }
    if (!hasFlag(QStringLiteral("commandLineForcedLanguage"))) {
        const QString value = m_configuration.resource(QStringLiteral("language"), QStringLiteral("default"));
        if (value != QLatin1String("default")) {
            // "en, de" splits into "en" and "de", and two codes lead to the dialog.
            static const QRegularExpression kSeparators(QStringLiteral("[,; ]"));
            QStringList codes = value.split(kSeparators, Qt::SkipEmptyParts);
            if (codes.size() == 1) {
                // "locale" takes the user's language without loading a localization. A single
                // invalid code is ignored.
                if (codes.first() == QLatin1String("locale")) {
                    m_language = userLanguage();
                } else if (isLanguageCode(codes.first())) {
                    m_language = codes.first();
                    m_configuration.loadLocalization(m_language);
                }
            } else if (codes.size() > 1) {
                // Invalid codes are dropped, and the dialog is shown even if none remain.
                QStringList valid;
                for (const QString &code : codes)
                    if (isLanguageCode(code))
                        valid << code;
                QTranslator dialogTranslator;
                // The chosen language is not known yet, so the dialog is translated into the
                // user's locale.
                const bool translated =
                    dialogTranslator.load(QStringLiteral("comwidgets_") + userLanguage(), m_resourceDir);
                if (translated)
                    installTranslator(&dialogTranslator);
                CLanguageSelectionDlg dialog;
                dialog.setLanguages(valid);
                // While the dialog is open, a second start raises it. The target is set back to
                // null once the dialog closes.
                registerProxyWidget(&dialog);
                const QString icon = m_configuration.resource(QStringLiteral("appicon"), QStringLiteral("default"));
                if (icon == QLatin1String("default")) {
                    dialog.setIconName(m_iconName);
                } else {
                    // "logo" becomes the application folder plus "/logo.png".
                    QString file = applicationDir() + QLatin1Char('/') + icon;
                    if (!file.endsWith(QLatin1String(".png")))
                        file += QStringLiteral(".png");
                    dialog.setWindowIcon(QIcon(file));
                }
                const int answer = dialog.exec();
                registerProxyWidget(nullptr);
                if (translated)
                    removeTranslator(&dialogTranslator);
                // Cancelling, or accepting without a choice, makes init return false before
                // isInitialized is set.
                if (answer != QDialog::Accepted || dialog.language().isEmpty())
                    return false;
                m_language = dialog.language();
                m_configuration.loadLocalization(m_language);
            }
        }
    }
    const QString title = m_configuration.resource(QStringLiteral("apptitle"), QStringLiteral("default"));
    if (title != QLatin1String("default"))
        m_title = title;
    const QString icon = m_configuration.resource(QStringLiteral("appicon"), QStringLiteral("default"));
    // Here the icon name gets no ".png" added, unlike the dialog's icon file.
    if (icon != QLatin1String("default"))
        m_iconName = applicationDir() + QLatin1Char('/') + icon;
    m_initialized = true;
    return true;
}

void CApplication::installTranslators()
{
    if (m_language.isEmpty() || !isLanguageCode(m_language))
        return;
    // For "de" these are qt_de, <program>_de and comwidgets_de, looked up in the resource folder.
    // Missing files are skipped.
    for (const QString &prefix : {QStringLiteral("qt_"), m_programName + QLatin1Char('_'), QStringLiteral("comwidgets_")}) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(prefix + m_language, m_resourceDir))
            continue;
        installTranslator(translator.get());
        // Kept in m_translators so each stays installed until the destructor.
        m_translators.push_back(std::move(translator));
    }
}

void CApplication::setMainWidget(QWidget *widget)
{
    // Only a CWidget or a CDialog takes the icon name; any other widget is still registered.
    if (auto *w = qobject_cast<CWidget *>(widget))
        w->setIconName(m_iconName);
    else if (auto *dlg = qobject_cast<CDialog *>(widget))
        dlg->setIconName(m_iconName);
    registerProxyWidget(widget);
    d->mainWidget = widget;
    if (widget && isPrerelease())
        widget->setWindowTitle(m_title + QStringLiteral(" - Prerelease: %1").arg(versionText()));
}

int CApplication::messageBox(QWidget *parent, const QString &text, QMessageBox::Icon icon, int button0, int button1,
                             int button2)
{
    CApplication *app = instance();
    // Without an application object the box has an empty caption and no icon.
    CMessageBox box(app ? app->title() : QString(), text, icon, button0, button1, button2, parent, "msgbox", true);
    if (app)
        box.setIconName(app->iconName());
    return box.exec();
}

QString CApplication::applicationDir() const
{
    return applicationDirPath();
}

QString CApplication::versionText()
{
    return d->versionInfo.versionText();
}

bool CApplication::isPrerelease() const
{
    return d->versionInfo.isPrerelease();
}
