// Restores what the snapshot reader accepts onto a board and exports its picture, as a lesson
// start and a turn's picture do. Both must finish within a bound: a small snapshot that passes
// every bound of the reader must not freeze the board. The board is cut to its first elements,
// so that the bound is one of a few elements, not of a board's worth.
//
// The bound is SOLVANE_FUZZ_RESTORE_BOUND_MS milliseconds (default 10000, for a sanitised
// build); an input that takes longer stops the run as a finding.
#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/whiteboard_store.h"
#include "fuzz/fuzz_support.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace sw = solvane::whiteboard;

namespace {

// The most elements of one input that are restored.
constexpr std::size_t kMostElements = 16;

qint64 boundMillis() {
  static const qint64 bound = [] {
    const char* text = std::getenv("SOLVANE_FUZZ_RESTORE_BOUND_MS");
    const long long value = text ? std::atoll(text) : 0;
    return value > 0 ? static_cast<qint64>(value) : qint64{10000};
  }();
  return bound;
}

QCoro::Task<> restoreAndExport(sw::BoardController& board, std::vector<sw::SketchElement> elements,
                               bool& done) {
  co_await board.restore(std::move(elements));
  (void)co_await board.exportPng();
  done = true;
}

// Handles events until `done` holds or the deadline passes; returns whether it held.
bool runUntil(const bool& done, const QDeadlineTimer& deadline) {
  QTimer wake;
  wake.start(2);
  QEventLoop loop;
  while (!done) {
    if (deadline.hasExpired()) return false;
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  solvane::fuzz::startGuiApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = sw::decodeSketchElements(text);
  if (read.isError()) return 0;
  std::vector<sw::SketchElement> elements = std::move(read).value();
  if (elements.size() > kMostElements) {
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(kMostElements), elements.end());
  }

  static QTemporaryDir directory;
  static sw::WhiteboardStore store(sw::WhiteboardStore::Options{directory.path(), {}});
  auto board = std::make_unique<sw::BoardController>(store);
  board->setDevicePixelRatio(2.0);
  board->setCanvasSize(QSizeF(1200, 800));
  board->setEnabled(true);

  QElapsedTimer timer;
  timer.start();
  bool done = false;
  auto task = restoreAndExport(*board, std::move(elements), done);
  if (!runUntil(done, QDeadlineTimer(boundMillis(), Qt::PreciseTimer))) {
    std::fprintf(stderr, "restore and export took longer than %lld ms\n",
                 static_cast<long long>(boundMillis()));
    __builtin_trap();
  }
  board.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
