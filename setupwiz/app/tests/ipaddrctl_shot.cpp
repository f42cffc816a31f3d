// Draws the address control in its states on the display and saves a
// screenshot of the window (argument: the PNG file).
#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "setupwiz/app/ipaddrctl.h"

using namespace setupwiz;

// Qt takes its own options out of argc and argv when the application is built, so argv[1] is the
// first argument left over; without it the program exits with 2 before any window exists.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("IP address control"));
    auto *form = new QFormLayout(&dialog);
    // Each row's control id is 1000 plus the rows already in the form, so the six controls get ids
    // 1000 through 1005.
    auto add = [&](const char *label, unsigned style, const char *text) {
        auto *control = new CIPAddrCtl(style, 1000 + form->rowCount(), &dialog);
        control->SetText(text);
        form->addRow(QString::fromLatin1(label), control);
        return control;
    };
    add("IP address:", CIPAddrCtl::IPS_HOST, "192.0.2.138");
    add("Subnet mask:", CIPAddrCtl::IPS_MASK, "255.255.255.0");
    add("DNS server:", CIPAddrCtl::IPS_HOST | CIPAddrCtl::IPS_BLANK, "");
    add("Read-only:", CIPAddrCtl::IPS_HOST, "203.0.113.1")->SetReadOnly(true);
    add("Disabled:", CIPAddrCtl::IPS_HOST, "198.51.100.7")->setEnabled(false);
    add("Too big:", CIPAddrCtl::IPS_HOST, "300.1.1.1");
    dialog.resize(360, 220);
    dialog.show();
    // status stays 1 unless the save succeeds; the one-second delay gives the dialog time to be
    // mapped and painted before its window is grabbed.
    int status = 1;
    QTimer::singleShot(1000, [&] {
        const QPixmap shot = dialog.screen()->grabWindow(dialog.winId());
        status = shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
