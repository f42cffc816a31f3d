#pragma once
// For tests that run under tests/support/xvfb-run: screenshots of the whole
// screen and control of the notification area (`trayer`).
#include <QImage>
#include <QRect>
#include <QString>

namespace kestrel_test {

// Whether the test runs on an X server of its own.
bool hasXvfb();
// The whole screen now (null without a screen).
QImage grabScreen();
// Saves the whole screen as <$KESTREL_SCREENSHOT_DIR>/<name>.png; the path,
// empty when there is no such folder or the file cannot be written.
QString saveScreenshot(const QString &rsName);
// The mean colour of a rectangle of an image.
QRgb meanColour(const QImage &rImage, const QRect &rRect);

// The notification area that xvfb-run --tray started.
class Tray
{
public:
    static bool available();
    // Stops the running tray and waits until it is gone.
    static bool stop();
    // Starts a new tray and waits until its panel is up.
    static bool start();
    static bool running();
};

} // namespace kestrel_test
