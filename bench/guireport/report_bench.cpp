// The report logger's transform plus write, and the explorer's fill, on an
// answer of 5000 elements (nodes of ten values each, two levels deep).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "gui/common/tests/fake_ngui.h"
#include "gui/guimanager/tuvoguilogger.h"
#include "gui/statex/tuvostatexdialogs.h"

namespace {

// The count covers every DataNode and Parameter, the root "Dc" included, and answer() stops adding
// elements once the running count reaches it.
constexpr int s_iElements = 5000;

// Nodes of ten parameters each, grouped ten nodes to a branch, until 5000
// elements; the values carry characters that need escaping.
QString answer()
{
    // The root node is element 1, which is why iElements starts at 1.
    QString sAnswer = QStringLiteral("<GetDataElementResponse><DataNode><DataElementID>Dc</DataElementID>");
    int iElements = 1;
    // A full branch holds 1 + 10 × (1 + 10) = 111 elements, so 45 branches bring the count to 1 +
    // 45 × 111 = 4996. Branch 46 then adds itself (4997), node 0 (4998) and two parameters (5000),
    // and every loop stops.
    for (int iBranch = 0; iElements < s_iElements; ++iBranch) {
        sAnswer += QStringLiteral("<DataNode><DataElementID>Branch%1</DataElementID>").arg(iBranch);
        ++iElements;
        // Each nested loop checks the limit again, so only the last branch and node end early.
        for (int iNode = 0; iNode < 10 && iElements < s_iElements; ++iNode) {
            sAnswer += QStringLiteral("<DataNode><DataElementID>%1</DataElementID>").arg(iNode);
            ++iElements;
            // The increment sits in the loop header, so %2 receives the element's running number
            // before it is counted.
            for (int i = 0; i < 10 && iElements < s_iElements; ++i, ++iElements)
                sAnswer += QStringLiteral("<Parameter><DataElementID>Value%1</DataElementID><DataValue>"
                                          "a &lt;b&gt; &amp; &quot;c&quot; %2</DataValue></Parameter>")
                               .arg(i)
                               .arg(iElements);
            // Each node is closed even when its parameters were cut short, which keeps the XML
            // balanced.
            sAnswer += QStringLiteral("</DataNode>");
        }
        sAnswer += QStringLiteral("</DataNode>");
    }
    // Closes the root DataNode opened in the first string.
    return sAnswer + QStringLiteral("</DataNode></GetDataElementResponse>");
}

void BM_ReportTransformAndWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    gui_test::FakeNgui ngui;
    ngui.set("Arg.0", "tuvo");
    ngui.set("Gui.Log.FileName", dir.filePath("tuvo_log.xml"));
    ngui.set("Gui.Log.SelftestResult", "<test><testID>1</testID><Status>Passed</Status></test>\n");
    // The plugin folder is static and shared, so it is cleared again before the temporary
    // directory goes away.
    CTuvoGuiLogger::setPluginFolder(dir.path()); // no stylesheet to copy
    CTuvoGuiLogger logger("1", &ngui);
    // The answer is built once, outside the timed loop, so only the transform and the write are
    // measured.
    const QString sAnswer = answer();
    for (auto _ : state)
        if (!logger.writeReport(sAnswer))
            state.SkipWithError("the report was not written");
    // QString::size counts UTF-16 characters, so this figure is characters times iterations.
    state.SetBytesProcessed(int64_t(state.iterations()) * sAnswer.size());
    CTuvoGuiLogger::setPluginFolder(QString());
}
BENCHMARK(BM_ReportTransformAndWrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ExplorerFill(benchmark::State &state)
{
    gui_test::FakeNgui ngui;
    // Registers the answer for the "Dc." path, so the dialog reads the generated tree.
    ngui.poll("Dc.", answer());
    CTuvoStatExTreeAllDialog dialog("1", &ngui);
    for (auto _ : state) {
        dialog.refresh(); // builds the tree again from the current answer
        benchmark::DoNotOptimize(dialog.tree()->topLevelItemCount());
    }
}
BENCHMARK(BM_ExplorerFill)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, so that widgets can be created without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
