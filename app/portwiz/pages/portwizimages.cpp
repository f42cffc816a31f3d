/*
 * Draws the NAT manager's pictures with QPainter and registers each drawing function under a file
 * name. Pages then find them through embeddedImage. Each picture is built from drawPorts, a box
 * crossed by an arrow on a 16-unit grid scaled to the target rectangle. The 48-pixel icons add a
 * pale disc behind it, the side picture adds diagonal stripes, and the logo is a path with text.
 */
#include "app/portwiz/pages/portwizimages.h"

#include "lib/widgets/comwidgets/images.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kDark(0x1f, 0x4e, 0x8c);
const QColor kLight(0x6f, 0xa8, 0xdc);
const QColor kAccent(0xe0, 0x8a, 0x1e);

// Two arrows crossing a box: traffic let through the router.
void drawPorts(QPainter &g, const QRectF &r)
{
    // For the 48-pixel icons, u is 3: the box spans 30 by 24 pixels from (9, 12), and the arrow
    // runs along y = 24 from 1.5 to 46.5.
    const double u = r.width() / 16.0;
    // Pen widths grow with u but never fall below a pixel: at 16 pixels the box pen is 1 and the
    // arrow pen 1.4.
    g.setPen(QPen(kDark, qMax(1.0, u)));
    g.setBrush(kLight);
    g.drawRoundedRect(QRectF(r.x() + 3 * u, r.y() + 4 * u, 10 * u, 8 * u), u, u);
    g.setPen(QPen(kAccent, qMax(1.2, 1.4 * u), Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(r.x() + 0.5 * u, r.y() + 8 * u), QPointF(r.x() + 15.5 * u, r.y() + 8 * u));
    g.drawLine(QPointF(r.x() + 13 * u, r.y() + 5.5 * u), QPointF(r.x() + 15.5 * u, r.y() + 8 * u));
    g.drawLine(QPointF(r.x() + 13 * u, r.y() + 10.5 * u), QPointF(r.x() + 15.5 * u, r.y() + 8 * u));
}

QPixmap square(int size, bool round)
{
    QPixmap p(size, size);
    // The pixmap starts transparent so that only the drawn shapes cover what lies behind the icon.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    if (round) {
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0xe8, 0xf0, 0xfa));
        // The disc is inset by half a pixel so its antialiased edge stays inside the pixmap.
        g.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    }
    drawPorts(g, QRectF(0, 0, size, size));
    return p;
}

QPixmap side()
{
    // The lambda receives the painter that wizardSidePicture supplies.
    return wizardSidePicture([](QPainter &g) {
        g.setPen(QPen(QColor(255, 255, 255, 90), 3));
        for (int i = 0; i < 6; ++i)
            g.drawLine(QPointF(0, 200 + i * 18), QPointF(164, 150 + i * 18));
        drawPorts(g, QRectF(30, 40, 104, 104));
    });
}

QPixmap logo()
{
    // 310 by 150 matches the welcome page's logo label.
    QPixmap p(310, 150);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath bird;
    bird.moveTo(20, 80);
    bird.quadTo(60, 30, 95, 70);
    bird.quadTo(125, 20, 160, 45);
    bird.quadTo(120, 60, 105, 105);
    bird.quadTo(75, 70, 20, 80);
    g.setPen(Qt::NoPen);
    g.setBrush(kDark);
    g.drawPath(bird);
    QFont f = g.font();
    f.setPixelSize(34);
    f.setBold(true);
    g.setFont(f);
    g.setPen(kDark);
    g.drawText(QRectF(150, 50, 160, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kestrel"));
    g.setPen(QPen(kAccent, 3));
    g.drawLine(QPointF(150, 100), QPointF(290, 100));
    return p;
}

} // namespace

void registerPortwizImages()
{
    // Names are bound to functions that draw the picture; both 48-pixel names get the same round
    // icon.
    registerEmbeddedImage(QStringLiteral("kestrelicon16x16.png"), [] { return square(16, false); });
    registerEmbeddedImage(QStringLiteral("portwizicon.png"), [] { return square(48, true); });
    registerEmbeddedImage(QStringLiteral("portwizbigicon.png"), [] { return square(48, true); });
    registerEmbeddedImage(QStringLiteral("portwizleftwizard.png"), side);
    registerEmbeddedImage(QStringLiteral("kestrellogo.png"), logo);
}
