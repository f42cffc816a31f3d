/*
 * A framed bar that shows a value within minimum..maximum, either as a solid fill or as separate
 * blocks, growing upwards from the bottom or rightwards from the left. setValue clamps the value,
 * emits percentageChanged and repaints. Each paint records the filled area for filledRect().
 * Orientation decides the size policy: fixed across the bar, expanding along it.
 */
#include "gui/systray/tuvoverticalprogressbar.h"

#include <QPainter>

#include "gui/systray/tuvostatusimages.h"

#include <algorithm>

CTuvoVerticalProgressBar::CTuvoVerticalProgressBar(QWidget *pParent, const char *pszName) : QFrame(pParent)
{
    if (pszName)
        setObjectName(QString::fromLatin1(pszName));
    // The colours are read from the palette once, so later palette changes do not alter them.
    m_BarColor = palette().color(QPalette::Highlight);
    m_BarTextColor = palette().color(QPalette::HighlightedText);
    m_TextColor = palette().color(QPalette::Text);
    QFont font(helveticaFamily(), 12);
    font.setBold(true);
    setFont(font);
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The empty part is painted with the Base brush, both by auto-fill and by the explicit fill in
    // paint.
    pal.setBrush(QPalette::Window, pal.brush(QPalette::Base));
    setPalette(pal);
    updateSizePolicy();
}

void CTuvoVerticalProgressBar::setRange(int iMinimum, int iMaximum)
{
    m_iMinimum = iMinimum;
    // A maximum below the minimum collapses the range: setRange(10, 5) gives 10..10, so
    // percentage() is 0.
    m_iMaximum = std::max(iMinimum, iMaximum);
    // Re-clamps the current value into the new range and emits the percentage again.
    setValue(m_iValue);
}

int CTuvoVerticalProgressBar::percentage() const
{
    if (m_iMaximum == m_iMinimum)
        return 0;
    // Computed in 64 bits so wide ranges cannot overflow. Example: range 0..200 with value 50
    // gives 50 * 100 / 200 = 25.
    return static_cast<int>((static_cast<qint64>(m_iValue) - m_iMinimum) * 100 / (static_cast<qint64>(m_iMaximum) - m_iMinimum));
}

void CTuvoVerticalProgressBar::setValue(int iValue)
{
    // Emits and repaints even when the value did not change.
    m_iValue = std::clamp(iValue, m_iMinimum, m_iMaximum);
    emit percentageChanged(percentage());
    update(contentsRect());
}

void CTuvoVerticalProgressBar::advance(int iSteps)
{
    // The sum is formed in 64 bits so a large step cannot wrap before it is clamped.
    setValue(static_cast<int>(std::clamp<qint64>(static_cast<qint64>(m_iValue) + iSteps, m_iMinimum, m_iMaximum)));
}

void CTuvoVerticalProgressBar::setBarColor(const QColor &rColor)
{
    m_BarColor = rColor;
    // Setting a colour drops the pixmap, because a non-null pixmap is drawn in preference to the
    // colour.
    m_BarPixmap = QPixmap();
    update(contentsRect());
}

void CTuvoVerticalProgressBar::setBarPixmap(const QPixmap &rPixmap)
{
    m_BarPixmap = rPixmap;
    update(contentsRect());
}

void CTuvoVerticalProgressBar::setBarStyle(BarStyle eStyle)
{
    if (m_eStyle == eStyle)
        return;
    m_eStyle = eStyle;
    update(contentsRect());
}

void CTuvoVerticalProgressBar::setOrientation(Orientation eOrientation)
{
    if (m_eOrientation == eOrientation)
        return;
    m_eOrientation = eOrientation;
    updateSizePolicy();
    updateGeometry();
    update(contentsRect());
}

void CTuvoVerticalProgressBar::setTextEnabled(bool bEnabled)
{
    m_bTextEnabled = bEnabled;
    update(contentsRect());
}

QString CTuvoVerticalProgressBar::formattedText() const
{
    QString sText = m_sFormat;
    // Example: "%v of %m" with value 30 and maximum 100 gives "30 of 100".
    sText.replace(QLatin1String("%p"), QString::number(percentage()));
    sText.replace(QLatin1String("%v"), QString::number(m_iValue));
    sText.replace(QLatin1String("%m"), QString::number(m_iMaximum));
    return sText;
}

QSize CTuvoVerticalProgressBar::sizeHint() const
{
    // Keeps the current length along the bar and asks for 24 pixels across it.
    return m_eOrientation == Vertical ? QSize(24, height()) : QSize(width(), 24);
}

void CTuvoVerticalProgressBar::updateSizePolicy()
{
    if (m_eOrientation == Vertical)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CTuvoVerticalProgressBar::paintEvent(QPaintEvent *pEvent)
{
    QFrame::paintEvent(pEvent);
    QPainter painter(this);
    const QRect contents = contentsRect();
    if (m_eStyle == Blocked)
        paintBlocked(painter, contents);
    else
        paintSolid(painter, contents);
}

void CTuvoVerticalProgressBar::paintSolid(QPainter &rPainter, const QRect &rContents)
{
    const int iPercent = percentage();
    QRect filled = rContents;
    if (m_eOrientation == Vertical) {
        // Example: contents 100 pixels high at 40% gives 40; top = bottom - 39, so exactly 40 rows
        // are filled. At 0% the rectangle is empty and invalid, and nothing is drawn.
        const int iHeight = rContents.height() * iPercent / 100;
        filled.setTop(rContents.bottom() - iHeight + 1);
    } else {
        filled.setWidth(rContents.width() * iPercent / 100);
    }
    rPainter.fillRect(rContents, palette().brush(QPalette::Window));
    if (filled.isValid()) {
        if (!m_BarPixmap.isNull())
            rPainter.drawTiledPixmap(filled, m_BarPixmap);
        else
            rPainter.fillRect(filled, m_BarColor);
    }
    // A null rectangle when nothing is filled.
    m_FilledRect = filled.isValid() ? filled : QRect();
    if (!m_bTextEnabled)
        return;
    const QString sText = formattedText();
    rPainter.setPen(m_TextColor);
    // The text is drawn twice: first in the text colour over the whole area, then in the
    // highlighted colour clipped to the filled part, so it stays readable over the bar.
    rPainter.drawText(rContents, Qt::AlignCenter, sText);
    if (m_FilledRect.isValid()) {
        rPainter.save();
        rPainter.setClipRect(m_FilledRect);
        rPainter.setPen(m_BarTextColor);
        rPainter.drawText(rContents, Qt::AlignCenter, sText);
        rPainter.restore();
    }
}

void CTuvoVerticalProgressBar::paintBlocked(QPainter &rPainter, const QRect &rContents)
{
    rPainter.fillRect(rContents, palette().brush(QPalette::Window));
    const int iMargin = 2;
    const bool bVertical = m_eOrientation == Vertical;
    // Blocks span the thickness less two margins and are 67% of that long. Example: a vertical bar
    // 24 wide gives 20 across and 13 along. Contents 152 high leave 150 of room, which fits 150 /
    // 15 = 10 blocks; 50% then draws 5 blocks.
    const int iAcross = (bVertical ? rContents.width() : rContents.height()) - 2 * iMargin;
    const int iAlong = static_cast<int>(iAcross * 0.67);
    // Contents too thin for any block: nothing is filled, and filledRect() is cleared.
    if (iAcross <= 0 || iAlong <= 0) {
        m_FilledRect = QRect();
        return;
    }
    const int iRoom = (bVertical ? rContents.height() : rContents.width()) - iMargin;
    const int iFit = iRoom / (iAlong + iMargin);
    const int iDrawn = iFit * percentage() / 100;
    QRect filled;
    for (int i = 0; i < iDrawn; ++i) {
        QRect block;
        // Vertical blocks stack up from the bottom, block i ending at bottom + 1 - i * (along +
        // margin); horizontal blocks run right from the left edge.
        if (bVertical)
            block = QRect(rContents.left() + iMargin, rContents.bottom() + 1 - (i + 1) * (iAlong + iMargin), iAcross,
                          iAlong);
        else
            block = QRect(rContents.left() + iMargin + i * (iAlong + iMargin), rContents.top() + iMargin, iAlong,
                          iAcross);
        if (!m_BarPixmap.isNull())
            rPainter.drawTiledPixmap(block, m_BarPixmap);
        else
            rPainter.fillRect(block, m_BarColor);
        // The union includes the gaps between blocks, so filledRect() spans from the first block
        // to the last.
        filled = filled.united(block);
    }
    m_FilledRect = filled;
}
