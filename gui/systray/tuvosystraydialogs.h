#pragma once
// The questions the tray module asks the user. Each is a service, so that
// tests answer them without a screen; by default they are the toolkit's
// dialogs.
#include <QString>

#include <functional>

class QWidget;

struct CTuvoSystrayDialogs
{
    // A save-file dialog: the chosen path, empty when cancelled.
    std::function<QString(QWidget *pParent, const QString &rsStart)> fileName;
    // "File already exists. Overwrite?": true for Ok.
    std::function<bool(const QString &rsFile)> overwrite;
    // No device found: true for Troubleshoot.
    std::function<bool()> troubleshoot;

    static CTuvoSystrayDialogs &current();
    // Back to the toolkit's dialogs.
    static void reset();
};
