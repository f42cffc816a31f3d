// portwiz: the NAT manager. Finds a Kestrel router on the LAN, shows and
// changes its port forwarding, and has the router save its configuration.
#include "app/portwiz/pages/mywizard.h"
#include "app/portwiz/pages/startup.h"
#include "lib/framework/application.h"

int main(int argc, char **argv)
{
    QCoreApplication::addLibraryPath(QStringLiteral("./"));
    CApplication app(argc, argv);
    app.setTitle(QStringLiteral("NAT Manager"));
    app.setIconName(QStringLiteral("kestrelicon16x16.png"));
    app.settingsKey = QStringLiteral("/Kestrel/PortWiz/");

    app.setSingleInstance(true);
    if (app.isAlreadyRunning())
        return 0;

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ProgramOptions options = parseProgramOptions(arguments);
    if (options.guiTest)
        app.setFlag(QStringLiteral("guiTest"), QStringLiteral("1"));

    if (!app.init(true))
        return 0;
    app.installTranslators();

    CMyWizard wizard(nullptr, "CMyWizard");
    wizard.setWindowTitle(app.title());
    wizard.setFinderOption(options.finderOption);
    app.setMainWidget(&wizard);

    // A failed check has told the user why; the exit code says it too.
    if (!checkStartup(&wizard, true))
        return 1;
    if (app.flag(QStringLiteral("guitest")) == QLatin1String("1"))
        wizard.setWindowTitle(app.title() + QStringLiteral(" - GuiTest"));
    wizard.show();
    return app.exec();
}
