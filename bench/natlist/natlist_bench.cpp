// The NAT list page's work on every reload, in the GUI thread: the analysis
// of the router's entries against the delivered port map, and the filling of
// both lists. 1000 NAT entries: every port of the map on a few hosts, the
// rest ports no application uses. Aim: under 20 ms for both together.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include "app/portwiz/pages/natanalysis.h"
#include "app/portwiz/portmap/portmaps.h"

namespace {

CPortDefExList routerEntries(const CPortMaps &maps, int count)
{
    CPortDefExList entries{CPortDefEx(QStringLiteral("192.0.2.9"))};
    int host = 0;
    while (entries.size() < count) {
        for (const QString &application : maps.applications()) {
            for (const CPortDef &port : maps.portsOf(application)) {
                if (entries.size() >= count / 2)
                    break;
                entries << CPortDefEx(port, QStringLiteral("192.0.2.%1").arg(10 + host % 5));
            }
            ++host;
        }
        if (entries.size() >= count / 2)
            break;
    }
    for (quint16 port = 20000; entries.size() < count; ++port)
        entries << CPortDefEx(port, port % 2 ? QStringLiteral("UDP") : QStringLiteral("TCP"), QStringLiteral("192.0.2.50"));
    return entries;
}

void BM_Analyse(benchmark::State &state)
{
    const CPortMaps maps(QStringLiteral(KESTREL_PORT_MAP));
    const CPortDefExList entries = routerEntries(maps, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(analyseNat(entries, maps, state.range(1) != 0));
}
BENCHMARK(BM_Analyse)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

void BM_AnalyseAndFill(benchmark::State &state)
{
    const CPortMaps maps(QStringLiteral(KESTREL_PORT_MAP));
    const CPortDefExList entries = routerEntries(maps, int(state.range(0)));
    QTreeWidget applications, ports;
    applications.setColumnCount(3);
    ports.setColumnCount(4);
    applications.resize(460, 150);
    ports.resize(460, 150);
    applications.show();
    ports.show();
    for (auto _ : state) {
        fillNatLists(analyseNat(entries, maps, true), &applications, &ports);
        QCoreApplication::processEvents(); // the layout the user waits for
    }
    state.counters["rows"] = ports.topLevelItemCount();
}
BENCHMARK(BM_AnalyseAndFill)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
