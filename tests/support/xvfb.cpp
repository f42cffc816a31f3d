/*
 * Helpers for tests on an X server: grabbing the screen through Qt's primary screen, averaging
 * colour over a rectangle, and controlling a tray process whose command and pid file come from
 * environment variables. start launches the command detached, writes its pid to the pid file, and
 * polls xwininfo until a panel window of class trayer appears. stop signals that pid and polls
 * until the window is gone. running only checks that the recorded pid is alive.
 */
#include "tests/support/xvfb.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <csignal>

namespace kestrel_test {

namespace {
bool panelUp()
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!xwininfo.waitForFinished(5000))
        return false;
    // The match is on the xwininfo tree line for a window named panel with instance panel and
    // class trayer, so only that tray program is recognised.
    return xwininfo.readAllStandardOutput().contains("\"panel\": (\"panel\" \"trayer\")");
}

qint64 trayPid()
{
    QFile file(qEnvironmentVariable("KESTREL_TRAYER_PIDFILE"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // A missing file or unparsable content gives 0, which every caller treats as no tray.
    return file.readAll().trimmed().toLongLong();
}
} // namespace

bool hasXvfb()
{
    return qgetenv("QT_QPA_PLATFORM") == "xcb" && !qEnvironmentVariableIsEmpty("DISPLAY");
}

QImage grabScreen()
{
    QScreen *pScreen = QGuiApplication::primaryScreen();
    return pScreen ? pScreen->grabWindow(0).toImage() : QImage();
}

QString saveScreenshot(const QString &rsName)
{
    const QString sDir = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
    if (sDir.isEmpty())
        return QString();
    QDir().mkpath(sDir);
    const QString sPath = QDir(sDir).filePath(rsName + QStringLiteral(".png"));
    return grabScreen().save(sPath) ? sPath : QString();
}

QRgb meanColour(const QImage &rImage, const QRect &rRect)
{
    const QRect rect = rRect.intersected(rImage.rect());
    // An empty overlap returns 0 rather than dividing by zero.
    if (rect.isEmpty())
        return 0;
    qint64 r = 0, g = 0, b = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = rImage.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const qint64 n = qint64(rect.width()) * rect.height();
    // Integer division truncates each channel's mean; for example, red sums of 255 over 2 pixels
    // give 127.
    return qRgb(int(r / n), int(g / n), int(b / n));
}

bool Tray::available()
{
    return !qEnvironmentVariableIsEmpty("KESTREL_TRAYER_COMMAND");
}

bool Tray::running()
{
    const qint64 pid = trayPid();
    // Signal 0 only checks that the process exists and can be signalled.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

bool Tray::stop()
{
    const qint64 pid = trayPid();
    if (pid <= 0)
        return false;
    ::kill(pid_t(pid), SIGTERM);
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && panelUp())
        QThread::msleep(50);
    // The pid file is removed even if the panel outlasts the 10 s wait; the result is then false.
    QFile::remove(qEnvironmentVariable("KESTREL_TRAYER_PIDFILE"));
    return !panelUp();
}

bool Tray::start()
{
    // The command is split on spaces only, so no argument can contain a space.
    const QStringList command = qEnvironmentVariable("KESTREL_TRAYER_COMMAND").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (command.isEmpty())
        return false;
    qint64 pid = 0;
    if (!QProcess::startDetached(command.first(), command.mid(1), QString(), &pid))
        return false;
    QFile file(qEnvironmentVariable("KESTREL_TRAYER_PIDFILE"));
    // If the pid file can't be opened, the tray still starts, but running and stop will not find
    // it.
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::number(pid));
    file.close();
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && !panelUp())
        QThread::msleep(50);
    return panelUp();
}

} // namespace kestrel_test
