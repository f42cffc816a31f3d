/*
 * Builds images in which one colour is see-through. CTransBmp loads a pixmap and, from that
 * colour, derives a mask of the transparent pixels and a second mask that it sets on the pixmap
 * itself. CTransBmpStatic keeps only the image name, the colour and an optional pixmap, and builds
 * a fresh CTransBmp on every paint.
 */
#include "setupwiz/util/trans_bmp.h"

#include <QImage>
#include <QPainter>

namespace setupwiz {

CTransBmp::CTransBmp(const QString &bitmap, const QColor &transparent) : CTransBmp(QPixmap(bitmap), transparent)
{
}

// A pixmap that failed to load is null: both sizes are 0, no mask is made, and Draw() draws
// nothing.
CTransBmp::CTransBmp(const QPixmap &bitmap, const QColor &transparent)
    : m_image(bitmap), m_width(bitmap.width()), m_height(bitmap.height())
{
    if (!m_image.isNull())
        CreateMask(transparent);
}

void CTransBmp::CreateMask(const QColor &transparent)
{
    // Converting to 32-bit RGB lets the pixel values be compared with QColor::rgb(), which carries
    // full alpha.
    const QImage image = m_image.toImage().convertToFormat(QImage::Format_RGB32);
    // A set bit (color1) marks a pixel of the transparent colour.
    m_mask = QBitmap::fromImage(image.createMaskFromColor(transparent.rgb(), Qt::MaskOutColor));
    // The drawn image keeps only the other pixels (color1 is opaque there).
    m_image.setMask(QBitmap::fromImage(image.createMaskFromColor(transparent.rgb(), Qt::MaskInColor)));
}

void CTransBmp::Draw(QPainter &painter, int x, int y) const
{
    if (!m_image.isNull())
        painter.drawPixmap(x, y, m_image);
}

CTransBmpStatic::CTransBmpStatic(const QString &bitmap, const QColor &transparent, QWidget *parent)
    : QWidget(parent), m_bitmap(bitmap), m_transparent(transparent)
{
}

QString CTransBmpStatic::SetBitmap(const QString &bitmap, const QColor &transparent)
{
    const QString previous = m_bitmap;
    m_bitmap = bitmap;
    m_transparent = transparent;
    // The size hint follows the image, so the layout is told about the change before the repaint.
    updateGeometry();
    update();
    return previous;
}

void CTransBmpStatic::SetBitmapHandle(const QPixmap &bitmap)
{
    m_handle = bitmap;
    updateGeometry();
    update();
}

QSize CTransBmpStatic::sizeHint() const
{
    // A pixmap given directly wins over the named image, and the named image is loaded again on
    // each call.
    const QPixmap shown = m_handle.isNull() ? QPixmap(m_bitmap) : m_handle;
    return shown.isNull() ? QWidget::sizeHint() : shown.size();
}

void CTransBmpStatic::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    // The image is reloaded and both masks are rebuilt on every paint.
    const CTransBmp image = m_handle.isNull() ? CTransBmp(m_bitmap, m_transparent)
                                              : CTransBmp(m_handle, m_transparent);
    image.Draw(painter, 0, 0);
}

} // namespace setupwiz
