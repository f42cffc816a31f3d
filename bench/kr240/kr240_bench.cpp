// Router plug-in: from a router found on the wire to the full ALL_LEVELS
// answer of its branch (the login, the description and every action), and
// one later poll of the branch and of its statistics service, through the
// core's request handler against the simulated router. The program re-runs
// itself in a network namespace of its own with a veth pair as the wire.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "TuvoDc/TuvoDcFramework/tuvodcclient.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcKR240Support/tuvodckr240plug.h"
#include "TuvoDc/TuvoDcMain/tuvodcxmlrequesthandler.h"
#include "bench/support/bench_main.h"
#include "sim/router/mdap/mdaprouter.h"
#include "tests/support/netns.h"

namespace {

using D = CTuvoDcXMLInterfaceDefinitions;
const QString kID = QStringLiteral("CP0123ABCD");

class Client : public CTuvoDcClient
{
public:
    explicit Client(CTuvoDcDataElement &rRoot) : m_Handler(rRoot) {}
    // The answer's length; 0 when none came within 30 s.
    int Ask(const QString &rsRequest)
    {
        m_iLength = 0;
        m_bAnswered = false;
        m_Handler.Enqueue(*this, rsRequest);
        if (!m_bAnswered) {
            QTimer::singleShot(30000, &m_Loop, &QEventLoop::quit);
            m_Loop.exec();
        }
        return m_iLength;
    }
    void HandleRequestFinished(const QString &rsResponse) override
    {
        m_iLength = rsResponse.size();
        m_bAnswered = true;
        m_Loop.quit();
    }

private:
    CTuvoDcXMLRequestHandler m_Handler;
    QEventLoop m_Loop;
    int m_iLength = 0;
    bool m_bAnswered = false;
};

// The simulated router, started once.
MdapRouterSim &Router()
{
    static MdapRouterSim *s_pRouter = [] {
        MdapRouterSim::Identity id;
        id.antId = kID;
        id.antName = QStringLiteral("Kestrel 240");
        auto *pRouter = new MdapRouterSim(id);
        pRouter->start(3235, QHostAddress(QStringLiteral("224.0.0.103")), {QHostAddress(QStringLiteral("192.0.2.2"))});
        return pRouter;
    }();
    return *s_pRouter;
}

// A plug below a root with the router found, and a client of that root.
struct Tree {
    Tree()
    {
        root.AddChild(*pPlug);
        pPlug->RequestDevice(kID);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (pPlug->ChildPresent(kID))
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
        bFound = pPlug->ChildPresent(kID);
    }
    ~Tree() { root.RemoveAllChildren(); }

    CTuvoDcDataNode root{QStringLiteral("Dc")};
    std::unique_ptr<CTuvoDcKR240Plug> pPlug = std::make_unique<CTuvoDcKR240Plug>();
    Client client{root};
    bool bFound = false;
};

void LogIn(Client &rClient)
{
    const QString sUserInfo = QStringLiteral("KR240.") + kID + QStringLiteral(".Authentication.UserInfo.");
    rClient.Ask(D::MakeSetDataElementRequest(sUserInfo + QStringLiteral("UserName"), QStringLiteral("admin")));
    rClient.Ask(D::MakeSetDataElementRequest(sUserInfo + QStringLiteral("Password"), QStringLiteral("any")));
}

void BM_BranchFromFirstAnswer(benchmark::State &state)
{
    Router();
    long iChars = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto pTree = std::make_unique<Tree>();
        if (!pTree->bFound) {
            state.SkipWithError("the router was not found");
            break;
        }
        state.ResumeTiming();
        LogIn(pTree->client);
        iChars += pTree->client.Ask(D::MakeGetDataElementRequest(QStringLiteral("KR240.") + kID, D::s_sDepthAllLevels));
        state.PauseTiming();
        pTree.reset();
        state.ResumeTiming();
    }
    state.counters["answer_chars"] = benchmark::Counter(double(iChars), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BranchFromFirstAnswer)->Unit(benchmark::kMillisecond)->Iterations(10);

// One poll of a branch already read: the statistics actions run again.
void Poll(benchmark::State &state, const QString &rsPath)
{
    Router();
    Tree tree;
    if (!tree.bFound) {
        state.SkipWithError("the router was not found");
        return;
    }
    LogIn(tree.client);
    tree.client.Ask(D::MakeGetDataElementRequest(QStringLiteral("KR240.") + kID, D::s_sDepthAllLevels));
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.client.Ask(D::MakeGetDataElementRequest(rsPath, D::s_sDepthAllLevels)));
}
void BM_BranchPoll(benchmark::State &state)
{
    Poll(state, QStringLiteral("KR240.") + kID);
}
void BM_StatisticsPoll(benchmark::State &state)
{
    Poll(state, QStringLiteral("KR240.") + kID + QStringLiteral(".WANDevice.WANCommonInterfaceConfig"));
}
BENCHMARK(BM_BranchPoll)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StatisticsPoll)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("KESTREL_IN_NETNS"))
        return kestrel_bench::RerunInNetns(KESTREL_NETNS_RUN, {"--veth", "kba=192.0.2.1/24:kbb=192.0.2.2/24"}, argc,
                                           argv);
    QCoreApplication app(argc, argv);
    kestrel_test::acceptOwnSourcesFromTheWire({"kba", "kbb"});
    return kestrel_bench::RunBenchmarks(argc, argv);
}
