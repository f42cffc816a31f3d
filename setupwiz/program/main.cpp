// The setup wizard: configures a Kestrel router and this PC's network
// settings for it, step by step.
#include <QApplication>

#include "setupwiz/app/dialogs.h"
#include "setupwiz/app/wizardpages.h"

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    std::vector<std::string> arguments;
    for (const QString &argument : application.arguments().mid(1))
        arguments.push_back(argument.toStdString());

    setupwiz::CWizApp app(QCoreApplication::applicationFilePath().toStdString());
    setupwiz::CWizardPages pages(app);
    pages.Install();
    app.chooseLanguage = [](const std::vector<std::string> &codes) {
        std::string list;
        for (const std::string &code : codes)
            list += (list.empty() ? "" : ", ") + code;
        setupwiz::CLanguageSelectionDlg dialog(list, nullptr);
        return dialog.exec() == QDialog::Accepted ? dialog.GetLanguage() : setupwiz::LANGID(0);
    };
    app.runWizard = [&app](setupwiz::CMasterDlg &wizard) {
        app.SetMainWindow(&wizard);
        return wizard.DoModal();
    };
    app.InitInstance(arguments);
    app.ExitInstance();
    // The wizard's end is no error of the program's.
    return 0;
}
