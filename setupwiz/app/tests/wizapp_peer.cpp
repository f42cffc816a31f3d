// A second start of the wizard for the single-instance test: exits 3 when
// another instance runs (after asking it to come forward), 0 when it is the
// only one. Argument: the program path the instance is named after.
#include <QApplication>

#include "setupwiz/app/wizapp.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    setupwiz::CWizApp wizard(argv[1]);
    return wizard.CheckSingleInstance() ? 0 : 3;
}
