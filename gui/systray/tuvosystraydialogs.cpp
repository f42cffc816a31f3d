/*
 * Supplies the default toolkit dialogs behind the CTuvoSystrayDialogs services: a save-file
 * dialog, an overwrite question and a no-device question. current() holds one process-wide
 * instance built from the three functions on its first call. Tests may replace its members.
 * reset() assigns a fresh default instance into that same object, so references taken earlier from
 * current() see the change.
 */
#include "gui/systray/tuvosystraydialogs.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// With no parent the dialog gets an empty title. The filter lists only *.xml files, and a
// cancelled dialog returns an empty text.
QString askFileName(QWidget *pParent, const QString &rsStart)
{
    // The tray asks about an existing file itself.
    return QFileDialog::getSaveFileName(pParent, pParent ? pParent->windowTitle() : QString(), rsStart,
                                        QCoreApplication::translate("CTuvoWriteLogDialog", "XML files (*.xml)"),
                                        nullptr, QFileDialog::DontConfirmOverwrite);
}

// The file name is not used; the question text is always the same.
bool askOverwrite(const QString &)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("CTuvoSystrayDeviceIcon", "Tuvo Assistant"),
                    QCoreApplication::translate("CTuvoSystrayDeviceIcon", "File already exists. Overwrite?"));
    QPushButton *pOk = box.addButton(QCoreApplication::translate("CTuvoSystrayDeviceIcon", "Ok"), QMessageBox::AcceptRole);
    QPushButton *pCancel =
        box.addButton(QCoreApplication::translate("CTuvoSystrayDeviceIcon", "Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(pOk);
    box.setEscapeButton(pCancel);
    box.exec();
    // Escape presses Cancel, so every answer but Ok, including closing the box, gives false.
    return box.clickedButton() == pOk;
}

bool askTroubleshoot()
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("CTuvoSplashDialog", "Tuvo Assistant"),
                    QCoreApplication::translate(
                        "CTuvoSplashDialog",
                        "No Kestrel device could be found.\n\nSelect Continue if you want to start monitoring "
                        "device activity. Select Troubleshoot if you want to diagnose your problem."));
    // No close button: the user answers with one of the two.
    box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    QPushButton *pContinue =
        box.addButton(QCoreApplication::translate("CTuvoSplashDialog", "&Continue"), QMessageBox::AcceptRole);
    QPushButton *pTroubleshoot =
        box.addButton(QCoreApplication::translate("CTuvoSplashDialog", "&Troubleshoot"), QMessageBox::RejectRole);
    box.setDefaultButton(pContinue);
    box.setEscapeButton(pTroubleshoot);
    // Centred once it has its final size, which it takes when shown.
    QTimer::singleShot(0, &box, [&box] {
        // With no primary screen the box stays where the toolkit placed it.
        if (QScreen *pScreen = QGuiApplication::primaryScreen())
            box.move(pScreen->availableGeometry().center() - box.rect().center());
    });
    box.exec();
    // Escape is mapped to Troubleshoot, so only Continue gives false.
    return box.clickedButton() == pTroubleshoot;
}

} // namespace

CTuvoSystrayDialogs &CTuvoSystrayDialogs::current()
{
    // A function-local static, built on the first call and shared by every later caller.
    static CTuvoSystrayDialogs s_Dialogs{askFileName, askOverwrite, askTroubleshoot};
    return s_Dialogs;
}

void CTuvoSystrayDialogs::reset()
{
    // Assigns into the existing static rather than replacing it, so held references stay valid.
    current() = CTuvoSystrayDialogs{askFileName, askOverwrite, askTroubleshoot};
}
