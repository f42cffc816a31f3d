/*
 * Supplies the pictures and shared label helpers for the status, password and about windows.
 * statusPixmap first asks loadSystrayPixmap for a file of the given name and falls back to draw
 * only when that gives a null pixmap. draw matches the lower-cased name against a fixed set and
 * calls one painter routine, or returns a null pixmap for any other name. Each routine paints at a
 * fixed size onto a fresh pixmap, and drawPhoto and drawAbout paint drawDevice's picture into
 * their own. dialogFont and makePlainLabel give the fixed-layout windows a common font and label
 * setup.
 */
#include "gui/systray/tuvostatusimages.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "gui/systray/tuvosystrayimages.h"

namespace {

const QColor s_Navy(0x1f, 0x3a, 0x6e);

// Starts fully transparent, so only what a routine paints shows and the icons sit on any
// background.
QPixmap canvas(int iWidth, int iHeight)
{
    QPixmap pixmap(iWidth, iHeight);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap drawLogo()
{
    QPixmap pixmap = canvas(85, 30);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(s_Navy);
    p.setPen(Qt::NoPen);
    // The half-pixel offset puts the antialiased edge on whole pixels inside the 85x30 canvas.
    p.drawRoundedRect(QRectF(0.5, 0.5, 84, 29), 5, 5);
    QFont font(helveticaFamily(), 12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Kestrel"));
    return pixmap;
}

// A modem box with a row of lights.
QPixmap drawDevice(int iWidth, int iHeight, const QColor &rLight)
{
    QPixmap pixmap = canvas(iWidth, iHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The body spans 35% to 75% of the height; the line drawn next runs from 75% of the width at
    // the body's top up to 85% at y = 2.
    const QRectF body(2, iHeight * 0.35, iWidth - 4, iHeight * 0.4);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(QColor(0xe8, 0xe8, 0xe8));
    p.drawRoundedRect(body, 4, 4);
    p.drawLine(QPointF(iWidth * 0.75, body.top()), QPointF(iWidth * 0.85, 2));
    p.setBrush(rLight);
    // The light diameter is a twelfth of the width but at least 3 pixels. For the 36-wide icons
    // 36/12 = 3, so the three lights sit at x = 2 + 3 * 1.5, 3.5, 5.5 = 6.5, 12.5, 18.5 with
    // radius 1.5; the 79-wide picture gets 6.58.
    const qreal dLight = std::max<qreal>(3, iWidth / 12.0);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(body.left() + dLight * (1.5 + 2 * i), body.center().y()), dLight / 2, dLight / 2);
    return pixmap;
}

QPixmap drawComputer()
{
    QPixmap pixmap = canvas(30, 39);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(QColor(0xd8, 0xd8, 0xd8));
    p.drawRect(1, 2, 27, 21);
    p.setBrush(QColor(0x3a, 0x6e, 0xb5));
    p.drawRect(4, 5, 21, 15);
    p.setBrush(QColor(0xd8, 0xd8, 0xd8));
    p.drawRect(11, 23, 7, 5);
    p.drawRect(3, 28, 23, 9);
    return pixmap;
}

QPixmap drawInternet(bool bActive)
{
    QPixmap pixmap = canvas(59, 38);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // An inactive globe keeps the same shapes and only switches both colours to greys.
    const QColor sea = bActive ? QColor(0x2a, 0x7a, 0xd8) : QColor(0xa0, 0xa0, 0xa0);
    const QColor land = bActive ? QColor(0x3c, 0xa0, 0x3c) : QColor(0xc8, 0xc8, 0xc8);
    const QRectF globe(12, 1, 35, 35);
    p.setPen(QPen(sea.darker(130), 1));
    p.setBrush(sea);
    p.drawEllipse(globe);
    p.setBrush(land);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(19, 8, 12, 9));
    p.drawEllipse(QRectF(30, 19, 10, 11));
    p.setPen(QPen(sea.lighter(150), 1));
    p.setBrush(Qt::NoBrush);
    // The globe narrowed by 10 on each side draws the meridian; the line below draws the equator.
    p.drawEllipse(globe.adjusted(10, 0, -10, 0));
    p.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
    return pixmap;
}

QPixmap drawPhoto()
{
    QPixmap pixmap = canvas(95, 101);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::gray, 1));
    p.setBrush(QColor(0xf4, 0xf4, 0xf4));
    p.drawRoundedRect(QRectF(0.5, 0.5, 94, 100), 6, 6);
    p.drawPixmap(8, 20, drawDevice(79, 60, QColor(0x30, 0xc0, 0x30)));
    return pixmap;
}

QPixmap drawAbout()
{
    // No transparent fill here: the gradient below covers every pixel.
    QPixmap pixmap(283, 128);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 283, 128);
    gradient.setColorAt(0, s_Navy);
    gradient.setColorAt(1, s_Navy.lighter(170));
    p.fillRect(pixmap.rect(), gradient);
    p.drawPixmap(200, 40, drawDevice(70, 50, QColor(0x30, 0xc0, 0x30)));
    QFont font(helveticaFamily(), 20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(16, 20, 190, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kestrel"));
    font.setPointSize(11);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRect(16, 64, 190, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tuvo Assistant"));
    return pixmap;
}

// A key, for the log-in window.
QPixmap drawKey()
{
    QPixmap pixmap = canvas(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8a, 0x6d, 0x10), 1.5));
    p.setBrush(QColor(0xe8, 0xc0, 0x30));
    p.drawEllipse(QRectF(3, 3, 13, 13));
    QPainterPath shaft;
    shaft.moveTo(13, 13);
    shaft.lineTo(28, 28);
    shaft.moveTo(22, 22);
    shaft.lineTo(19, 25);
    shaft.moveTo(26, 26);
    shaft.lineTo(23, 29);
    p.setPen(QPen(QColor(0x8a, 0x6d, 0x10), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(shaft);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(6, 6, 4, 4));
    return pixmap;
}

QPixmap draw(const QString &rsName)
{
    // Lower-casing makes the lookup case-insensitive, so any capitalisation of a known name picks
    // the same picture.
    const QString sName = rsName.toLower();
    if (sName == QLatin1String("ferrandlogo.png"))
        return drawLogo();
    if (sName == QLatin1String("foto.png"))
        return drawPhoto();
    if (sName == QLatin1String("computericon.png"))
        return drawComputer();
    if (sName == QLatin1String("deviceicongrey.png"))
        return drawDevice(36, 36, QColor(0xa0, 0xa0, 0xa0));
    if (sName == QLatin1String("deviceiconok.png"))
        return drawDevice(36, 36, QColor(0x30, 0xc0, 0x30));
    if (sName == QLatin1String("deviceiconerr.png"))
        return drawDevice(36, 36, QColor(0xe0, 0x30, 0x30));
    if (sName == QLatin1String("interneticon.png"))
        return drawInternet(true);
    if (sName == QLatin1String("interneticongrey.png"))
        return drawInternet(false);
    if (sName == QLatin1String("aboutimg.png"))
        return drawAbout();
    if (sName == QLatin1String("password.png"))
        return drawKey();
    return QPixmap();
}

} // namespace

QPixmap statusPixmap(const QString &rsName)
{
    const QPixmap custom = loadSystrayPixmap(rsName);
    return custom.isNull() ? draw(rsName) : custom;
}

QString helveticaFamily()
{
    return QString::fromLatin1("helvetica");
}

QFont dialogFont()
{
    QFont font = QGuiApplication::font();
    // A pixel size rather than a point size keeps the fixed geometries valid at any screen
    // resolution.
    font.setPixelSize(11);
    return font;
}

QLabel *makePlainLabel(QWidget *pParent, const char *pszName, const QRect &rGeometry, const QString &rsText,
                       Qt::Alignment alignment)
{
    auto *pLabel = new QLabel(pParent);
    if (pszName)
        pLabel->setObjectName(QString::fromLatin1(pszName));
    pLabel->setGeometry(rGeometry);
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setAlignment(alignment);
    pLabel->setText(rsText);
    return pLabel;
}
