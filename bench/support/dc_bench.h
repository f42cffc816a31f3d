#pragma once
// Pieces the data-collector benchmarks share: a client that counts the
// answers and their length, and an error sink that drops every report.
#include "TuvoDc/TuvoDcFramework/tuvodcclient.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"

namespace dc_bench {

class CountingClient : public CTuvoDcClient
{
public:
    void HandleRequestFinished(const QString &rsResponse) override
    {
        ++m_iAnswers;
        m_iChars += rsResponse.size();
    }
    long m_iAnswers = 0;
    long m_iChars = 0;
};

class SilentSink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &) override {}
};

} // namespace dc_bench
