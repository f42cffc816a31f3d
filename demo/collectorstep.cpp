// The data collector as the diagnostic tool uses it: the core library
// `tuvodc` loaded from the program's folder, one GetDataElement request.
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcMain/tuvodcloader.h"
#include "demo/demo.h"

namespace demo {

namespace {

class Sink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &rsError) override
    {
        detail(QStringLiteral("the collector reports: ") + rsError);
        reports << rsError;
    }
    QStringList reports;
};

class Client : public CTuvoDcClient
{
public:
    void HandleRequestFinished(const QString &rsResponse) override
    {
        answer = rsResponse;
        answered = true;
    }
    QString answer;
    bool answered = false;
};

} // namespace

bool askCollector(const Settings &settings)
{
    using D = CTuvoDcXMLInterfaceDefinitions;
    step(QStringLiteral("Data collector: loading tuvodc and asking it for its tree (GetDataElement)"));
    CTuvoDcLoader core(settings.programDir);
    switch (core.load()) {
    case CTuvoDcLoader::Loaded:
        break;
    case CTuvoDcLoader::NoEntry:
        return fail(core.errorString());
    default:
        return fail(QStringLiteral("tuvodc did not load: %1").arg(core.errorString()));
    }

    Sink sink;
    Client client;
    CTuvoDc *dc = core.getInstance(&sink);
    if (!dc) {
        core.unload();
        return fail(QStringLiteral("tuvodc handed out no collector"));
    }
    // The root element and the level below it: the modules the core found.
    const QString request = D::MakeGetDataElementRequest(QString(), QStringLiteral("1"));
    detail(QStringLiteral("request: ") + request);
    dc->HandleRequest(client, request);
    const bool answered = waitUntil([&] { return client.answered; }, 10000);
    core.unload();
    if (!answered)
        return fail(QStringLiteral("the collector gave no answer within 10 s"));
    detail(QStringLiteral("answer:  ") + client.answer);
    if (client.answer == D::s_sFaultClient)
        return fail(QStringLiteral("the collector answered with its fault answer"));
    if (sink.reports.contains(QStringLiteral("Unable to load library: tuvodchost")))
        detail(QStringLiteral("(the host collector tuvodchost is not built yet: the tree names it, empty)"));
    return true;
}

} // namespace demo
