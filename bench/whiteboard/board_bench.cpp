// The board engine: frames over many finished elements and layers, the live stroke, the eraser,
// the restore of the heavy fixture and the export.

#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/board_export.h"
#include "app/whiteboard/board_repaint.h"
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/whiteboard_store.h"
#include "bench/whiteboard/board_fixture.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::whiteboard::bench {
namespace {

constexpr QSizeF kCanvas(1200, 800);

// A board with its own store in a temporary directory, sized like the classroom's canvas.
struct Board {
  explicit Board(double ratio = 1.0)
      : store(WhiteboardStore::Options{dir.path(), {}}), board(store) {
    board.setDevicePixelRatio(ratio);
    board.setCanvasSize(kCanvas);
    board.setEnabled(true);
  }
  void restore(std::vector<SketchElement> elements) {
    QCoro::waitFor(board.restore(std::move(elements)));
  }

  QTemporaryDir dir;
  WhiteboardStore store;
  BoardController board;
};

BoardPointerEvent at(double x, double y) {
  BoardPointerEvent event;
  event.pointerId = 1;
  event.position = QPointF(x, y);
  return event;
}

// A frame as the canvas paints it, into a backing store of the screen's ratio.
class Frame {
 public:
  explicit Frame(double ratio)
      : image_((kCanvas * ratio).toSize(), QImage::Format_ARGB32_Premultiplied) {
    image_.setDevicePixelRatio(ratio);
  }
  // A whole frame; tiles the board makes off the UI thread are waited for (a few seconds at
  // most), so that frames measured after it show everything.
  void paint(BoardController& board) {
    {
      QPainter painter(&image_);
      board.paint(painter, kCanvas);
    }
    if (!board.isMakingTiles()) return;
    QElapsedTimer waited;
    waited.start();
    while (board.isMakingTiles() && waited.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QPainter painter(&image_);
    board.paint(painter, kCanvas);
  }
  // The board as the pupil sees it before a drag: the whole frame, with every tile made (the
  // tiles the board makes off the UI thread waited for). `before` as for repaintChange.
  void show(BoardController& board, bool before) {
    if (before) {
      repaintChange(board, false, before);
    } else {
      paint(board);
    }
  }
  // Repaints what the last change of the board changed, as the canvas does: a partial repaint
  // after a pointer move of the pen or the eraser, the whole frame otherwise. With `before`,
  // as the canvas did before partial repaints and cached grids: the whole frame, grids painted.
  void repaintChange(BoardController& board, bool pointerMove, bool before) {
    QPainter painter(&image_);
    if (before) {
      paintBoard(painter, const_cast<BoardLayers&>(board.layers()), board.panOffset(),
                 board.backgroundColor(), kCanvas, false);
      return;
    }
    const std::optional<QRect> area = live_.changed(board, pointerMove);
    if (area) painter.setClipRect(*area);
    board.paint(painter, kCanvas);
  }

 private:
  QImage image_;
  LiveRepaint live_;
};

// N handwriting strokes over ink that reaches every tile of the board, so that a frame shows the
// same tiles whatever N is, and 10 grids.
std::vector<SketchElement> strokesAndGrids(int strokes, int grids) {
  BoardShape shape;
  shape.strokes = strokes;
  shape.erasers = 0;
  shape.grids = grids;
  shape.pictures = 0;
  std::vector<SketchElement> board = makeBoard(11, shape);
  // makeBoard puts the grids first; the underlay goes right after them, in the strokes' layer.
  std::vector<SketchElement> underlay;
  for (int k = 0; k < 50; ++k) {
    LineElement line;
    line.closed = true;
    line.start = {0, 128.0 * k + 60};
    line.end = {1200, 128.0 * k + 60};
    underlay.emplace_back(line);
  }
  for (int k = 0; k < 10; ++k) {
    LineElement line;
    line.closed = true;
    line.start = {128.0 * k + 60, 0};
    line.end = {128.0 * k + 60, 6400};
    underlay.emplace_back(line);
  }
  board.insert(board.begin() + grids, underlay.begin(), underlay.end());
  return board;
}

// B4: frame time over 100 / 1,000 / 5,000 finished strokes (one tiled layer) and 10 grids, at
// the top, middle and bottom of the board. Arguments: strokes, ratio x 10, scroll x 10.
void BM_FrameOverBakedStrokes(benchmark::State& state) {
  const double ratio = static_cast<double>(state.range(1)) / 10;
  Board b(ratio);
  // Grids first, so the strokes share one tiled layer above them.
  b.restore(strokesAndGrids(static_cast<int>(state.range(0)), 10));
  b.board.setScroll(static_cast<double>(state.range(2)) / 10);
  Frame frame(ratio);
  frame.paint(b.board);
  for (auto _ : state) frame.paint(b.board);
  state.counters["layers"] = static_cast<double>(b.board.layers().size());
  state.counters["tileMB"] = static_cast<double>(b.board.tileImageBytes()) / 1e6;
}
BENCHMARK(BM_FrameOverBakedStrokes)
    ->ArgsProduct({{100, 1000, 5000}, {10, 20}, {0, 5, 10}})
    ->Unit(benchmark::kMillisecond);

// B5: frame time with 1 / 5 / 20 / 50 tiled layers (pen and grid alternating), each inked over
// the whole view. Arguments: tiled layers, ratio x 10.
void BM_FrameOverLayers(benchmark::State& state) {
  const double ratio = static_cast<double>(state.range(1)) / 10;
  Board b(ratio);
  std::vector<SketchElement> elements;
  const auto layers = static_cast<int>(state.range(0));
  for (int l = 0; l < layers; ++l) {
    for (int k = 0; k < 8; ++k) {
      LineElement line;
      line.closed = true;
      line.start = {0, 100.0 * k + l};
      line.end = {1200, 100.0 * k + 50 + l};
      elements.emplace_back(line);
      LineElement down;
      down.closed = true;
      down.start = {150.0 * k + l, 0};
      down.end = {150.0 * k + 40 + l, 800};
      elements.emplace_back(down);
    }
    RectBoundsShapeElement grid;
    grid.closed = true;
    grid.leftTop = {10, 10};
    grid.rightBottom = {138, 138};
    elements.emplace_back(grid);
  }
  b.restore(std::move(elements));
  Frame frame(ratio);
  frame.paint(b.board);
  for (auto _ : state) frame.paint(b.board);
  state.counters["layers"] = static_cast<double>(b.board.layers().size());
}
BENCHMARK(BM_FrameOverLayers)
    ->ArgsProduct({{1, 5, 20, 50}, {10, 20}})
    ->Unit(benchmark::kMillisecond);

// B6: a full-board writing grid, at three scroll positions.
void BM_FrameOverFullBoardGrid(benchmark::State& state) {
  Board b(1.0);
  RectBoundsShapeElement grid;
  grid.closed = true;
  grid.leftTop = {0, 0};
  grid.rightBottom = {1152, 5568};
  b.restore({grid});
  b.board.setScroll(static_cast<double>(state.range(0)) / 10);
  Frame frame(1.0);
  for (auto _ : state) frame.paint(b.board);
}
BENCHMARK(BM_FrameOverFullBoardGrid)->Arg(0)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

// p50 and p99 of a set of timings, in milliseconds.
void percentiles(benchmark::State& state, std::vector<qint64> nanos) {
  std::sort(nanos.begin(), nanos.end());
  if (nanos.empty()) return;
  state.counters["p50_ms"] = static_cast<double>(nanos[nanos.size() / 2]) / 1e6;
  state.counters["p99_ms"] = static_cast<double>(nanos[nanos.size() * 99 / 100]) / 1e6;
  state.counters["max_ms"] = static_cast<double>(nanos.back()) / 1e6;
}

// B2: the live stroke. Each iteration draws one stroke of N moves (handler time per move) and
// paints one frame with it open at the end.
void BM_LiveStroke(benchmark::State& state) {
  const auto moves = static_cast<int>(state.range(0));
  const auto points = makeStrokePoints(5, moves + 1);
  std::vector<qint64> handler;
  qint64 frameNanos = 0;
  Board b(2.0);
  Frame frame(2.0);
  for (auto _ : state) {
    b.board.onPointerDown(at(points[0].x + 300, points[0].y + 300));
    QElapsedTimer timer;
    for (int i = 1; i <= moves; ++i) {
      timer.start();
      b.board.onPointerMove(at(points[i].x + 300, points[i].y + 300));
      handler.push_back(timer.nsecsElapsed());
    }
    timer.start();
    frame.paint(b.board);
    frameNanos = timer.nsecsElapsed();
    state.PauseTiming();
    b.board.onPointerUp(at(0, 0));
    b.board.clear();
    state.ResumeTiming();
  }
  percentiles(state, std::move(handler));
  state.counters["frame_ms"] = static_cast<double>(frameNanos) / 1e6;
}
BENCHMARK(BM_LiveStroke)->Arg(200)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// B3: the pen-up bake of one stroke of N points, at ratio 2, with the frame that shows it (tiles
// are drawn when they are shown). A fixed number of strokes: drawing each (outside the timing)
// takes far longer than its bake, so letting the library pick the count would draw thousands.
void BM_BakeOnPenUp(benchmark::State& state) {
  const auto points = makeStrokePoints(9, static_cast<int>(state.range(0)));
  Board b(2.0);
  Frame frame(2.0);
  for (auto _ : state) {
    state.PauseTiming();
    b.board.onPointerDown(at(points[0].x + 300, points[0].y + 300));
    for (std::size_t i = 1; i < points.size(); ++i) {
      b.board.onPointerMove(at(points[i].x + 300, points[i].y + 300));
    }
    frame.paint(b.board);
    state.ResumeTiming();
    b.board.onPointerUp(at(0, 0));
    frame.paint(b.board);
    state.PauseTiming();
    b.board.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BakeOnPenUp)
    ->Arg(50)
    ->Arg(300)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// B7: a 300-segment zig-zag eraser across three inked tiled layers and a grid, at ratio 2:
// handler time per move, and the frame that applies the queued segments.
void BM_EraserDrag(benchmark::State& state) {
  std::vector<qint64> handler;
  qint64 flushNanos = 0;
  Frame frame(2.0);
  for (auto _ : state) {
    state.PauseTiming();
    Board b(2.0);
    std::vector<SketchElement> elements;
    for (int layer = 0; layer < 3; ++layer) {
      for (int k = 0; k < 16; ++k) {
        LineElement line;
        line.closed = true;
        line.strokeWidth = 6;
        line.start = {0, 50.0 * k + 10 * layer};
        line.end = {1200, 50.0 * k + 25 + 10 * layer};
        elements.emplace_back(line);
      }
      if (layer == 1) {
        RectBoundsShapeElement grid;
        grid.closed = true;
        grid.rightBottom = {1152, 768};
        elements.emplace_back(grid);
      }
    }
    b.restore(std::move(elements));
    frame.paint(b.board);
    b.board.setTool(BoardTool::eraser);
    state.ResumeTiming();
    b.board.onPointerDown(at(10, 10));
    QElapsedTimer timer;
    for (int i = 1; i <= 300; ++i) {
      timer.start();
      b.board.onPointerMove(at(10 + i * 3.9, i % 2 ? 760 : 40));
      handler.push_back(timer.nsecsElapsed());
    }
    timer.start();
    frame.paint(b.board);
    flushNanos = timer.nsecsElapsed();
    b.board.onPointerUp(at(0, 0));
  }
  percentiles(state, std::move(handler));
  state.counters["flush_frame_ms"] = static_cast<double>(flushNanos) / 1e6;
}
BENCHMARK(BM_EraserDrag)->Unit(benchmark::kMillisecond)->Iterations(3);

// The grid board: a writing grid over the whole view, ten more grids and 100 strokes over ink
// in every tile, at ratio 2.
std::unique_ptr<Board> gridBoard() {
  auto b = std::make_unique<Board>(2.0);
  std::vector<SketchElement> elements = strokesAndGrids(100, 10);
  RectBoundsShapeElement grid;
  grid.closed = true;
  grid.leftTop = {0, 0};
  grid.rightBottom = {1152, 768};
  elements.insert(elements.begin(), grid);
  b->restore(std::move(elements));
  return b;
}

// B13: a whole frame at ratio 2 over N strokes (100 / 5,000) and the grids of the grid board in
// view. Arguments: strokes; 0 as before (grids painted every frame), 1 as now.
void BM_FrameOverGridBoard(benchmark::State& state) {
  const bool before = state.range(1) == 0;
  Board b(2.0);
  std::vector<SketchElement> elements = strokesAndGrids(static_cast<int>(state.range(0)), 10);
  RectBoundsShapeElement grid;
  grid.closed = true;
  grid.leftTop = {0, 0};
  grid.rightBottom = {1152, 768};
  elements.insert(elements.begin(), grid);
  b.restore(std::move(elements));
  Frame frame(2.0);
  frame.repaintChange(b.board, false, before);
  frame.repaintChange(b.board, false, before);
  for (auto _ : state) frame.repaintChange(b.board, false, before);
}
BENCHMARK(BM_FrameOverGridBoard)->ArgsProduct({{100, 5000}, {0, 1}})->Unit(benchmark::kMillisecond);

// B11: the pen over the grid board at ratio 2, each move timed with the repaint it causes (what
// the canvas repaints), as a pointer event costs the UI thread. Strokes of 300 moves. Argument:
// 0 repaints as before (the whole frame, grids painted), 1 as now.
void BM_PenOverGridsWithRepaint(benchmark::State& state) {
  const bool before = state.range(0) == 0;
  const auto points = makeStrokePoints(5, 301);
  std::vector<qint64> moves;
  auto b = gridBoard();
  Frame frame(2.0);
  frame.show(b->board, before);
  int stroke = 0;
  for (auto _ : state) {
    const double x = 100 + 150 * (stroke % 6);
    const double y = 100 + 150 * ((stroke / 6) % 4);
    ++stroke;
    b->board.onPointerDown(at(points[0].x + x, points[0].y + y));
    frame.repaintChange(b->board, false, before);
    QElapsedTimer timer;
    for (std::size_t i = 1; i < points.size(); ++i) {
      timer.start();
      b->board.onPointerMove(at(points[i].x + x, points[i].y + y));
      frame.repaintChange(b->board, true, before);
      moves.push_back(timer.nsecsElapsed());
    }
    b->board.onPointerUp(at(0, 0));
    frame.repaintChange(b->board, false, before);
  }
  percentiles(state, std::move(moves));
}
BENCHMARK(BM_PenOverGridsWithRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

// B12: the eraser over the grid board at ratio 2, a 300-segment zig-zag, each move timed with the
// repaint it causes. Argument as for B11.
void BM_EraserOverGridsWithRepaint(benchmark::State& state) {
  const bool before = state.range(0) == 0;
  std::vector<qint64> moves;
  Frame frame(2.0);
  for (auto _ : state) {
    state.PauseTiming();
    auto b = gridBoard();
    b->board.setTool(BoardTool::eraser);
    frame.show(b->board, before);
    state.ResumeTiming();
    b->board.onPointerDown(at(10, 10));
    frame.repaintChange(b->board, false, before);
    QElapsedTimer timer;
    for (int i = 1; i <= 300; ++i) {
      timer.start();
      b->board.onPointerMove(at(10 + i * 3.9, i % 2 ? 760 : 40));
      frame.repaintChange(b->board, true, before);
      moves.push_back(timer.nsecsElapsed());
    }
    b->board.onPointerUp(at(0, 0));
    frame.repaintChange(b->board, false, before);
  }
  percentiles(state, std::move(moves));
}
BENCHMARK(BM_EraserOverGridsWithRepaint)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

const std::vector<SketchElement>& heavyBoard() {
  static const std::vector<SketchElement> board = makeBoard(42, BoardShape{});
  return board;
}

// Writes the heavy fixture's pictures (2000 x 1500) into the store's pictures directory.
void writePictures(const WhiteboardStore& store, const std::vector<SketchElement>& elements) {
  QImage picture(2000, 1500, QImage::Format_RGB32);
  picture.fill(QColor(90, 140, 200));
  QDir().mkpath(store.imagesDirectory().value());
  for (const SketchElement& element : elements) {
    if (const auto* image = element.as<ImageElement>()) {
      picture.save(store.imagePath(QString::fromStdString(image->fileName)).value());
    }
  }
}

// B8: restore of the heavy fixture at ratio 2; the total and the longest time the UI thread
// went without returning to its event loop (the gap between ticks of a zero timer).
void BM_RestoreHeavyBoard(benchmark::State& state) {
  qint64 longestStall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<Board>(2.0);
    writePictures(b->store, heavyBoard());
    QElapsedTimer sinceTick;
    qint64 stall = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      stall = std::max(stall, sinceTick.nsecsElapsed());
      sinceTick.restart();
    });
    state.ResumeTiming();
    ticker.start();
    sinceTick.start();
    b->restore(heavyBoard());
    ticker.stop();
    stall = std::max(stall, sinceTick.nsecsElapsed());
    longestStall = std::max(longestStall, stall);
    state.counters["tileMB"] = static_cast<double>(b->board.tileImageBytes()) / 1e6;
    state.counters["layers"] = static_cast<double>(b->board.layers().size());
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.counters["longest_stall_ms"] = static_cast<double>(longestStall) / 1e6;
}
BENCHMARK(BM_RestoreHeavyBoard)->Unit(benchmark::kMillisecond)->Iterations(2);

// B10: the export of the heavy fixture (argument 0: its grids and pictures as well), of a
// one-screen board and of a board inked down its whole height: the part on the UI thread
// (painting) and the encoding on the worker. Argument: screens of ink.
void BM_Export(benchmark::State& state) {
  Board b(2.0);
  if (state.range(0) == 0) {
    writePictures(b.store, heavyBoard());
    b.restore(heavyBoard());
  } else {
    BoardShape shape;
    shape.strokes = 56 * static_cast<int>(state.range(0));
    shape.erasers = 0;
    shape.grids = 0;
    shape.pictures = 0;
    b.restore(makeBoard(3, shape));
  }
  qint64 uiNanos = 0;
  qint64 workerNanos = 0;
  const auto frame = exportFrame(b.board.layers(), b.board.boardSize());
  if (!frame) {
    state.SkipWithError("nothing to export");
    return;
  }
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // What the UI thread does: the plan; the workers draw and encode it.
    const ExportPlan plan =
        exportPlan(b.board.layers(), b.board.backgroundColor(), b.board.boardSize());
    uiNanos = timer.nsecsElapsed();
    timer.start();
    const QByteArray png = exportPng(plan, *frame);
    workerNanos = timer.nsecsElapsed();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["ui_thread_ms"] = static_cast<double>(uiNanos) / 1e6;
  state.counters["worker_ms"] = static_cast<double>(workerNanos) / 1e6;
  state.counters["height_px"] = frame->pixels.height();
}
BENCHMARK(BM_Export)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvane::whiteboard::bench
