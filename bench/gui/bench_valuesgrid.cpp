// Time of the values editor's grid on long variables, on the offscreen platform: opening the
// editor (the rows come from the session, computed when drawn), one scroll step drawn, the cells
// of one screenful, and, for comparison, filling a table widget with an item per cell as the
// editor did before.

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <random>

#include <benchmark/benchmark.h>

#include "convert/Convert.h"
#include "entry/ValuesEditing.h"
#include "gui/entry/ValuesGridModel.h"
#include "gui/entry/frmVars.h"
#include "gui/platform/QtPlatform.h"

namespace {

using namespace quorvel;
using namespace quorvel::gui;

// What the editor needs of a main window, with nothing to apply.
class BenchHost : public EditorHost {
  public:
    explicit BenchHost(std::int32_t count) {
        s.startUp();
        s.LastVar = 0;
        s.ResetVariableArrays();
        s.VarName = {"x"};
        s.Points[0] = count - 1;
        s.ValuesGiven[0] = true;
        s.X0.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            s.X0[static_cast<std::size_t>(i)] = 1.0 / (i + 7.0);
    }
    Session& session() override { return s; }
    Platform& platform() override { return qt.platform; }
    PanelSnapshot panelSnapshot() const override { return {}; }
    void setSpacedChecked(int, bool) override {}
    void setPointsText(int, const QString&) override {}
    void setPointsEnabled(int, bool) override {}
    void setMainWindowEnabled(bool) override {}

    Session s;
    QtPlatform qt;
};

// A values editor made, filled and drawn for a variable of N values, as the first Edit values
// of that variable does it.
void OpenValuesEditor(benchmark::State& state) {
    BenchHost host(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        frmVars editor(host);
        editor.PopulateGridVars(0);
        editor.show();
        editor.MSFlexGridVars->viewport()->repaint();
        benchmark::DoNotOptimize(editor.currentRow());
    }
}
BENCHMARK(OpenValuesEditor)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// The editor shown again for the same variable (Done, then Edit values).
void RefillValuesEditor(benchmark::State& state) {
    BenchHost host(static_cast<std::int32_t>(state.range(0)));
    frmVars editor(host);
    editor.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        editor.PopulateGridVars(0);
        editor.MSFlexGridVars->viewport()->repaint();
    }
}
BENCHMARK(RefillValuesEditor)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// One step of scrolling to a random place, the visible rows drawn again.
void ScrollValuesEditor(benchmark::State& state) {
    BenchHost host(static_cast<std::int32_t>(state.range(0)));
    frmVars editor(host);
    editor.show();
    editor.PopulateGridVars(0);
    QCoreApplication::processEvents();
    QScrollBar* bar = editor.MSFlexGridVars->verticalScrollBar();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> row(0, bar->maximum());
    for (auto _ : state) {
        bar->setValue(row(random));
        editor.MSFlexGridVars->viewport()->repaint();
    }
}
BENCHMARK(ScrollValuesEditor)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

// The texts of one screenful of rows (25 rows, both columns) at random places.
void ModelPageOfCells(benchmark::State& state) {
    BenchHost host(static_cast<std::int32_t>(state.range(0)));
    ValuesGridModel model(host.s, QBrush());
    model.showVariable(0);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> top(0, model.rowCount() - 25);
    for (auto _ : state) {
        const int first = top(random);
        for (int r = first; r < first + 25; ++r)
            for (int c = 0; c < 2; ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c), Qt::DisplayRole));
    }
}
BENCHMARK(ModelPageOfCells)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

// The former editor: two items per row, made before the window shows.
void TableWidgetFill(benchmark::State& state) {
    BenchHost host(static_cast<std::int32_t>(state.range(0)));
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QTableWidget grid(rows, 2);
        for (int i = 0; i < rows; ++i) {
            auto* label = new QTableWidgetItem(QString::fromStdString(valueRowLabel("x", i)));
            label->setFlags(Qt::ItemIsEnabled);
            grid.setItem(i, 0, label);
            grid.setItem(i, 1, new QTableWidgetItem(QString::fromStdString(valueRowText(host.s, 0, i))));
        }
        benchmark::DoNotOptimize(grid.rowCount());
    }
}
BENCHMARK(TableWidgetFill)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
