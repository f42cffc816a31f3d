#pragma once
// The window's pictures, drawn by name: the stage
// pictures (computer/device/isp/internet + Grey, Test1, Test2, Ok; the
// error pictures computerError, deviceErr, ispErr, internetErr), the two
// banners and the arrow. Names carry the ".png" ending. An unknown name
// gives a null pixmap.
#include <QPixmap>
#include <QString>

QPixmap diagPicture(const QString &rsName);
