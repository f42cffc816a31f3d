#pragma once
// The tray module's pictures: built in, looked up without case, and replaced
// by a file of the same name in "Customisation/Images/" beside the program.
#include <QIcon>
#include <QPixmap>
#include <QString>

// The picture file of that name (".png" added when it has no suffix), or
// an empty text when neither a customised nor a built-in one exists.
QString findSystrayImage(const QString &rsName);
QPixmap loadSystrayPixmap(const QString &rsName);
// A missing icon gives a null icon; the entry still changes.
QIcon loadTrayIcon(const QString &rsName);
