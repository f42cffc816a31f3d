// CPU time of `tuvo` with the tray icon and the device incubator, left idle
// for 60 s once the icon shows the connected router, as a share of one core.
// Run it under tests/support/xvfb-run --tray so that the icon sits in a real
// notification area; without one it runs offscreen. The router's data come
// from the stand-in host collector of the tray tests; the CPU time is the
// kernel's accounting of the child (/proc/<pid>/stat) over the idle window.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

#include "ngui/tests/tuvo_process.h"

namespace {

constexpr int kIdleMs = 60000;

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

void BM_TuvoIdleWithTrayAndIncubator(benchmark::State &state)
{
    for (auto _ : state) {
        ngui_test::TuvoFolder folder(QStringLiteral(GUI_STANDIN_HOST));
        if (!folder.ok()) {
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
            bConnected = tuvo.waitFor(QStringLiteral("^TRAY ")).endsWith(QStringLiteral("Connected"));
            if (!bConnected)
                tuvo.waitFor(QStringLiteral("^NEVER$"), 500);
        }
        if (!bConnected) {
            state.SkipWithError("the icon never showed the connected router");
            return;
        }
        tuvo.waitFor(QStringLiteral("^NEVER$"), 2000); // settles

        const double before = cpuSeconds(tuvo.pid());
        QElapsedTimer idle;
        idle.start();
        tuvo.waitFor(QStringLiteral("^NEVER$"), kIdleMs); // reads its output meanwhile
        const double seconds = idle.elapsed() / 1000.0;
        const double after = cpuSeconds(tuvo.pid());
        tuvo.send(QStringLiteral("exit"));
        tuvo.waitForExit();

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
