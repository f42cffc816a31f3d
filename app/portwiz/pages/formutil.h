#pragma once
// Small helpers of the page forms: widgets placed at fixed positions, as the
// forms lay them out.
#include <QWidget>

template <typename T>
T *placed(T *widget, const char *name, int x, int y, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, width, height);
    return widget;
}
