/*
 * Tests CTransBmp and CTransBmpStatic. Pixels in the chosen transparent colour form a mask, so
 * drawing lets the background show through. The static control paints the image over its parent
 * and can swap the image by file or by pixmap.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "setupwiz/util/trans_bmp.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;

namespace {

// Left half magenta (the transparent colour), right half red.
QPixmap TwoColourImage()
{
    // Format_RGB32 has no alpha channel, so transparency can come only from the colour key.
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, qRgb(255, 0, 255));
    return QPixmap::fromImage(image);
}

TEST(TransBmp, TransparentPixelsShowTheBackground)
{
    const CTransBmp bitmap(TwoColourImage(), QColor(255, 0, 255));
    EXPECT_EQ(bitmap.GetWidth(), 8);
    EXPECT_EQ(bitmap.GetHeight(), 4);
    const QImage mask = bitmap.GetMask().toImage();
    // The mask is color1 where a pixel matches the transparent colour and color0 elsewhere.
    EXPECT_EQ(mask.pixel(0, 0), QColor(Qt::color1).rgb());
    EXPECT_EQ(mask.pixel(7, 3), QColor(Qt::color0).rgb());

    QImage canvas(12, 6, QImage::Format_RGB32);
    canvas.fill(Qt::blue);
    {
        QPainter painter(&canvas);
        // The bitmap is drawn at offset (2, 1). Canvas (2, 1) is image (0, 0), which is magenta,
        // so blue shows. Canvas (9, 4) is image (7, 3), which is red. Canvas (0, 0) lies outside
        // the image.
        bitmap.Draw(painter, 2, 1);
    }
    EXPECT_EQ(canvas.pixel(2, 1), QColor(Qt::blue).rgb());  // transparent: background
    EXPECT_EQ(canvas.pixel(9, 4), QColor(Qt::red).rgb());   // image
    EXPECT_EQ(canvas.pixel(0, 0), QColor(Qt::blue).rgb());  // outside
}

TEST(TransBmp, MissingFileDrawsNothing)
{
    // A file that cannot be loaded gives a null bitmap, and Draw leaves the canvas untouched.
    const CTransBmp missing(QStringLiteral("/nonexistent/logo.bmp"), Qt::white);
    EXPECT_TRUE(missing.IsNull());
    QImage canvas(4, 4, QImage::Format_RGB32);
    canvas.fill(Qt::blue);
    QPainter painter(&canvas);
    missing.Draw(painter, 0, 0);
    // The painter ends before any pixel is read back.
    painter.end();
    EXPECT_EQ(canvas.pixel(1, 1), QColor(Qt::blue).rgb());
}

class TransBmpStaticTest : public kestrel_test::TempRootTest
{
};

TEST_F(TransBmpStaticTest, ShowsItsImageOverTheParentBackground)
{
    const QString first = m_root.filePath(QStringLiteral("first.png"));
    const QString second = m_root.filePath(QStringLiteral("second.png"));
    ASSERT_TRUE(TwoColourImage().save(first));
    QPixmap green(8, 4);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(second));

    QWidget parent;
    // With auto-fill on and a blue window colour, transparent pixels in the grab show blue.
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::blue);
    parent.setPalette(palette);
    parent.resize(8, 4);
    CTransBmpStatic control(first, QColor(255, 0, 255), &parent);
    control.resize(control.sizeHint());
    // The size hint is the image size, 8 by 4.
    EXPECT_EQ(control.sizeHint(), QSize(8, 4));

    QImage shot = parent.grab().toImage();
    EXPECT_EQ(shot.pixel(1, 1), QColor(Qt::blue).rgb());
    EXPECT_EQ(shot.pixel(6, 2), QColor(Qt::red).rgb());

    // SetBitmap returns the previous file path. The green image has no magenta, so it covers the
    // whole control.
    EXPECT_EQ(control.SetBitmap(second, QColor(255, 0, 255)), first);
    shot = parent.grab().toImage();
    EXPECT_EQ(shot.pixel(1, 1), QColor(Qt::green).rgb());

    QPixmap yellow(8, 4);
    yellow.fill(Qt::yellow);
    // SetBitmapHandle takes a pixmap directly, without a file.
    control.SetBitmapHandle(yellow);
    EXPECT_EQ(parent.grab().toImage().pixel(1, 1), QColor(Qt::yellow).rgb());
}

} // namespace
