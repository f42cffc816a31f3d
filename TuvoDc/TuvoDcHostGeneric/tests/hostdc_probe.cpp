// Test program: loads the core library `tuvodc` from its own folder as the
// diagnostic tool does and answers one request per line of standard input,
// printing error reports and answers as they come, one per line:
//   ERROR <text>
//   ANSWER <text>
// It ends when its input ends.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

#include "TuvoDc/TuvoDcMain/tuvodcloader.h"

namespace {
void Print(const QString &rsLine)
{
    const QByteArray bytes = (rsLine + '\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

class PrintingSink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &rsError) override { Print("ERROR " + rsError); }
};

class PrintingClient : public CTuvoDcClient
{
public:
    void HandleRequestFinished(const QString &rsResponse) override { Print("ANSWER " + rsResponse); }
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    CTuvoDcLoader core(QCoreApplication::applicationDirPath());
    if (core.load() != CTuvoDcLoader::Loaded) {
        Print("LOADFAILED " + core.errorString());
        return 2;
    }
    PrintingSink sink;
    PrintingClient client;
    CTuvoDc *pDc = core.getInstance(&sink);
    Print("READY");

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString sRequest = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            pDc->HandleRequest(client, sRequest);
        }
    });
    const int iResult = app.exec();
    core.unload();
    return iResult;
}
