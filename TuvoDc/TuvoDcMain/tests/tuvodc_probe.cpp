// Test program: loads the core library `tuvodc` from its own folder as the
// diagnostic tool does, sends each argument as one request and prints the
// error reports and answers, one per line:
//   ERROR <text>
//   ANSWER <text>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTextStream>

#include "TuvoDc/TuvoDcMain/tuvodcloader.h"

namespace {
QTextStream &Out()
{
    static QTextStream s_Out(stdout);
    return s_Out;
}

class PrintingSink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &rsError) override { Out() << "ERROR " << rsError << Qt::endl; }
};

class PrintingClient : public CTuvoDcClient
{
public:
    void HandleRequestFinished(const QString &rsResponse) override
    {
        ++m_iAnswers;
        Out() << "ANSWER " << rsResponse << Qt::endl;
    }
    int m_iAnswers = 0;
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    CTuvoDcLoader core(QCoreApplication::applicationDirPath());
    switch (core.load()) {
    case CTuvoDcLoader::Loaded:
        break;
    case CTuvoDcLoader::NoEntry:
        Out() << "NOENTRY" << Qt::endl;
        return 3;
    default:
        Out() << "LOADFAILED " << core.errorString() << Qt::endl;
        return 2;
    }
    PrintingSink sink;
    PrintingClient client;
    CTuvoDc *pDc = core.getInstance(&sink);
    const QStringList requests = app.arguments().mid(1);
    for (const QString &sRequest : requests)
        pDc->HandleRequest(client, sRequest);
    QDeadlineTimer deadline(5000);
    while (client.m_iAnswers < requests.count() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    core.unload();
    return client.m_iAnswers == requests.count() ? 0 : 4;
}
