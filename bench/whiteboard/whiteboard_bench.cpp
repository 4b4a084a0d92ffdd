/*
 * Measures the whiteboard's computing without files or a store: building a pen stroke's outline,
 * and turning a heavy board into text and back. Inputs to the outline and decoding runs are made
 * before their loops, so only the conversion is timed there. The program's own entry point either
 * runs the benchmarks or, when asked, writes the heavy board to a file and exits.
 */
#include "app/whiteboard/freehand_outline.h"
#include "app/whiteboard/sketch_element_json.h"
#include "bench/whiteboard/board_fixture.h"

#include <QGuiApplication>
#include <QSaveFile>

#include <benchmark/benchmark.h>

namespace solvane::whiteboard::bench {
namespace {

// The pen's outline, rebuilt from all points after every move.
void BM_FreehandOutline(benchmark::State& state) {
  const auto points = makeStrokePoints(7, static_cast<int>(state.range(0)));
  const FreehandOptions options(false, true, 3);
  for (auto _ : state) benchmark::DoNotOptimize(freehandOutline(points, options));
  // Counts points, not outlines: 200 iterations over 1,000 points are 200,000 items, which makes
  // the rates of the three sizes comparable.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FreehandOutline)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The same with the buffers a stroke keeps between its rebuilds.
void BM_FreehandOutlineReusingBuffers(benchmark::State& state) {
  const auto points = makeStrokePoints(7, static_cast<int>(state.range(0)));
  const FreehandOptions options(false, true, 3);
  // Both buffers live outside the loop, so later rounds can reuse what the first one allocated.
  // Points and options equal those of the benchmark above, leaving the buffers as the difference.
  FreehandWorkspace workspace;
  std::vector<PointVector> outline;
  for (auto _ : state) {
    freehandOutline(points, options, workspace, outline);
    benchmark::DoNotOptimize(outline.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FreehandOutlineReusingBuffers)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);

// Made with the same arguments as the board that main writes, so a change here belongs there too.
const std::vector<SketchElement>& heavyBoard() {
  static const std::vector<SketchElement> board = makeBoard(42, BoardShape{});
  return board;
}

void BM_EncodeHeavyBoard(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = encodeSketchElements(heavyBoard());
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // A plain counter, shown as the size of one encoded board and not as a rate.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeHeavyBoard)->Unit(benchmark::kMillisecond);

void BM_DecodeHeavyBoard(benchmark::State& state) {
  const std::string text = encodeSketchElements(heavyBoard());
  for (auto _ : state) {
    auto elements = decodeSketchElements(text);
    if (elements.isError()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(elements);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeHeavyBoard)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvane::whiteboard::bench

int main(int argc, char** argv) {
  // Must be set before the application object, which picks its platform plug-in on construction. A
  // value already in the environment wins.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // --write_heavy_fixture=PATH writes the heavy board as the store saves it (for board_render).
  const QString fixtureOption = QStringLiteral("--write_heavy_fixture=");
  // Handled before the benchmark library sees the arguments, because it would reject this option
  // as unrecognized.
  for (const QString& arg : QCoreApplication::arguments()) {
    if (!arg.startsWith(fixtureOption)) continue;
    QSaveFile file(arg.mid(fixtureOption.size()));
    const std::string text =
        solvane::whiteboard::encodeSketchElements(solvane::whiteboard::bench::makeBoard(42, {}));
    // The target is replaced only by the commit, which is reached only after a full write; a
    // failed open or short write leaves an existing file as it was.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(text.data(), static_cast<qint64>(text.size())) ==
                             static_cast<qint64>(text.size()) &&
                         file.commit();
    return written ? 0 : 1;
  }
  // Removes the library's own flags from the arguments, so whatever is left for the next check is
  // unknown.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
