// board_render SNAPSHOT.json OUT.png [--canvas WIDTHxHEIGHT] [--ratio R] [--turns] [--no-view]
//
// Loads a board's snapshot file as the store writes it, restores it into a board, shows the top
// of it once as the canvas would (not with --no-view), exports the picture exactly as a turn
// does, and prints how long each step took on stderr. Pictures are
// looked up where the store keeps them: for ".../users/<user>/<subject>.json" in ".../images",
// otherwise in "images" beside the snapshot.

#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/board_export.h"
#include "app/whiteboard/immune_tile_cache.h"
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/whiteboard_store.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

namespace {

using namespace solvane::whiteboard;

// Snapshots are a few megabytes; anything far larger is not one.
constexpr qint64 kMaxSnapshotBytes = 256 * 1024 * 1024;

int fail(const QString& message) {
  std::fprintf(stderr, "board_render: %s\n", qPrintable(message));
  return 1;
}

// Bytes the allocator has handed out and not had back, mapped blocks included.
std::int64_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// The process's resident and peak resident memory now, in MB, from /proc.
std::pair<double, double> residentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  double rss = 0;
  double peak = 0;
  if (!status.open(QIODevice::ReadOnly)) return {rss, peak};
  for (const QByteArray& line : status.readAll().split('\n')) {
    const auto kb = [&line] { return line.simplified().split(' ').value(1).toDouble() / 1024; };
    if (line.startsWith("VmRSS:")) rss = kb();
    if (line.startsWith("VmHWM:")) peak = kb();
  }
  return {rss, peak};
}

void report(const char* step, QElapsedTimer& timer) {
  const auto [rss, peak] = residentMb();
  std::fprintf(stderr, "%-14s %9.1f ms   (resident %.0f MB, peak so far %.0f MB)\n", step,
               static_cast<double>(timer.nsecsElapsed()) / 1e6, rss, peak);
  timer.restart();
}

QString storeBase(const QFileInfo& snapshot) {
  QDir dir = snapshot.absoluteDir();
  QDir users = dir;
  if (users.cdUp() && users.dirName() == QLatin1String("users") && users.cdUp()) {
    return users.absolutePath();
  }
  return dir.absolutePath();
}

struct Options {
  QString snapshot;
  QString output;
  QSizeF canvas{1200, 800};
  double ratio = 1.0;
  // Whether to measure the UI thread's turns during the restore; the timer that marks them keeps
  // the thread busy, which slows a loaded machine's workers, so the step timings are taken
  // without it.
  bool turns = false;
  // Whether to show the view; without it the board is only restored and exported, as for a
  // board that is not on screen.
  bool view = true;
};

std::optional<Options> parse(const QStringList& args) {
  Options options;
  QStringList positional;
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--canvas") && i + 1 < args.size()) {
      const QStringList parts = args[++i].split(QLatin1Char('x'));
      bool okW = false;
      bool okH = false;
      if (parts.size() != 2) return std::nullopt;
      options.canvas = QSizeF(parts[0].toDouble(&okW), parts[1].toDouble(&okH));
      if (!okW || !okH || options.canvas.isEmpty()) return std::nullopt;
    } else if (args[i] == QLatin1String("--turns")) {
      options.turns = true;
    } else if (args[i] == QLatin1String("--no-view")) {
      options.view = false;
    } else if (args[i] == QLatin1String("--ratio") && i + 1 < args.size()) {
      bool ok = false;
      options.ratio = args[++i].toDouble(&ok);
      if (!ok || !(options.ratio > 0 && options.ratio <= 8)) return std::nullopt;
    } else {
      positional << args[i];
    }
  }
  if (positional.size() != 2) return std::nullopt;
  options.snapshot = positional[0];
  options.output = positional[1];
  return options;
}

int run(const Options& options) {
  QElapsedTimer total;
  total.start();
  QElapsedTimer step;
  step.start();

  const QFileInfo info(options.snapshot);
  if (!info.exists()) return fail(QStringLiteral("no such file: %1").arg(options.snapshot));
  if (!info.isFile()) return fail(QStringLiteral("not a regular file: %1").arg(options.snapshot));
  QFile file(options.snapshot);
  if (!file.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("cannot read %1: %2").arg(options.snapshot, file.errorString()));
  }
  QByteArray text = file.read(kMaxSnapshotBytes + 1);
  if (text.size() > kMaxSnapshotBytes) {
    return fail(QStringLiteral("%1 is larger than a snapshot can be").arg(options.snapshot));
  }
  report("read", step);
  // The text goes once it is decoded, as the store lets it go: the board is what is left.
  const std::int64_t heapBeforeBoard = heapInUse() - text.capacity();

  auto elements = decodeSketchElements(std::string_view(text.constData(), text.size()));
  if (elements.isError()) {
    return fail(QStringLiteral("%1 is not a board snapshot: %2")
                    .arg(options.snapshot, QString::fromStdString(elements.error()->toString())));
  }
  text = QByteArray();
  report("decode", step);

  WhiteboardStore store(WhiteboardStore::Options{storeBase(info), {}});
  BoardController board(store);
  board.setDevicePixelRatio(options.ratio);
  board.setCanvasSize(options.canvas);
  const auto strokes = std::count_if(
      elements.value().begin(), elements.value().end(),
      [](const SketchElement& element) { return element.as<StrokeElement>() != nullptr; });
  // The longest stretch of work the UI thread did between two turns of its event loop during
  // the restore, in the thread's own CPU time (a loaded machine's scheduling left out): a timer
  // that fires whenever the loop is free marks the turns. Wall time between turns beside it.
  const auto threadCpuNs = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
  };
  QElapsedTimer sinceTurn;
  sinceTurn.start();
  qint64 cpuAtTurn = threadCpuNs();
  qint64 longestStallNs = 0;
  qint64 longestWorkNs = 0;
  // With the turns measured, the view is also painted as the canvas paints it: in a turn of its
  // own after the board changed. Its longest paint (wall time, tiles made on workers included)
  // is counted apart.
  qint64 longestPaintNs = 0;
  bool changed = false;
  board.addListener([&changed] { changed = true; });
  QImage view;
  if (options.view || options.turns) {
    view = QImage((options.canvas * options.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    view.setDevicePixelRatio(options.ratio);
    // Touched once, as a window's backing store is before the board shows in it.
    view.fill(Qt::white);
  }
  QTimer turns;
  turns.setInterval(0);
  QObject::connect(&turns, &QTimer::timeout, [&] {
    const qint64 cpu = threadCpuNs();
    longestWorkNs = std::max(longestWorkNs, cpu - cpuAtTurn);
    longestStallNs = std::max(longestStallNs, sinceTurn.nsecsElapsed());
    if (changed) {
      changed = false;
      QElapsedTimer painting;
      painting.start();
      QPainter painter(&view);
      board.paint(painter, options.canvas);
      painter.end();
      longestPaintNs = std::max(longestPaintNs, painting.nsecsElapsed());
    }
    cpuAtTurn = threadCpuNs();
    sinceTurn.restart();
  });
  // The turns count from here: the view's image above is the window's, made before.
  sinceTurn.restart();
  cpuAtTurn = threadCpuNs();
  if (options.turns) turns.start();
  QCoro::waitFor(board.restore(std::move(elements).value()));
  turns.stop();
  longestStallNs = std::max(longestStallNs, sinceTurn.nsecsElapsed());
  longestWorkNs = std::max(longestWorkNs, threadCpuNs() - cpuAtTurn);
  report("restore/bake", step);
  std::fprintf(stderr, "%-14s %9.1f ms CPU, %.1f ms wall; longest paint %.1f ms wall\n",
               "longest turn", static_cast<double>(longestWorkNs) / 1e6,
               static_cast<double>(longestStallNs) / 1e6,
               static_cast<double>(longestPaintNs) / 1e6);
  // What the board keeps besides its tile images (its elements and runtimes), per stroke: the
  // decoded elements are handed over to the board, so they are counted from before the decode.
  // The view's image and the grids' cached tiles (made when the view is painted) are not the
  // board's.
  const std::int64_t retained = heapInUse() - heapBeforeBoard - board.tileImageBytes() -
                                view.sizeInBytes() - immuneTileCache().bytes();
  std::fprintf(
      stderr, "%-14s %9.1f MB, tiles %.1f MB, %.2f KB per stroke (%lld strokes)\n", "board heap",
      static_cast<double>(retained) / 1e6, static_cast<double>(board.tileImageBytes()) / 1e6,
      strokes > 0 ? static_cast<double>(retained) / 1024.0 / static_cast<double>(strokes) : 0.0,
      static_cast<long long>(strokes));

  // The canvas shows the top of the board once the restore is done: its tiles are made then,
  // by the paint itself or, when many, on the drawing threads while the window goes on; the
  // first paint is what the UI thread spends, "show" the time until the view is whole.
  if (options.view) {
    QElapsedTimer showing;
    showing.start();
    const auto paintView = [&] {
      QPainter painter(&view);
      board.paint(painter, options.canvas);
    };
    paintView();
    std::fprintf(stderr, "%-14s %9.1f ms\n", "first paint",
                 static_cast<double>(showing.nsecsElapsed()) / 1e6);
    while (board.isMakingTiles() && showing.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    paintView();
    report("show", step);
    std::fprintf(stderr, "%-14s %9.1f MB, grids' cached tiles %.1f MB\n", "shown tiles",
                 static_cast<double>(board.tileImageBytes()) / 1e6,
                 static_cast<double>(immuneTileCache().bytes()) / 1e6);
  }

  // The picture as a turn sends it: drawn and encoded on workers.
  const std::optional<QByteArray> exported = QCoro::waitFor(board.exportPng());
  if (!exported) return fail(QStringLiteral("the board holds nothing to export"));
  const QByteArray& png = *exported;
  report("export", step);

  QSaveFile out(options.output);
  if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit()) {
    return fail(QStringLiteral("cannot write %1: %2").arg(options.output, out.errorString()));
  }
  report("write", step);
  std::fprintf(stderr, "%-14s %9.1f ms  (%lld bytes)\n", "total",
               static_cast<double>(total.nsecsElapsed()) / 1e6, static_cast<long long>(png.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const auto options = parse(QCoreApplication::arguments());
  if (!options) {
    std::fprintf(stderr,
                 "usage: board_render SNAPSHOT.json OUT.png [--canvas WIDTHxHEIGHT] [--ratio R] "
                 "[--turns] [--no-view]\n");
    return 2;
  }
  return run(*options);
}
