// CPU time of `tuvo` left idle for 30 s with 50 subscribed "Dc." elements at
// the 1000 ms poll, as a share of one core. The program runs as installed
// (real core `tuvodc` and GUI modules, stand-in host collector); its CPU time
// is read from the kernel's accounting of the child: /proc/<pid>/stat over
// the idle window, and getrusage(RUSAGE_CHILDREN) over its whole life.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include "ngui/tests/tuvo_process.h"

namespace {

constexpr int kElements = 50;
constexpr int kIdleMs = 30000;


void BM_TuvoIdleWith50PolledElements(benchmark::State &state)
{
    for (auto _ : state) {
        ngui_test::TuvoFolder folder;
        if (!folder.ok()) {
            state.SkipWithError("cannot lay out the program folder");
            return;
        }
        ngui_test::TuvoProcess tuvo(folder);
        if (!tuvo.start() || tuvo.waitFor("^STARTED ").isEmpty()) {
            state.SkipWithError("tuvo did not start");
            return;
        }
        for (int i = 0; i < kElements; ++i)
            tuvo.send(QStringLiteral("sub Dc.HostDevice.Elements.E%1").arg(i));
        // Every element has its first value, then a short settling time.
        QElapsedTimer wait;
        wait.start();
        while (tuvo.count("^VALUE Dc.HostDevice.Elements.E") < kElements && wait.elapsed() < 20000)
            tuvo.waitFor("^VALUE ", 1000);
        tuvo.waitFor("^NEVER$", 2000);

        const double before = ngui_test::processCpuSeconds(tuvo.pid());
        QElapsedTimer idle;
        idle.start();
        tuvo.waitFor("^NEVER$", kIdleMs); // reads its output, so it never blocks on a full pipe
        const double seconds = idle.elapsed() / 1000.0;
        const double after = ngui_test::processCpuSeconds(tuvo.pid());
        const int values = tuvo.count("^VALUE ");

        tuvo.send(QStringLiteral("exit"));
        tuvo.waitForExit();
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        const double lifetime = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                                usage.ru_stime.tv_usec / 1e6;

        state.counters["idle_cpu_share_of_one_core_percent"] = 100.0 * (after - before) / seconds;
        state.counters["idle_window_s"] = seconds;
        state.counters["lifetime_cpu_s"] = lifetime;
        state.counters["value_signals"] = values; // unchanged polls signal nothing
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_TuvoIdleWith50PolledElements)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
