/*
 * Measures what saving, loading and scanning whiteboard snapshots costs, split by the thread that
 * pays for it. The UI-thread benchmarks call the store, stop the clock as soon as it returns its
 * task, and then drain that task off the clock so that no work runs into the next iteration. The
 * worker benchmarks call the file functions directly, so they time the disk and JSON work without
 * the store or an event loop. Saves, loads and reads share one generated board, and the two scans
 * share one folder of boards and pictures.
 */
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/snapshot_files.h"
#include "app/whiteboard/snapshot_reader.h"
#include "app/whiteboard/whiteboard_store.h"
#include "bench/whiteboard/board_fixture.h"
#include "toolkit/core/json_reader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

#include <ctime>

namespace solvane::whiteboard::bench {
namespace {

// The UI-thread parts are measured in this thread's CPU time: on a loaded machine a preemption
// would otherwise count as work.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // The clock counts this thread alone, so only the difference of two readings taken on the same
  // thread means anything.
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Drives this thread's event loop until the continuation sets the flag, and returns only then. The
// continuation holds a reference to the local flag, which is sound because the function cannot
// return before it has run. The generic parameter pack lets one lambda serve tasks with and
// without a result.
template <class T>
void runToEnd(QCoro::Task<T>& task) {
  bool done = false;
  auto chained = task.then([&done](auto&&...) { done = true; });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

const std::vector<SketchElement>& heavyBoard() {
  static const std::vector<SketchElement> board = makeBoard(42, BoardShape{});
  return board;
}

// Copies only the path, so the temporary directory must outlive the store. The callers declare the
// directory first, which destroys it last.
WhiteboardStore::Options optionsFor(const QTemporaryDir& dir) {
  WhiteboardStore::Options options;
  options.baseDirectory = dir.path();
  return options;
}

// UI-thread part of a save: copying the board's element list and filing the request, up to the
// hand-over to the worker.
void BM_SaveHeavyBoardUiThread(benchmark::State& state) {
  QTemporaryDir dir;
  WhiteboardStore store(optionsFor(dir));
  heavyBoard();  // generated once, outside the measurement
  for (auto _ : state) {
    const double start = threadSeconds();
    // The copy belongs inside the measured span: the store takes the list by move here, so the UI
    // thread pays for this copy on each save.
    std::vector<SketchElement> board = heavyBoard();
    auto task = store.saveSnapshot(std::move(board), SnapshotSubject::math, 1);
    state.SetIterationTime(threadSeconds() - start);
    runToEnd(task);
  }
}
// The count is fixed because manual time sees only the short UI part. Left to itself, the library
// would repeat until that part added up, with a whole save behind each iteration.
BENCHMARK(BM_SaveHeavyBoardUiThread)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

// The copy on its own, to tell how much of the UI-thread save is copying. Freeing the list at the
// end of each iteration is timed too.
void BM_CopyHeavyBoard(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<SketchElement> board = heavyBoard();
    benchmark::DoNotOptimize(board.data());
  }
}
BENCHMARK(BM_CopyHeavyBoard)->Unit(benchmark::kMillisecond);

// Worker part of a save: encoding and the atomic write.
void BM_SaveHeavyBoardWorker(benchmark::State& state) {
  QTemporaryDir dir;
  // The path stays the same, so the first iteration creates the file and the later ones replace
  // it.
  const QString path = dir.path() + "/snapshot_v2_math.json";
  const files::SnapshotEncoder encode = &encodeSketchElements;
  for (auto _ : state) {
    const VoidResult result = files::saveSnapshot(path, heavyBoard(), encode);
    if (result.isError()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveHeavyBoardWorker)->Unit(benchmark::kMillisecond);

// UI-thread part of a load: up to the hand-over to the worker (the answer comes back as a move).
void BM_LoadHeavyBoardUiThread(benchmark::State& state) {
  QTemporaryDir dir;
  WhiteboardStore store(optionsFor(dir));
  // Gives the loads something to read. Subject and number must match those of the load below, and
  // the save is drained first so that it does not overlap the first load.
  auto save = store.saveSnapshot(heavyBoard(), SnapshotSubject::math, 1);
  runToEnd(save);
  for (auto _ : state) {
    const double start = threadSeconds();
    auto task = store.loadSnapshot(SnapshotSubject::math, 1);
    state.SetIterationTime(threadSeconds() - start);
    runToEnd(task);
  }
}
BENCHMARK(BM_LoadHeavyBoardUiThread)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

// Worker part of a load: reading and decoding.
void BM_LoadHeavyBoardWorker(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/snapshot_v2_math.json";
  if (!files::saveSnapshot(path, heavyBoard(), &encodeSketchElements)) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    auto load = files::loadSnapshot(path);
    if (load.elements.isError()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(load);
  }
}
BENCHMARK(BM_LoadHeavyBoardWorker)->Unit(benchmark::kMillisecond);

// 20 users x 3 subjects, each snapshot about 2 MB naming 20 pictures, and 2,000 picture files of
// which the snapshots name 1,200.
class CleanUpFixture {
 public:
  // Pictures are numbered on across the boards, so no two boards name the same one: 20 x 3 x 20
  // gives 100000 to 101199. The files run from 100000 to 101999, which leaves the 800 from 101200
  // on unnamed.
  CleanUpFixture() {
    const QString images = dir_.path() + "/images";
    QDir().mkpath(images);
    int picture = 0;
    for (int user = 0; user < 20; ++user) {
      for (const char* subject : {"math", "english", "chinese"}) {
        BoardShape shape;
        shape.strokes = 220;
        shape.erasers = 10;
        shape.grids = 3;
        // The generator adds no pictures of its own, so the loop below alone decides which names
        // the snapshots hold.
        shape.pictures = 0;
        // The first argument differs for each board: 0, 20, 40 for the first user, then 63, 83,
        // 103.
        std::vector<SketchElement> board = makeBoard(user * 3 + picture, shape);
        for (int k = 0; k < 20; ++k, ++picture) {
          ImageElement image;
          image.closed = true;
          image.dstRect = {0, 0, 680, 510};
          image.fileName = "1700000000000_" + std::to_string(100000 + picture) + ".png";
          board.emplace_back(std::move(image));
        }
        const QString path =
            dir_.path() + "/users/" + QString::number(user) + "/snapshot_v2_" + subject + ".json";
        if (!files::saveSnapshot(path, board, &encodeSketchElements)) {
          // A missing board would turn its 20 pictures into unused ones and spoil the expected
          // count.
          throw std::runtime_error("could not write the boards to clean up");
        }
      }
    }
    const QDateTime old = QDateTime::currentDateTime().addDays(-1);
    for (int k = 0; k < 2000; ++k) {
      QFile file(images + "/1700000000000_" + QString::number(100000 + k) + ".png");
      file.open(QIODevice::WriteOnly);
      file.write("png");
      // Buffered bytes must reach the file before its time is set; written later, on closing, they
      // would move the modification time back to now.
      file.flush();
      file.setFileTime(old, QFileDevice::FileModificationTime);
    }
  }
  QString base() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

// Built on the first call and kept until the program ends, since writing it is slow. Both scans
// call it before their loops, so building it is never timed.
CleanUpFixture& cleanUpFixture() {
  static CleanUpFixture fixture;
  return fixture;
}

void BM_FindUnusedImagesUiThread(benchmark::State& state) {
  WhiteboardStore::Options options;
  options.baseDirectory = cleanUpFixture().base();
  WhiteboardStore store(options);
  for (auto _ : state) {
    const double start = threadSeconds();
    auto task = store.findUnusedImages();
    state.SetIterationTime(threadSeconds() - start);
    runToEnd(task);
  }
}
// Each iteration still waits for a full scan after its clock has stopped, hence only three.
BENCHMARK(BM_FindUnusedImagesUiThread)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3);

void BM_FindUnusedImagesWorker(benchmark::State& state) {
  const QString base = cleanUpFixture().base();
  for (auto _ : state) {
    auto unused = files::findUnusedImages(base + "/users", base + "/images",
                                          QDateTime::currentMSecsSinceEpoch());
    // 2,000 files less 1,200 named ones leaves 800. The error test comes first, so the value is
    // read only from a successful result.
    if (unused.isError() || unused.value().size() != 800) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(unused);
  }
}
BENCHMARK(BM_FindUnusedImagesWorker)->Unit(benchmark::kMillisecond)->Iterations(3);

// The heavy board's snapshot read by the streaming reader and, beside it in the same run, by
// reading the text as a JSON value first and then each element from it: the same text, the same
// elements.
void BM_ReadHeavySnapshotStreaming(benchmark::State& state) {
  const std::string text = encodeSketchElements(heavyBoard());
  for (auto _ : state) {
    auto elements = readSnapshotElements(text);
    if (elements.isError()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(elements);
  }
  // The library multiplies this per-iteration amount by the iterations and divides by the time:
  // 2,000,000 bytes count as 2.0, and 100 iterations in 0.5 s show 400 MB/s.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadHeavySnapshotStreaming)->Unit(benchmark::kMillisecond);

void BM_ReadHeavySnapshotThroughJsonValue(benchmark::State& state) {
  const std::string text = encodeSketchElements(heavyBoard());
  for (auto _ : state) {
    // The JSON value lives inside the iteration, so building and freeing it both count towards
    // this route.
    auto json = readJson(text, kMaxNesting);
    if (json.isError()) state.SkipWithError("read failed");
    std::vector<SketchElement> elements;
    elements.reserve(json.value().size());
    for (const Json& entry : json.value()) {
      auto element = sketchElementFromJson(entry);
      if (element.isError()) state.SkipWithError("read failed");
      elements.push_back(std::move(element).value());
    }
    benchmark::DoNotOptimize(elements);
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadHeavySnapshotThroughJsonValue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvane::whiteboard::bench
