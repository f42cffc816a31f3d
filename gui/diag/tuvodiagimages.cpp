/*
 * Draws the diagnostics window's pictures in code from a name. draw() strips the ".png" ending and
 * hands the name to the banner, arrow or stage painter, and diagPicture() is its public entry. A
 * stage picture paints the stage's outline shape in a colour chosen by the state, then adds a tick
 * for Ok or a cross for Err in the lower right corner.
 */
#include "gui/diag/tuvodiagimages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
const QColor s_Grey(0xb0, 0xb0, 0xb0);
const QColor s_Blue(0x1f, 0x5f, 0xa8);

// Shapes lie within a 70-pixel square and the outline is the fill colour darkened. Any name other
// than computer, device or isp draws a circle, a narrower ellipse and a middle line.
void drawStageShape(QPainter &rPainter, const QString &rsStage, const QColor &rColour)
{
    rPainter.setPen(QPen(rColour.darker(150), 2));
    rPainter.setBrush(rColour);
    if (rsStage == QLatin1String("computer")) {
        rPainter.drawRoundedRect(QRectF(8, 8, 54, 38), 4, 4);
        rPainter.drawRect(QRectF(28, 46, 14, 8));
        rPainter.drawRoundedRect(QRectF(14, 54, 42, 8), 2, 2);
    } else if (rsStage == QLatin1String("device")) {
        rPainter.drawRoundedRect(QRectF(6, 30, 58, 22), 6, 6);
        rPainter.drawLine(QPointF(20, 30), QPointF(14, 10));
        rPainter.drawLine(QPointF(50, 30), QPointF(56, 10));
    } else if (rsStage == QLatin1String("isp")) {
        rPainter.drawRect(QRectF(16, 6, 38, 56));
        rPainter.setBrush(rColour.lighter(140));
        // Bars start at y 12, 24, 36 and 48, so four lighter bars sit inside the tall box.
        for (int y = 12; y < 56; y += 12)
            rPainter.drawRect(QRectF(22, y, 26, 6));
    } else {
        rPainter.drawEllipse(QRectF(8, 8, 54, 54));
        rPainter.setBrush(Qt::NoBrush);
        rPainter.drawEllipse(QRectF(22, 8, 26, 54));
        rPainter.drawLine(QPointF(8, 35), QPointF(62, 35));
    }
}

QPixmap drawStage(const QString &rsStage, const QString &rsState)
{
    QPixmap pixmap(70, 76);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Test1 and Test2 fill yellow and orange and Grey stays grey. Every other state, Ok and Err
    // included, fills blue.
    QColor colour = s_Grey;
    if (rsState == QLatin1String("Test1"))
        colour = QColor(0xf0, 0xc0, 0x30);
    else if (rsState == QLatin1String("Test2"))
        colour = QColor(0xf0, 0x90, 0x20);
    else if (rsState != QLatin1String("Grey"))
        colour = s_Blue;
    drawStageShape(painter, rsStage, colour);
    // The mark overlaps the shape's lower right corner; the pixmap is 76 high, so the tick's
    // lowest point at y 70 fits.
    if (rsState == QLatin1String("Ok")) {
        painter.setPen(QPen(QColor(0x20, 0xa0, 0x30), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(38, 60), QPointF(48, 70), QPointF(66, 48)}));
    } else if (rsState == QLatin1String("Err")) {
        painter.setPen(QPen(QColor(0xd0, 0x20, 0x20), 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(42, 48), QPointF(64, 70));
        painter.drawLine(QPointF(64, 48), QPointF(42, 70));
    }
    return pixmap;
}

QPixmap drawBanner(bool bTop)
{
    // Not cleared first, because the gradient covers every pixel. Only the top banner, 467 by 60,
    // carries the title text; the bottom one is 467 by 40.
    QPixmap pixmap(467, bTop ? 60 : 40);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, pixmap.width(), 0);
    gradient.setColorAt(0, s_Blue);
    gradient.setColorAt(1, s_Blue.lighter(170));
    painter.fillRect(pixmap.rect(), gradient);
    if (bTop) {
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPointSize(16);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(pixmap.rect().adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("Kestrel"));
    }
    return pixmap;
}

QPixmap drawArrow()
{
    QPixmap pixmap(17, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(s_Blue);
    // A right-pointing arrow: a shaft 6 pixels tall from x 0 to 9, then a head spanning the full
    // 18-pixel height to the tip at x 17.
    painter.drawPolygon(QPolygonF({QPointF(0, 6), QPointF(9, 6), QPointF(9, 0), QPointF(17, 9), QPointF(9, 18),
                                   QPointF(9, 12), QPointF(0, 12)}));
    return pixmap;
}

QPixmap draw(const QString &rsName)
{
    if (!rsName.endsWith(QLatin1String(".png")))
        return QPixmap();
    const QString sBase = rsName.chopped(4);
    if (sBase == QLatin1String("top_banner"))
        return drawBanner(true);
    if (sBase == QLatin1String("bottom_banner"))
        return drawBanner(false);
    if (sBase == QLatin1String("arrow"))
        return drawArrow();
    // The computer's error picture has its own name, and "computerErr" is rejected below; the
    // other stages use the Err suffix.
    if (sBase == QLatin1String("computerError"))
        return drawStage(QStringLiteral("computer"), QStringLiteral("Err"));
    for (const char *pszStage : {"computer", "device", "isp", "internet"}) {
        const QString sStage = QString::fromLatin1(pszStage);
        if (!sBase.startsWith(sStage))
            continue;
        // The suffix after the stage name must match a state exactly. "ispTest2.png" gives base
        // "ispTest2", stage "isp" and state "Test2", while "ispFoo.png" falls through to a null
        // pixmap.
        const QString sState = sBase.mid(sStage.size());
        for (const char *pszState : {"Grey", "Test1", "Test2", "Ok"})
            if (sState == QLatin1String(pszState))
                return drawStage(sStage, sState);
        if (sState == QLatin1String("Err") && sStage != QLatin1String("computer"))
            return drawStage(sStage, sState);
    }
    return QPixmap();
}
} // namespace

QPixmap diagPicture(const QString &rsName)
{
    // Drawn each time: cheap, and no pixmap outlives the application object.
    return draw(rsName);
}
