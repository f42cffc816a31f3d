#pragma once
// The pictures of the status, password and about windows. A file of the same
// name in "Customisation/Images/" replaces one; otherwise it is drawn here.
#include <QFont>
#include <QRect>
#include <QPixmap>
#include <QString>

QPixmap statusPixmap(const QString &rsName);

// The family of the windows' drawn texts. Made on the heap, not as a
// literal: the toolkit's font cache keeps it after this module is unloaded.
QString helveticaFamily();

// The font the fixed-size windows are laid out for (11 pixels high).
QFont dialogFont();

class QLabel;
class QWidget;
// A label of these windows. Plain text always: many show values that come
// from the device. A null name leaves the object unnamed.
QLabel *makePlainLabel(QWidget *pParent, const char *pszName, const QRect &rGeometry, const QString &rsText = QString(),
                       Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
