// kestrel-demo-nat-pages: the NAT manager's window, walked page by page
// off screen against the simulated router: the log-in prompt answered, the
// router's port forwardings before and after an application is added through
// the add-port dialog, the save, the completion page. scripts/run-demo runs it
// after kestrel-demo, in the same namespace.
#include <QCommandLineParser>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "app/portwiz/pages/formaddport.h"
#include "app/portwiz/pages/mywizard.h"
#include "app/portwiz/pages/pagelistnat.h"
#include "app/portwiz/pages/pagesave.h"
#include "app/portwiz/pages/startup.h"
#include "app/portwiz/portmap/portmaps.h"
#include "lib/framework/application.h"
#include "lib/widgets/comwidgets/enterpassworddlg.h"
#include "lib/widgets/comwidgets/ipaddresscontrol.h"
#include "lib/widgets/comwidgets/messagebox.h"
#include "demo/demo.h"

namespace {

using demo::fail;
using demo::say;
using demo::waitUntil;

void showTable(const QString &when, QTreeWidget *ports)
{
    say(QStringLiteral("   the router's port forwardings %1:").arg(when));
    if (ports->topLevelItemCount() == 0)
        say(QStringLiteral("     none"));
    for (int i = 0; i < ports->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ports->topLevelItem(i);
        say(QStringLiteral("     %1/%2 -> %3  %4").arg(row->text(0), row->text(1), row->text(2), row->text(3)));
    }
}

// The off-screen platform says that it cannot size windows by hints; that is
// no news for a window nobody sees.
void quietOffscreen(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (text.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is picked when the application object is built, so this must come first; a
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the application exists so that messages from starting the off-screen
    // platform pass through the filter too.
    qInstallMessageHandler(quietOffscreen);
    CApplication app(argc, argv);
    app.setTitle(QStringLiteral("NAT Manager"));
    app.settingsKey = QStringLiteral("/Kestrel/PortWiz/");
    QCommandLineParser parser;
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QStringLiteral("The router's password."),
                                          QStringLiteral("file"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("user"),
                                  QStringLiteral("admin"));
    const QCommandLineOption application(QStringLiteral("application"), QStringLiteral("Application to add."),
                                         QStringLiteral("name"), QStringLiteral("Web server"));
    parser.addOptions({passwordFile, user, application});
    parser.process(app);
    // A missing or unreadable file ends the run with status 1; the comma expression discards
    // fail's result and returns 1.
    QFile secret(parser.value(passwordFile));
    if (!secret.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the password file")), 1;
    // Only the first line is used, and trimmed() strips surrounding spaces and its line end.
    const QString password = QString::fromUtf8(secret.readLine()).trimmed();

    // Every message box is answered Ok at once and never shown, and its text goes to the log, so
    // no box can stop the walk.
    CMessageBox::setHandler([](CMessageBox &box) {
        say(QStringLiteral("   message: ") + box.text());
        return int(QMessageBox::Ok);
    });
    // The global map must be loaded before the start-up check below, which fails the run when it
    // is not.
    g_portMaps = new CPortMaps(app.applicationDir() + QStringLiteral("/ApplPortMaps.xml"));
    CMyWizard wizard;
    if (g_portMaps->getStatus() != CPortMaps::eMapLoaded || !checkStartup(&wizard, false))
        return fail(QStringLiteral("the start-up check failed")), 1;
    say(QString());
    say(QStringLiteral("NAT manager window (off screen), page by page:"));
    QObject::connect(&wizard, &CWizard::selected,
                     [&](const QString &title) { say(QStringLiteral(" - page \"%1\"").arg(title)); });

    // The dialogs the walk meets, answered as a user would.
    const QString wanted = parser.value(application);
    // Polls every 50 ms for the active modal dialog; a modal's own event loop keeps running
    // timers, so the answer arrives while the dialog waits. Any other modal is left alone.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *prompt = qobject_cast<CEnterPasswordDlg *>(modal)) {
            say(QStringLiteral("   the router asks for a log-in; typing user \"%1\" and the password")
                    .arg(parser.value(user)));
            prompt->editUser()->setText(parser.value(user));
            prompt->editPassword()->setText(password);
            prompt->okButton()->click();
        } else if (auto *add = qobject_cast<CFormAddPortImpl *>(modal)) {
            // The application is chosen by its visible text; the server field is only read and
            // logged, keeping whatever address the dialog filled in.
            add->cboApplication->setCurrentText(wanted);
            say(QStringLiteral("   add-port dialog: \"%1\" to %2").arg(wanted, add->edtServer->text()));
            add->btnAdd->click();
        }
    });
    // The lambdas capture parser, password and wanted by reference; all of them live until main
    // returns.
    answerer.start(50);

    wizard.show();
    wizard.slotNext(); // welcome
    wizard.slotNext(); // licence: "Yes"
    CPageListNatImpl *nat = wizard.pageListNat();
    // Both parts are needed: the page becomes current before its router exchange ends, so the page
    // test alone would be true too early.
    auto natReady = [&] { return wizard.currentPage() == static_cast<QWidget *>(nat) && !nat->isBusy(); };
    // Becoming idle does not mean the exchange worked, so the page's communicationFailed flag is
    // checked as well; 30 s covers log-in and listing.
    if (!waitUntil(natReady, 30000) || nat->communicationFailed())
        return fail(QStringLiteral("the NAT list did not load")), 1;
    showTable(QStringLiteral("before"), nat->lvPorts);
    // The timer answers the add-port dialog this opens, and the page then talks to the router
    // again, which natReady waits for.
    nat->btnAdd->click();
    if (!waitUntil(natReady, 30000) || nat->communicationFailed())
        return fail(QStringLiteral("the change did not reach the router")), 1;
    showTable(QStringLiteral("after"), nat->lvPorts);

    wizard.slotNext(); // save
    // Reaching the completion page is the sign that the save finished; 15 s is allowed.
    if (!waitUntil([&] { return wizard.currentPage() == static_cast<QWidget *>(wizard.pageCompletion()); }, 15000))
        return fail(QStringLiteral("the save did not complete")), 1;
    say(QStringLiteral("   the router saved its configuration"));
    wizard.finishButton()->click();
    say(QStringLiteral("The NAT manager's window went through every page."));
    return 0;
}
