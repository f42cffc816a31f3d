/*
 * Gets a real answer from the data-collector core for tests. It loads the core from the build's
 * bin folder and sends one get request for all levels through a client that stores the response.
 * It waits up to 20 s, then unloads the core. Errors the core reports are dropped.
 */
#include "gui/guimanager/tests/dcanswer.h"

#include "TuvoDc/TuvoDcMain/tuvodcloader.h"
#include "tests/support/temp_root.h"

namespace gui_test {

namespace {

class AnswerClient : public CTuvoDcClient
{
public:
    void HandleRequestFinished(const QString &rsResponse) override
    {
        m_sAnswer = rsResponse;
        m_bAnswered = true;
    }
    QString m_sAnswer;
    bool m_bAnswered = false;
};

class NoSink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &) override {}
};

} // namespace

QString realDcAnswer(const QString &rsElement)
{
    NoSink sink;
    CTuvoDcLoader core(kestrel_test::binDir());
    if (core.load() != CTuvoDcLoader::Loaded)
        return QString();
    AnswerClient client;
    if (CTuvoDc *pDc = core.getInstance(&sink)) {
        pDc->HandleRequest(client, CTuvoDcXMLInterfaceDefinitions::MakeGetDataElementRequest(
                                       rsElement, CTuvoDcXMLInterfaceDefinitions::s_sDepthAllLevels));
        // On a timeout, m_sAnswer stays empty and the caller sees an empty answer.
        kestrel_test::waitFor([&] { return client.m_bAnswered; }, 20000);
    }
    core.unload();
    return client.m_sAnswer;
}

} // namespace gui_test
