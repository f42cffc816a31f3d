#pragma once
// Images with one transparent colour: pixels of that colour let the
// background show through when the image is drawn.
#include <QBitmap>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;

namespace setupwiz {

class CTransBmp
{
public:
    // From an image file or resource (":/...").
    CTransBmp(const QString &bitmap, const QColor &transparent);
    CTransBmp(const QPixmap &bitmap, const QColor &transparent);

    bool IsNull() const { return m_image.isNull(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Set bits mark the transparent pixels.
    const QBitmap &GetMask() const { return m_mask; }

    void Draw(QPainter &painter, int x, int y) const;

private:
    void CreateMask(const QColor &transparent);

    QPixmap m_image; // with the transparent pixels cleared
    QBitmap m_mask;
    int m_width = 0;
    int m_height = 0;
};

// A static control that shows an image with a transparent colour at its
// top left corner.
class CTransBmpStatic : public QWidget
{
public:
    CTransBmpStatic(const QString &bitmap, const QColor &transparent, QWidget *parent = nullptr);

    // Shows another image; answers the previous one.
    QString SetBitmap(const QString &bitmap, const QColor &transparent);
    // An image given directly takes the place of the named one until it is
    // cleared with a null pixmap.
    void SetBitmapHandle(const QPixmap &bitmap);
    const QString &GetBitmap() const { return m_bitmap; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_bitmap;
    QColor m_transparent;
    QPixmap m_handle;
};

} // namespace setupwiz
