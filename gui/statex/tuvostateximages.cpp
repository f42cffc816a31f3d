/*
 * Paints the two 16×16 row icons at run time with QPainter on transparent pixmaps. Each public
 * function paints a fresh pixmap on every call and wraps it in a QIcon.
 */
#include "gui/statex/tuvostateximages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap drawGroup()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x8a, 0x6d, 0x1f));
    painter.setBrush(QColor(0xe8, 0xc2, 0x4a));
    QPainterPath tab;
    // Points sit on half pixels so the antialiased one-pixel pen falls on whole pixels instead of
    // smearing over two.
    tab.moveTo(1.5, 4.5);
    tab.lineTo(1.5, 2.5);
    tab.lineTo(6.5, 2.5);
    tab.lineTo(7.5, 4.5);
    painter.drawPath(tab);
    painter.drawRect(QRectF(1.5, 4.5, 13, 9));
    painter.setPen(QColor(0xf6, 0xdf, 0x8e));
    // A lighter line just inside the folder body's top edge.
    painter.drawLine(QPointF(2.5, 5.5), QPointF(13.5, 5.5));
    return pixmap;
}

QPixmap drawLeaf()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x50, 0x60, 0x70));
    painter.setBrush(Qt::white);
    QPainterPath sheet;
    sheet.moveTo(3.5, 1.5);
    sheet.lineTo(10.5, 1.5);
    sheet.lineTo(13.5, 4.5);
    sheet.lineTo(13.5, 14.5);
    sheet.lineTo(3.5, 14.5);
    sheet.closeSubpath();
    painter.drawPath(sheet);
    painter.setPen(QColor(0x4a, 0x7e, 0xbb));
    // Draws four blue lines at y = 6.5, 8.5, 10.5 and 12.5.
    for (int y = 6; y <= 12; y += 2)
        painter.drawLine(QPointF(5.5, y + 0.5), QPointF(11.5, y + 0.5));
    return pixmap;
}

} // namespace

QIcon statExGroupIcon()
{
    return QIcon(drawGroup());
}

QIcon statExLeafIcon()
{
    return QIcon(drawLeaf());
}
