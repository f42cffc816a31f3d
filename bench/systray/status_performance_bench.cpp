// The status window on its Performance page: one iteration is one second's
// work (two counter answers, the throughput tick, and the repaint of both
// plots and bars, on the offscreen platform). The CPU time of an iteration
// over 1000 ms is the window's share of one core; it excludes the polling
// of the main program and the data collector.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>

#include "gui/common/tests/fake_ngui.h"
#include "gui/systray/tuvostatusdialog.h"

namespace {

const QString s_sWan = QStringLiteral("Dc.KR240.A1.WANDevice.WANCommonInterfaceConfig.");

void BM_StatusPerformanceSecond(benchmark::State &state)
{
    gui_test::FakeNgui ngui;
    ngui.set(QStringLiteral("Gui.Device.A1.Type"), QStringLiteral("KR240"));
    ngui.set(QStringLiteral("Gui.Device.A1.Itfc"), QStringLiteral("LAN"));
    ngui.set(QStringLiteral("Gui.Device.A1.State"), QStringLiteral("connected"));
    ngui.set(QStringLiteral("Gui.Device.Active"), QStringLiteral("A1"));
    CTuvoStatusDialog dialog(QStringLiteral("9"), &ngui);
    qint64 llNow = 0;
    dialog.setMeterClock([&llNow] { return llNow; });
    ngui.poll(s_sWan + "Layer1UpstreamMaxBitRate", gui_test::answer("Layer1UpstreamMaxBitRate", "1024000"));
    ngui.poll(s_sWan + "Layer1DownstreamMaxBitRate", gui_test::answer("Layer1DownstreamMaxBitRate", "8128000"));
    dialog.show();
    dialog.tabs()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    qulonglong ullUp = 1, ullDown = 1;
    int i = 0;
    for (auto _ : state) {
        llNow += 1000;
        ullUp += qulonglong(300 + (i * 37) % 500) * 125;
        ullDown += qulonglong(3000 + (i * 371) % 4000) * 125;
        ++i;
        ngui.poll(s_sWan + "TotalBytesSent", gui_test::answer("TotalBytesSent", QString::number(ullUp)));
        ngui.poll(s_sWan + "TotalBytesReceived", gui_test::answer("TotalBytesReceived", QString::number(ullDown)));
        dialog.updatePerformance();
        dialog.repaint(); // what the event loop would paint within the second
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_StatusPerformanceSecond)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(60);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
