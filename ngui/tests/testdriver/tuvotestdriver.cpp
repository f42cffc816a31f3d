// The test driver `tuvotestdriver`, which the switch TEST starts inside the
// real `tuvo`. It reads commands on standard input, one a line, and reports
// on standard output:
//   sub NAME / unsub NAME      follow an element ("VALUE NAME TEXT" on each change)
//   set NAME TEXT / get NAME   write / read an element ("GET NAME TEXT")
//   map NAME TYPE POLL DLL     a map request
//   create NAME ARGS           a create request ("SINK TEXT": the answer)
//   destroy ID / poll ID MS    a destroy / poll request
//   exit / restart             end or restart the run
//   windows                    the visible top-level windows ("WINDOW class name x y w h title")
//   tray                       the tray icon ("TRAY visible x y w h icon|tip" or "TRAY none")
//   menu / menu-hide           pop the tray menu up at the icon, or close it ("MENU x y w h item|item...")
//   menu-trigger TEXT          chooses the tray menu item of that text ("TRIGGERED TEXT" or "NOITEM TEXT")
//   systray-itfc NAME          what a module that links `tuvosystray` sees ("SYSTRAY same|other|null NAME value")
//   click TEXT                 clicks the visible button of that text ("CLICKED TEXT" or "NOBUTTON TEXT")
//   save-as PATH               answers the visible file dialog with PATH ("SAVED PATH" or "NODIALOG")
// It follows "Gui.SetFocus" ("FOCUS Gui.SetFocus TEXT"); it says "STARTED
// driver b=... lang=..." when the run starts it and "STOPPED" when it ends.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdio>
#include <map>
#include <unistd.h>

#include "gui/systray/tuvosystray.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

#define DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char *s_pszEntry = "none";

void say(const QString &rsLine)
{
    QString sLine = rsLine;
    sLine.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    std::fprintf(stdout, "%s\n", sLine.toUtf8().constData());
    std::fflush(stdout);
}

QString geometryText(const QRect &rRect)
{
    return QStringLiteral("%1 %2 %3 %4").arg(rRect.x()).arg(rRect.y()).arg(rRect.width()).arg(rRect.height());
}

class Driver : public QObject
{
    Q_OBJECT

public:
    explicit Driver(CTuvoNguiItfc *pNgui)
        : m_pNgui(pNgui), m_Notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_Notifier, &QSocketNotifier::activated, this, &Driver::readInput);
        follow(QStringLiteral("Gui.SetFocus"));
        say(QStringLiteral("STARTED driver b=%1 lang=%2").arg(value("Arg.b"), value("Ngui.Language")));
    }
    ~Driver() override
    {
        for (auto &rEntry : m_Followed) {
            disconnect(rEntry.second, nullptr, this, nullptr);
            rEntry.second->release();
        }
        say(QStringLiteral("STOPPED"));
    }

private slots:
    // Connected by name: the elements may outlive this module.
    void changed(const QString &rsValue)
    {
        const QString sName = m_Names.value(sender());
        const QString sTag =
            sName == QLatin1String("Gui.SetFocus") ? QStringLiteral("FOCUS ") + sName : QStringLiteral("VALUE ") + sName;
        say(sTag + QLatin1Char(' ') + rsValue);
    }

    void readInput()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_Notifier.setEnabled(false); // input closed: keep running
            return;
        }
        m_Pending += QByteArray(buffer, int(n));
        int iEnd;
        while ((iEnd = m_Pending.indexOf('\n')) >= 0) {
            const QString sLine = QString::fromUtf8(m_Pending.left(iEnd));
            m_Pending.remove(0, iEnd + 1);
            command(sLine);
        }
    }

private:
    QString value(const QString &rsName)
    {
        CTuvoNguiDataElement *pElement = m_pNgui->findDataElement(rsName);
        const QString sValue = pElement ? pElement->getValue() : QStringLiteral("NOELEMENT");
        if (pElement)
            pElement->release();
        return sValue;
    }

    void write(const QString &rsName, const QString &rsValue)
    {
        if (CTuvoNguiDataElement *pElement = m_pNgui->findDataElement(rsName)) {
            pElement->setValue(rsValue);
            pElement->release();
        } else {
            say(QStringLiteral("NOELEMENT ") + rsName);
        }
    }

    void follow(const QString &rsName)
    {
        if (m_Followed.count(rsName))
            return;
        CTuvoNguiDataElement *pElement = m_pNgui->findDataElement(rsName);
        if (!pElement) {
            say(QStringLiteral("NOELEMENT ") + rsName);
            return;
        }
        m_Followed[rsName] = pElement;
        m_Names.insert(pElement, rsName);
        connect(pElement, SIGNAL(value(QString)), this, SLOT(changed(QString)));
    }

    QSystemTrayIcon *trayIcon() const
    {
        // The tray module's icon hangs below its widget "SystrayIcon".
        for (QWidget *pWidget : QApplication::allWidgets())
            if (pWidget->objectName() == QLatin1String("SystrayIcon"))
                for (QSystemTrayIcon *pTray : pWidget->findChildren<QSystemTrayIcon *>())
                    return pTray;
        return nullptr;
    }

    QMenu *trayMenu() const
    {
        for (QWidget *pWidget : QApplication::allWidgets())
            if (pWidget->objectName() == QLatin1String("SystrayMenu"))
                return static_cast<QMenu *>(pWidget);
        return nullptr;
    }

    void command(const QString &rsLine)
    {
        const QString sVerb = rsLine.section(QLatin1Char(' '), 0, 0);
        const QString sName = rsLine.section(QLatin1Char(' '), 1, 1);
        const QString sRest = rsLine.section(QLatin1Char(' '), 2);
        if (sVerb == QLatin1String("sub")) {
            follow(sName);
            say(QStringLiteral("SUBSCRIBED ") + sName);
        } else if (sVerb == QLatin1String("unsub")) {
            auto it = m_Followed.find(sName);
            if (it != m_Followed.end()) {
                disconnect(it->second, nullptr, this, nullptr);
                m_Names.remove(it->second);
                it->second->release();
                m_Followed.erase(it);
            }
            say(QStringLiteral("UNSUBSCRIBED ") + sName);
        } else if (sVerb == QLatin1String("set")) {
            write(sName, sRest);
            say(QStringLiteral("DONE set"));
        } else if (sVerb == QLatin1String("get")) {
            say(QStringLiteral("GET ") + sName + QLatin1Char(' ') + value(sName));
        } else if (sVerb == QLatin1String("map")) {
            const QStringList parts = sRest.split(QLatin1Char(' '));
            write(QStringLiteral("Ngui.Gui.Map.Map"), m_pNgui->mapXml(sName, parts.value(0), parts.value(1), parts.value(2)));
            say(QStringLiteral("DONE map"));
        } else if (sVerb == QLatin1String("create")) {
            // The sink is held while the request runs, as a plug-in does.
            const QString sSink = QStringLiteral("Gui.TestDriver.Sink");
            CTuvoNguiDataElement *pSink = m_pNgui->findDataElement(sSink);
            if (!pSink) {
                say(QStringLiteral("NOELEMENT ") + sSink);
                return;
            }
            pSink->setValue(QString());
            write(QStringLiteral("Ngui.Gui.Widget.Create"), m_pNgui->createXml(sName, sRest, sSink));
            say(QStringLiteral("SINK ") + pSink->getValue());
            pSink->release();
        } else if (sVerb == QLatin1String("destroy")) {
            write(QStringLiteral("Ngui.Gui.Widget.Destroy"), m_pNgui->destroyXml(sName, QString()));
            say(QStringLiteral("DONE destroy"));
        } else if (sVerb == QLatin1String("poll")) {
            write(QStringLiteral("Ngui.Gui.Widget.Poll"), m_pNgui->pollXml(sName, sRest));
            say(QStringLiteral("DONE poll"));
        } else if (sVerb == QLatin1String("exit")) {
            write(QStringLiteral("Ngui.Exit"), QStringLiteral("asked"));
        } else if (sVerb == QLatin1String("restart")) {
            write(QStringLiteral("Ngui.Restart"), QStringLiteral("asked"));
        } else if (sVerb == QLatin1String("windows")) {
            for (QWidget *pWidget : QApplication::topLevelWidgets())
                if (pWidget->isVisible())
                    say(QStringLiteral("WINDOW %1 %2 %3 %4")
                            .arg(QString::fromLatin1(pWidget->metaObject()->className()), pWidget->objectName(),
                                 geometryText(pWidget->frameGeometry()), pWidget->windowTitle()));
            say(QStringLiteral("DONE windows"));
        } else if (sVerb == QLatin1String("tray")) {
            QSystemTrayIcon *pTray = trayIcon();
            if (!pTray)
                say(QStringLiteral("TRAY none"));
            else
                say(QStringLiteral("TRAY %1 %2 %3|%4")
                        .arg(pTray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() ? "visible" : "hidden",
                             geometryText(pTray->geometry()), pTray->icon().isNull() ? "null" : "icon",
                             pTray->toolTip()));
        } else if (sVerb == QLatin1String("menu")) {
            QMenu *pMenu = trayMenu();
            QSystemTrayIcon *pTray = trayIcon();
            if (!pMenu || !pTray) {
                say(QStringLiteral("MENU none"));
                return;
            }
            pMenu->popup(pTray->geometry().bottomLeft());
            QStringList items;
            for (QAction *pAction : pMenu->actions())
                items << (pAction->isSeparator() ? QStringLiteral("-")
                                                 : pAction->text() + (pAction->isEnabled() ? "" : "(off)") +
                                                       (pAction->font().bold() ? "(bold)" : ""));
            for (QWidget *pWidget : QApplication::allWidgets())
                if (pWidget->objectName() == QLatin1String("SystrayAdvancedMenu"))
                    for (QAction *pAction : pWidget->actions())
                        items << QStringLiteral(">") + pAction->text();
            say(QStringLiteral("MENU %1 %2").arg(geometryText(pMenu->geometry()), items.join(QLatin1Char('|'))));
        } else if (sVerb == QLatin1String("menu-hide")) {
            if (QMenu *pMenu = trayMenu())
                pMenu->hide();
            say(QStringLiteral("DONE menu-hide"));
        } else if (sVerb == QLatin1String("menu-trigger")) {
            const QString sText = rsLine.section(QLatin1Char(' '), 1);
            QMenu *pMenu = trayMenu();
            QList<QAction *> actions = pMenu ? pMenu->actions() : QList<QAction *>();
            for (QWidget *pWidget : QApplication::allWidgets())
                if (pWidget->objectName() == QLatin1String("SystrayAdvancedMenu"))
                    actions += pWidget->actions();
            for (QAction *pAction : actions) {
                if (pAction->text() == sText) {
                    say(QStringLiteral("TRIGGERED ") + sText);
                    pMenu->hide();
                    QMetaObject::invokeMethod(pAction, "trigger", Qt::QueuedConnection);
                    return;
                }
            }
            say(QStringLiteral("NOITEM ") + sText);
        } else if (sVerb == QLatin1String("save-as")) {
            const QString sPath = rsLine.section(QLatin1Char(' '), 1);
            for (QWidget *pWindow : QApplication::topLevelWidgets()) {
                if (auto *pDialog = qobject_cast<QFileDialog *>(pWindow); pDialog && pDialog->isVisible()) {
                    say(QStringLiteral("SAVED ") + sPath);
                    // Typed into the name field, as a user would.
                    if (auto *pEdit = pDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                        pEdit->setText(sPath);
                    else
                        pDialog->selectFile(sPath);
                    QMetaObject::invokeMethod(pDialog, "accept", Qt::QueuedConnection);
                    return;
                }
            }
            say(QStringLiteral("NODIALOG"));
        } else if (sVerb == QLatin1String("click")) {
            const QString sText = rsLine.section(QLatin1Char(' '), 1);
            for (QWidget *pWindow : QApplication::topLevelWidgets()) {
                if (!pWindow->isVisible())
                    continue;
                for (QAbstractButton *pButton : pWindow->findChildren<QAbstractButton *>()) {
                    if (pButton->isVisible() && pButton->text() == sText) {
                        say(QStringLiteral("CLICKED ") + sText);
                        // Later: the click may end a dialog's own event loop.
                        QMetaObject::invokeMethod(pButton, "click", Qt::QueuedConnection);
                        return;
                    }
                }
            }
            say(QStringLiteral("NOBUTTON ") + sText);
        } else if (sVerb == QLatin1String("systray-itfc")) {
            CTuvoNguiItfc *pSeen = getSystrayNguiItfc();
            QString sSeen = pSeen == m_pNgui ? QStringLiteral("same") : pSeen ? QStringLiteral("other") : QStringLiteral("null");
            CTuvoNguiDataElement *pElement = pSeen ? pSeen->findDataElement(sName) : nullptr;
            say(QStringLiteral("SYSTRAY %1 %2 %3")
                    .arg(sSeen, pElement ? pElement->getName() : QStringLiteral("-"),
                         pElement ? pElement->getValue() : QStringLiteral("-")));
            if (pElement)
                pElement->release();
        } else {
            say(QStringLiteral("UNKNOWN ") + rsLine);
        }
    }

    CTuvoNguiItfc *m_pNgui;
    QSocketNotifier m_Notifier;
    QByteArray m_Pending;
    std::map<QString, CTuvoNguiDataElement *> m_Followed;
    QHash<QObject *, QString> m_Names;
};

Driver *s_pDriver = nullptr;

} // namespace

DRIVER_EXPORT void TestDriverMain()
{
    s_pszEntry = "TestDriverMain";
}

DRIVER_EXPORT void OtherEntry()
{
    s_pszEntry = "OtherEntry";
}

DRIVER_EXPORT void StartTestDriver(void (*entry)(), CTuvoNguiItfc *pItfc)
{
    entry();
    std::fprintf(stdout, "TESTDRIVER %s %s\n", pItfc ? "started" : "without-interface", s_pszEntry);
    std::fflush(stdout);
    if (pItfc && !s_pDriver)
        s_pDriver = new Driver(pItfc);
}

DRIVER_EXPORT void AbortTestDriver(int, CTuvoNguiItfc *)
{
    delete s_pDriver;
    s_pDriver = nullptr;
    std::fprintf(stdout, "TESTDRIVER aborted %s\n", s_pszEntry);
    std::fflush(stdout);
}

#include "tuvotestdriver.moc"
