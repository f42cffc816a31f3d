// portwiz-shot: saves the X display's screen as a PNG, for the NAT manager's
// window tests under Xvfb. With --differs-from it waits (up to --timeout ms)
// until the screen no longer matches that picture, so a test knows that the
// window changed page without sleeping a fixed time; with --settle it then
// waits until the screen has stayed the same that long (a page that is still
// filling its lists).
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <cstdio>

#include "tests/support/xvfb.h"

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("PNG file to write."), QStringLiteral("file"));
    const QCommandLineOption differs(QStringLiteral("differs-from"),
                                     QStringLiteral("Wait until the screen differs from this picture."),
                                     QStringLiteral("file"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Bound of the wait (ms)."),
                                     QStringLiteral("ms"), QStringLiteral("10000"));
    const QCommandLineOption settle(QStringLiteral("settle"), QStringLiteral("Quiet time before the picture (ms)."),
                                    QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOptions({out, differs, timeout, settle});
    parser.process(app);
    if (!QGuiApplication::primaryScreen() || !parser.isSet(out)) {
        std::fprintf(stderr, "portwiz-shot: no screen or no --out\n");
        return 2;
    }
    const QImage before = parser.isSet(differs) ? QImage(parser.value(differs)) : QImage();
    QDeadlineTimer deadline(parser.value(timeout).toInt());
    QImage now;
    for (;;) {
        now = kestrel_test::grabScreen().convertToFormat(QImage::Format_RGB32);
        if (before.isNull() || now != before.convertToFormat(QImage::Format_RGB32))
            break;
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "portwiz-shot: the screen did not change\n");
            return 1;
        }
        QThread::msleep(100);
    }
    const int quiet = parser.value(settle).toInt();
    if (quiet > 0) {
        QDeadlineTimer still(quiet);
        while (!still.hasExpired()) {
            if (deadline.hasExpired()) {
                std::fprintf(stderr, "portwiz-shot: the screen did not settle (the last picture is kept)\n");
                now.save(parser.value(out));
                return 1;
            }
            QThread::msleep(100);
            const QImage later = kestrel_test::grabScreen().convertToFormat(QImage::Format_RGB32);
            if (later != now) {
                now = later;
                still.setRemainingTime(quiet);
            }
        }
    }
    return now.save(parser.value(out)) ? 0 : 1;
}
