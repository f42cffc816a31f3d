/*
 * Serves named pixmaps drawn in code: each name maps to a drawing function, and embeddedImage
 * draws each name once and caches the result. The built-in names are registered by whichever
 * public function runs first. registerEmbeddedImage adds or replaces a function and drops its
 * cached image, so the next request redraws it. setIconByName prefers a PNG file found on disk and
 * falls back to the registry.
 */
#include "lib/widgets/comwidgets/images.h"

#include <QHash>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {

// draw holds every known name; drawn caches the images already produced, keyed by the same names.
struct Registry {
    QHash<QString, std::function<QPixmap()>> draw;
    QHash<QString, QPixmap> drawn;
};

Registry &registry()
{
    static Registry r;
    return r;
}

const QColor kBlue(0x1f, 0x4e, 0x8c);
const QColor kSky(0x6f, 0xa8, 0xdc);

QPixmap canvas(int w, int h)
{
    QPixmap p(w, h);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before drawing.
    p.fill(Qt::transparent);
    return p;
}

// A router box with its antenna and a status lamp.
QPixmap device(const QColor &lamp, bool lock, bool wrench)
{
    QPixmap p = canvas(16, 16);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(kBlue, 1));
    g.setBrush(kSky);
    // Half-pixel coordinates put 1-pixel lines on pixel centres, which keeps the 16x16 outline
    // sharp under antialiasing.
    g.drawRoundedRect(QRectF(1.5, 7.5, 13, 6), 1.5, 1.5);
    g.drawLine(QPointF(11.5, 7.5), QPointF(13.5, 2.5));
    g.setPen(Qt::NoPen);
    g.setBrush(lamp);
    g.drawEllipse(QRectF(3, 9.5, 2.5, 2.5));
    if (lock) {
        g.setBrush(QColor(0xd9, 0xa4, 0x1e));
        g.drawRect(QRectF(7, 3.5, 5, 4));
        g.setPen(QPen(QColor(0x80, 0x60, 0x10), 1));
        g.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree: 0 to 180*16 draws the upper half of the ellipse,
        // the lock's shackle.
        g.drawArc(QRectF(7.8, 0.8, 3.4, 5), 0, 180 * 16);
    }
    if (wrench) {
        g.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.6));
        g.drawLine(QPointF(6, 1.5), QPointF(9.5, 5.5));
    }
    return p;
}

// The Kestrel mark: a stylised bird over an arc.
void drawKestrel(QPainter &g, const QRectF &r, const QColor &color)
{
    QPainterPath bird;
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // All points are fractions of r, so the mark scales to any rectangle: in logo()'s 24x18 rect
    // at (0, 2) the path starts at (1.2, 11.9).
    bird.moveTo(x + 0.05 * w, y + 0.55 * h);
    bird.quadTo(x + 0.35 * w, y + 0.15 * h, x + 0.55 * w, y + 0.45 * h);
    bird.quadTo(x + 0.75 * w, y + 0.10 * h, x + 0.95 * w, y + 0.30 * h);
    bird.quadTo(x + 0.70 * w, y + 0.40 * h, x + 0.60 * w, y + 0.70 * h);
    bird.quadTo(x + 0.40 * w, y + 0.45 * h, x + 0.05 * w, y + 0.55 * h);
    g.setPen(Qt::NoPen);
    g.setBrush(color);
    g.drawPath(bird);
}

QPixmap wizardIcon(int size)
{
    QPixmap p = canvas(size, size);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The pen width grows with the icon: size 49 gives about 2 pixels.
    g.setPen(QPen(kBlue, size / 24.0));
    g.setBrush(QColor(0xe8, 0xf0, 0xfa));
    g.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    drawKestrel(g, QRectF(size * 0.15, size * 0.2, size * 0.7, size * 0.6), kBlue);
    return p;
}

QPixmap sideImage()
{
    return wizardSidePicture([](QPainter &g) {
        drawKestrel(g, QRectF(20, 40, 124, 90), QColor(255, 255, 255, 220));
        g.setPen(QPen(QColor(255, 255, 255, 120), 2));
        // Four arcs start at 30° and sweep 120°, each shifted 20 pixels right and 12 down from the
        // last; their rects reach past the 164-pixel width.
        for (int i = 0; i < 4; ++i)
            g.drawArc(QRectF(-60 + i * 20, 180 + i * 12, 280, 200), 30 * 16, 120 * 16);
    });
}

QPixmap logo()
{
    QPixmap p = canvas(90, 22);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    drawKestrel(g, QRectF(0, 2, 24, 18), kBlue);
    QFont f = g.font();
    f.setBold(true);
    f.setPixelSize(13);
    g.setFont(f);
    g.setPen(kBlue);
    g.drawText(QRectF(26, 0, 64, 22), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Ferrand"));
    return p;
}

QPixmap keyIcon(int size)
{
    QPixmap p = canvas(size, size);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // Coordinates are laid out on a 32-unit grid and scaled by s; at size 32, s is 1.
    const double s = size / 32.0;
    g.setPen(QPen(QColor(0x80, 0x60, 0x10), 1.5 * s));
    g.setBrush(QColor(0xf0, 0xc0, 0x30));
    g.drawEllipse(QRectF(3 * s, 3 * s, 13 * s, 13 * s));
    g.drawLine(QPointF(14 * s, 14 * s), QPointF(28 * s, 28 * s));
    g.drawLine(QPointF(23 * s, 23 * s), QPointF(26 * s, 20 * s));
    g.drawLine(QPointF(26 * s, 26 * s), QPointF(29 * s, 23 * s));
    return p;
}

QPixmap globeIcon(int size)
{
    QPixmap p = canvas(size, size);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(kBlue, 1));
    g.setBrush(QColor(0xd8, 0xe8, 0xf8));
    g.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    g.drawEllipse(QRectF(size * 0.3, 1, size * 0.4, size - 2));
    g.drawLine(QPointF(1, size / 2.0), QPointF(size - 1, size / 2.0));
    return p;
}

void registerBuiltIns(Registry &r)
{
    // Runs once: every public entry calls this before inserting anything, so a non-empty table
    // means the built-ins are in.
    if (!r.draw.isEmpty())
        return;
    r.draw.insert(QStringLiteral("res/ferrandLogo.png"), logo);
    r.draw.insert(QStringLiteral("res/wizardicon.png"), [] { return wizardIcon(49); });
    r.draw.insert(QStringLiteral("res/wizardwelcome.png"), sideImage);
    r.draw.insert(QStringLiteral("device"), [] { return device(QColor(0x20, 0xb0, 0x40), false, false); });
    r.draw.insert(QStringLiteral("devicepassw"), [] { return device(QColor(0xe0, 0xa0, 0x20), true, false); });
    r.draw.insert(QStringLiteral("devicebootloader"), [] { return device(QColor(0xd0, 0x30, 0x30), false, true); });
    r.draw.insert(QStringLiteral("res/password.png"), [] { return keyIcon(32); });
    r.draw.insert(QStringLiteral("res/language.png"), [] { return globeIcon(16); });
}

} // namespace

QPixmap wizardSidePicture(const std::function<void(QPainter &)> &emblem)
{
    // The pixmap is not cleared first because the gradient below covers every pixel; emblem then
    // draws on top with the same antialiased painter.
    QPixmap p(164, 314);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient grad(0, 0, 0, 314);
    grad.setColorAt(0, kBlue);
    grad.setColorAt(1, kSky);
    g.fillRect(p.rect(), grad);
    emblem(g);
    return p;
}

QPixmap embeddedImage(const QString &name)
{
    Registry &r = registry();
    registerBuiltIns(r);
    const auto drawn = r.drawn.constFind(name);
    if (drawn != r.drawn.constEnd())
        return drawn.value();
    const auto draw = r.draw.constFind(name);
    // An unknown name yields a null pixmap, and nothing is cached.
    if (draw == r.draw.constEnd())
        return QPixmap();
    const QPixmap image = draw.value()();
    r.drawn.insert(name, image);
    return image;
}

bool hasEmbeddedImage(const QString &name)
{
    Registry &r = registry();
    registerBuiltIns(r);
    // Checks the drawing functions only, so it neither draws nor fills the cache.
    return r.draw.contains(name);
}

void registerEmbeddedImage(const QString &name, std::function<QPixmap()> draw)
{
    Registry &r = registry();
    registerBuiltIns(r);
    r.draw.insert(name, std::move(draw));
    // Dropping the cached image makes the next embeddedImage call use the new function.
    r.drawn.remove(name);
}

void setIconByName(QWidget *window, const QString &name)
{
    if (!window || name.isEmpty())
        return;
    QString base = name;
    // The name loses ".png" and gets it back, so "a.png" and "a" both try the file "a.png"; the
    // size test keeps a bare ".png" from being chopped to nothing.
    if (base.size() > 4 && base.endsWith(QLatin1String(".png")))
        base.chop(4);
    QPixmap image(base + QStringLiteral(".png"));
    // The registry is searched with the name as given, not with the stripped one.
    if (image.isNull())
        image = embeddedImage(name);
    if (!image.isNull())
        window->setWindowIcon(QIcon(image));
}
