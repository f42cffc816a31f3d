// CPU time of `tuvo` with the tray icon and the device incubator, left idle
// for 60 s once the icon shows the connected simulated router, as a share of
// one core. The real host collector finds the router and the real router
// plug-in polls it over the router's gateway. Run it
// in a namespace with the LAN of the tray tests and a notification area:
//   tests/support/netns-run --veth kdpc=192.0.2.1/24:kdrt=198.51.100.1/24 --
//     tests/support/xvfb-run --tray -- build/default/bench/gui_tray_idle_bench
// (one command line).
// The CPU time is the kernel's accounting of the child (/proc/<pid>/stat)
// over the idle window.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>


#include "ngui/tests/tuvo_process.h"
#include "tests/support/netns.h"

namespace {

constexpr int kIdleMs = 60000;


void BM_TuvoIdleWithTrayAndIncubator(benchmark::State &state)
{
    for (auto _ : state) {
        kestrel_test::acceptOwnSourcesFromTheWire({"kdpc", "kdrt"});
        QProcess router;
        router.start(QStringLiteral(SIM_ROUTER), {QStringLiteral("--ant-id"), QStringLiteral("CP0123ABCD"),
                                                  QStringLiteral("--name"), QStringLiteral("Kestrel 240"),
                                                  QStringLiteral("--on"), QStringLiteral("198.51.100.1")});
        if (!router.waitForReadyRead(10000)) {
            state.SkipWithError("the simulated router did not start (run in the namespace, see above)");
            return;
        }
        ngui_test::TuvoFolder folder(QStringLiteral(TUVODCHOST));
        if (!folder.ok() || !folder.add(QStringLiteral(TUVODCKRETH))) {
            state.SkipWithError("cannot lay out the program folder");
            return;
        }
        ngui_test::TuvoProcess tuvo(folder);
        if (!tuvo.start({QStringLiteral("-b")}) || tuvo.waitFor(QStringLiteral("^STARTED ")).isEmpty()) {
            state.SkipWithError("tuvo did not start");
            return;
        }
        QElapsedTimer wait;
        wait.start();
        bool bConnected = false;
        while (!bConnected && wait.elapsed() < 60000) {
            tuvo.send(QStringLiteral("tray"));
            bConnected = tuvo.waitFor(QStringLiteral("^TRAY ")).endsWith(QStringLiteral("PPP connected"));
            if (!bConnected)
                tuvo.waitFor(QStringLiteral("^NEVER$"), 500);
        }
        if (!bConnected) {
            state.SkipWithError("the icon never showed the connected router");
            return;
        }
        tuvo.waitFor(QStringLiteral("^NEVER$"), 2000); // settles

        const double before = ngui_test::processCpuSeconds(tuvo.pid());
        QElapsedTimer idle;
        idle.start();
        tuvo.waitFor(QStringLiteral("^NEVER$"), kIdleMs); // reads its output meanwhile
        const double seconds = idle.elapsed() / 1000.0;
        const double after = ngui_test::processCpuSeconds(tuvo.pid());
        tuvo.send(QStringLiteral("exit"));
        tuvo.waitForExit();
        router.terminate();
        router.waitForFinished(5000);

        state.counters["idle_cpu_share_of_one_core_percent"] = 100.0 * (after - before) / seconds;
        state.counters["idle_window_s"] = seconds;
        state.counters["with_tray"] = qgetenv("QT_QPA_PLATFORM") == "xcb" ? 1 : 0;
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_TuvoIdleWithTrayAndIncubator)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
