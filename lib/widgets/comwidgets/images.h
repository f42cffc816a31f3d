#pragma once
// The programs' built-in images, looked up by name ("res/wizardicon.png",
// "device", ...): each is drawn once, on first use, by a function registered
// under its name, and kept for the rest of the run. An unknown name gives a
// null pixmap. Needs a running QGuiApplication.
#include <QPixmap>
#include <QString>

#include <functional>

class QPainter;

QPixmap embeddedImage(const QString &name);
bool hasEmbeddedImage(const QString &name);
// Later registrations under a name replace earlier ones (the programs add
// their own images beside the widgets' ones).
void registerEmbeddedImage(const QString &name, std::function<QPixmap()> draw);

// A wizard's side picture (164 x 314): a blue gradient on which `emblem`
// draws the program's own mark.
QPixmap wizardSidePicture(const std::function<void(QPainter &)> &emblem);

// Window icon by name, as every window of the programs sets it: the image
// file name + ".png" (a final ".png" of the name is not doubled) when it
// loads, else the built-in image of that name; nothing otherwise.
void setIconByName(QWidget *window, const QString &name);
