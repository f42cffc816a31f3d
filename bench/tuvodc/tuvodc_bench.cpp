// Data-collector core: a whole-tree GetDataElement ("ALL_LEVELS") on a
// synthetic tree of 1000 elements, and request round trips per second.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcMain/tuvodcxmlrequesthandler.h"
#include "TuvoDc/TuvoDcMain/tuvodc.h"
#include "bench/support/bench_main.h"
#include "bench/support/dc_bench.h"

namespace {

using dc_bench::CountingClient;
using dc_bench::SilentSink;

// Root "Dc" with 10 nodes, each with 9 nodes of 10 leaves: 1000 elements below the root.
struct SyntheticTree
{
    // 10 Top nodes, 9 Mid nodes under each (90) and 10 Param leaves under each Mid (900) make the
    // 1000 elements. The path Top3.Mid4.Param5 names the leaf made at t=3, m=4, p=5, whose value
    // is "value 5 & <4>". The vectors own every node and leaf; AddChild is only given references
    // to them.
    SyntheticTree() : root("Dc")
    {
        for (int t = 0; t < 10; ++t) {
            nodes.push_back(std::make_unique<CTuvoDcDataNode>(QString("Top%1").arg(t)));
            CTuvoDcDataNode &rTop = *nodes.back();
            root.AddChild(rTop);
            for (int m = 0; m < 9; ++m) {
                nodes.push_back(std::make_unique<CTuvoDcDataNode>(QString("Mid%1").arg(m)));
                CTuvoDcDataNode &rMid = *nodes.back();
                rTop.AddChild(rMid);
                for (int p = 0; p < 10; ++p) {
                    // Every value holds '&' and '<', characters that an XML answer has to escape.
                    leaves.push_back(std::make_unique<CTuvoDcParameter>(
                        QString("Param%1").arg(p), QString("value %1 & <%2>").arg(p).arg(m)));
                    rMid.AddChild(*leaves.back());
                }
            }
        }
    }
    ~SyntheticTree()
    {
        // Leaves are released before the nodes above them; root, a member, is destroyed only after
        // this body.
        leaves.clear();
        nodes.clear();
    }
    CTuvoDcDataNode root;
    std::vector<std::unique_ptr<CTuvoDcDataNode>> nodes;
    std::vector<std::unique_ptr<CTuvoDcParameter>> leaves;
};

void RunRequests(benchmark::State &state, const QString &rsRequest)
{
    SyntheticTree tree;
    CTuvoDcXMLRequestHandler handler(tree.root);
    CountingClient client;
    // One request is enqueued per pass. The count is checked only after the loop, so any answer
    // not delivered by the time the loop ends is reported as unanswered.
    for (auto _ : state)
        handler.Enqueue(client, rsRequest);
    if (client.m_iAnswers != static_cast<long>(state.iterations()))
        state.SkipWithError("a request went unanswered");
    // This is the average answer length in characters; for example, 5000 characters over 10
    // answers gives 500. requests_per_s divides the pass count by the elapsed time.
    state.counters["answer_chars"] = static_cast<double>(client.m_iChars) / static_cast<double>(client.m_iAnswers);
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}

void BM_GetAllLevels1000(benchmark::State &state)
{
    // An empty path with depth ALL_LEVELS asks for the whole tree below the root.
    RunRequests(state, CTuvoDcXMLInterfaceDefinitions::MakeGetDataElementRequest("", "ALL_LEVELS"));
}
BENCHMARK(BM_GetAllLevels1000)->Unit(benchmark::kMillisecond);

void BM_RoundTripLeaf(benchmark::State &state)
{
    RunRequests(state, CTuvoDcXMLInterfaceDefinitions::MakeGetDataElementRequest("Top3.Mid4.Param5"));
}
BENCHMARK(BM_RoundTripLeaf)->Unit(benchmark::kMicrosecond);

void BM_RoundTripSetLeaf(benchmark::State &state)
{
    // Each pass writes the same value "new" to the same leaf.
    RunRequests(state, CTuvoDcXMLInterfaceDefinitions::MakeSetDataElementRequest("Top3.Mid4.Param5", "new"));
}
BENCHMARK(BM_RoundTripSetLeaf)->Unit(benchmark::kMicrosecond);

// Through the library's entry object: the root "Dc" with its host-collector proxy.
void BM_RoundTripCore(benchmark::State &state)
{
    // The module folder points at an empty temporary folder while the instance lives, and is reset
    // to an empty string after destroyDcInstance.
    QTemporaryDir emptyFolder;
    SetDcModuleFolder(emptyFolder.path());
    SilentSink sink;
    CTuvoDc *pDc = getDcInstance(&sink);
    CountingClient client;
    const QString sRequest = CTuvoDcXMLInterfaceDefinitions::MakeGetDataElementRequest("", "1");
    for (auto _ : state)
        pDc->HandleRequest(client, sRequest);
    destroyDcInstance();
    SetDcModuleFolder(QString());
    // The check comes after destroyDcInstance, so only answers delivered before the instance was
    // destroyed count.
    if (client.m_iAnswers != static_cast<long>(state.iterations()))
        state.SkipWithError("a request went unanswered");
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripCore)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The Qt application object exists before any benchmark runs and lasts through all of them.
    QCoreApplication app(argc, argv);
    return kestrel_bench::RunBenchmarks(argc, argv);
}
