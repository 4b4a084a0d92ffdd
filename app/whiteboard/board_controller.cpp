#include "app/whiteboard/board_controller.h"

#include "app/whiteboard/board_export.h"
#include "app/whiteboard/circle_runtime.h"
#include "app/whiteboard/drawing_threads.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/immune_tile_cache.h"
#include "app/whiteboard/line_runtime.h"
#include "app/whiteboard/rect_bounds_shape_runtime.h"
#include "app/whiteboard/saved_runtime.h"
#include "app/whiteboard/stroke_runtime.h"
#include "app/whiteboard/whiteboard_store.h"
#include "toolkit/core/app_error.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/crash/guarded.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace solvane::whiteboard {

namespace {

// The restore hands the UI thread back after this much work, so the window keeps painting.
constexpr std::int64_t kRestoreSliceMs = 8;

// No side of a picture is decoded larger than this many pixels.
constexpr int kMaxPictureDecodeSide = 1 << 15;

// A restore adds a run of ink this many elements at a time, handing the UI thread back between.
constexpr std::size_t kInstallChunk = 64;

double clampedPressure(const BoardPointerEvent& event) {
  if (!event.hasPressureRange() || !std::isfinite(event.pressure)) return 1.0;
  return std::clamp(event.pressure, 0.0, 1.0);
}

bool usable(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }
bool usable(const Offset& o) { return usable(o.dx) && usable(o.dy); }

// Whether every number of the element is one the reader accepts. Elements read from a file
// always are; anything else handed to the board is checked so that it cannot reach a save.
bool isUsable(const SketchElement& element) {
  return std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, StrokeElement>) {
          return std::all_of(e.points.begin(), e.points.end(),
                             [](const PointVector& p) { return usable(p.toOffset()); });
        } else if constexpr (std::is_same_v<T, EraserElement>) {
          return usable(e.size) && std::all_of(e.points.begin(), e.points.end(),
                                               [](const Offset& p) { return usable(p); });
        } else if constexpr (std::is_same_v<T, LineElement>) {
          return usable(e.strokeWidth) && usable(e.start) && usable(e.end);
        } else if constexpr (std::is_same_v<T, CircleElement>) {
          return usable(e.strokeWidth) && usable(e.center) && usable(e.end);
        } else if constexpr (std::is_same_v<T, RectBoundsShapeElement>) {
          return usable(e.leftTop) && usable(e.rightBottom);
        } else {
          return usable(Offset{e.dstRect.left, e.dstRect.top}) &&
                 usable(Offset{e.dstRect.right, e.dstRect.bottom});
        }
      },
      element.value());
}

bool isInk(const SketchElement& element) {
  return element.as<StrokeElement>() || element.as<LineElement>() || element.as<CircleElement>();
}

// Ink and erasers of a restore, made into runtimes on a worker; the UI thread adds them.
std::shared_ptr<std::vector<std::unique_ptr<ElementRuntime>>> runtimesFor(
    const std::vector<SketchElement>& elements) {
  auto made = std::make_shared<std::vector<std::unique_ptr<ElementRuntime>>>();
  auto& runtimes = *made;
  runtimes.reserve(elements.size());
  for (const SketchElement& element : elements) {
    // One element that cannot be shown costs only itself.
    if (!isUsable(element)) continue;
    auto runtime = closedRuntimeFor(element);
    if (!runtime || runtime->element().isEmpty()) continue;
    runtimes.push_back(std::move(runtime));
  }
  return made;
}

}  // namespace

BoardController::BoardController(WhiteboardStore& store) : store_(store) {}

BoardController::~BoardController() { dispose(); }

// --- Input and tools -----------------------------------------------------------------------------

void BoardController::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  forgetPointer();
  if (openTopElement(layers_)) {
    if (topIsOpenPicture()) setTool(previousTool_);
    finishTopElement();
    ++version_;
    // Still the old flag: switching input off reports the finished element, switching it on
    // has nothing of the pupil's to report.
    reportChange();
  }
  enabled_ = enabled;
  notifyListeners();
}

void BoardController::setTool(BoardTool tool) {
  if (tool == tool_) return;
  previousTool_ = tool_;
  tool_ = tool;
  notifyListeners();
}

void BoardController::setFeatures(BoardFeatures features) {
  if (features == features_) return;
  features_ = features;
  notifyListeners();
}

void BoardController::setBackgroundColor(QColor color) {
  background_ = color;
  notifyListeners();
}

// --- The view --------------------------------------------------------------------------------

void BoardController::setScroll(double scroll) {
  scroll_ = std::isfinite(scroll) ? std::clamp(scroll, 0.0, 1.0) : 0.0;
  notifyListeners();
}

void BoardController::setCanvasSize(QSizeF size) {
  if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.isEmpty()) return;
  if (canvasSize_ == size) return;
  canvasSize_ = size;
  // The tiles cover the board of the largest canvas seen: ink drawn on a tall canvas stays on
  // the board when the window gets smaller again.
  const Rect area = tileAreaFor(boardSize());
  tileArea_ = {tileArea_.left, tileArea_.top, std::max(tileArea_.right, area.right),
               std::max(tileArea_.bottom, area.bottom)};
  for (const auto& layer : layers_) {
    if (layer->kind() == BoardLayer::Kind::tiled) {
      static_cast<TiledLayer&>(*layer).growArea(tileArea_);
    }
  }
  notifyListeners();
}

void BoardController::setDevicePixelRatio(double ratio) {
  if (std::isfinite(ratio) && ratio > 0) ratio_ = ratio;
}

Offset BoardController::panOffset() const {
  if (!canvasSize_) return {};
  return {0, -scroll_ * canvasSize_->height() * (kBoardHeights - 1)};
}

QSizeF BoardController::boardSize() const {
  if (!canvasSize_) return {};
  return {canvasSize_->width(), canvasSize_->height() * kBoardHeights};
}

std::optional<Offset> BoardController::boardPoint(const QPointF& position) const {
  if (!canvasSize_ || !std::isfinite(position.x()) || !std::isfinite(position.y())) {
    return std::nullopt;
  }
  const Offset p = Offset{position.x(), position.y()} - panOffset();
  // Nothing drawn reaches beyond the area tiles cover (which holds the whole board), so nothing
  // saved exceeds what the reader accepts.
  return Offset{std::clamp(p.dx, tileArea_.left, tileArea_.right),
                std::clamp(p.dy, tileArea_.top, tileArea_.bottom)};
}

void BoardController::onPointerDown(const BoardPointerEvent& event) {
  if (!enabled_ || trackedPointer_) return;
  const auto point = boardPoint(event.position);
  if (!point) return;
  const Offset p = *point;
  trackedPointer_ = event.pointerId;
  lastPoint_ = p;
  if (tool_ != BoardTool::image && topIsOpenPicture()) {
    finishTopElement();
    reportChange();
  }
  switch (tool_) {
    case BoardTool::freehand:
      addRuntime(StrokeRuntime::create({PointVector{p.dx, p.dy, 1.0}}, true));
      break;
    case BoardTool::eraser: {
      auto eraser = EraserRuntime::create(p);
      const std::vector<EraserSegment> segments = eraser->segments();
      // Kept as a record in the top layer, whatever its kind; it erases every tiled layer.
      ensureTopLayer(*eraser);
      if (BoardLayer* top = topLayer()) top->add(std::move(eraser));
      applyEraser(segments, false);
      break;
    }
    case BoardTool::solidLine:
    case BoardTool::dashedLine:
      addRuntime(LineRuntime::create(tool_ == BoardTool::dashedLine, p));
      break;
    case BoardTool::circle: addRuntime(CircleRuntime::create(p)); break;
    case BoardTool::fourlines:
      addRuntime(RectBoundsShapeRuntime::create(FillStyle::fourlines, p));
      break;
    case BoardTool::hanziGrid:
      addRuntime(RectBoundsShapeRuntime::create(FillStyle::hanziGrid, p));
      break;
    case BoardTool::image:
      if (topIsOpenPicture()) static_cast<ImageRuntime*>(topElement())->grab(p);
      break;
    case BoardTool::trash: break;
  }
  bumpAndNotify();
}

void BoardController::onPointerMove(const BoardPointerEvent& event) {
  if (!enabled_ || !trackedPointer_ || *trackedPointer_ != event.pointerId) return;
  const auto point = boardPoint(event.position);
  if (!point) return;
  const Offset p = *point;
  if (lastPoint_ && (p - *lastPoint_).distance() < 1) return;
  // A picture moves by the distance from the last accepted point, so the small moves skipped
  // above add up instead of leaving it behind the pointer.
  const Offset movement = lastPoint_ ? p - *lastPoint_ : Offset{};
  lastPoint_ = p;
  if (ElementRuntime* top = topElement()) {
    switch (top->kind()) {
      case RuntimeKind::stroke: {
        auto* stroke = static_cast<StrokeRuntime*>(top);
        const PointVector sample{p.dx, p.dy, clampedPressure(event)};
        if (stroke->points().size() < kMaxStrokePoints) {
          stroke->addPoints({sample});
          break;
        }
        // A stroke at the most points a stroke holds goes on as a new one from its last point.
        const PointVector last = stroke->points().back();
        const bool simulated = stroke->stroke().simulatePressure;
        finishTopElement();
        addRuntime(StrokeRuntime::create({last, sample}, simulated));
        break;
      }
      case RuntimeKind::rectBoundsShape:
        static_cast<RectBoundsShapeRuntime*>(top)->moveCorner(p);
        break;
      case RuntimeKind::line: static_cast<LineRuntime*>(top)->moveEnd(p); break;
      case RuntimeKind::circle: static_cast<CircleRuntime*>(top)->moveEnd(p); break;
      case RuntimeKind::image: static_cast<ImageRuntime*>(top)->dragOrResize(movement, p); break;
      case RuntimeKind::eraser:
        if (auto segment = static_cast<EraserRuntime*>(top)->addPoint(p)) {
          applyEraser({*segment}, false);
        }
        break;
    }
  }
  bumpAndNotify();
}

void BoardController::onPointerUp(const BoardPointerEvent& event) {
  if (!enabled_ || !trackedPointer_ || *trackedPointer_ != event.pointerId) return;
  forgetPointer();
  ElementRuntime* top = topElement();
  // A picture stays open for moving and resizing; one enlarged beyond its decode is decoded
  // again at its new size.
  if (top && top->kind() == RuntimeKind::image) {
    auto* picture = static_cast<ImageRuntime*>(top);
    if (picture->needsSharperImage(ratio_)) {
      crash::spawn(
          sharpenPicture(picture->id(), QString::fromStdString(picture->picture().fileName),
                         picture->neededDecode(ratio_)),
          "sharper board picture");
    }
    return;
  }
  if (!top || top->closed()) return;
  finishTopElement();
  bumpAndNotify();
  reportChange();
}

void BoardController::paint(QPainter& painter, QSizeF size) {
  const Offset pan = panOffset();
  const TilesLater later{drawing_, [this] { bumpAndNotify(); }};
  paintBoard(painter, layers_, pan, background_, size, true, &later);
  // Tiles out of view keep their images within a budget; the view's own always stay.
  const Rect view{-pan.dx, -pan.dy, -pan.dx + size.width(), -pan.dy + size.height()};
  for (const auto& layer : layers_) {
    if (layer->kind() == BoardLayer::Kind::tiled) {
      static_cast<TiledLayer&>(*layer).releaseImages(view);
    }
  }
}

// --- Content ---------------------------------------------------------------------------------

bool BoardController::isEmpty() const {
  return std::all_of(layers_.begin(), layers_.end(),
                     [](const auto& layer) { return layer->isEmpty(); });
}

BoardController::Elements BoardController::savedElements() const {
  Elements saved;
  for (const auto& layer : layers_) {
    for (const auto& runtime : layer->elements()) {
      SketchElement element = runtime->element();
      if (element.closed() && !element.isEmpty()) saved.push_back(std::move(element));
    }
  }
  return saved;
}

void BoardController::clear() {
  ++contentGeneration_;
  dropLayers();
  setScroll(0);
  bumpAndNotify();
  reportChange();
}

void BoardController::dropLayers() {
  forgetPointer();
  // Thousands of runtimes and hundreds of tile images take longer than a frame to free: they go
  // on a worker. Nothing else refers to them, and a tile image is shared data Qt may free from
  // any thread.
  if (!layers_.empty()) {
    auto old = std::make_shared<BoardLayers>(std::move(layers_));
    layers_.clear();
    QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
  }
  restoring_ = false;
  erasedWhileRestoring_.clear();
  reportAfterRestore_ = false;
}

ElementRuntime* BoardController::topElement() const {
  const BoardLayer* top = topLayer();
  return top ? top->last() : nullptr;
}

std::int64_t BoardController::tileImageBytes() const {
  std::int64_t bytes = 0;
  for (const auto& layer : layers_) {
    if (layer->kind() == BoardLayer::Kind::tiled) {
      bytes += static_cast<const TiledLayer&>(*layer).imageBytes();
    }
  }
  return bytes;
}

bool BoardController::topIsOpenPicture() const {
  const ElementRuntime* top = topElement();
  return top && top->kind() == RuntimeKind::image && !top->closed();
}

void BoardController::ensureTopLayer(const ElementRuntime& runtime) {
  // While a restore runs, what the pupil draws starts layers of its own above the restored ones,
  // which the restore goes on adding below.
  const bool ownLayer = restoring_ && layers_.size() <= restoredLayers_;
  if (ownLayer && runtime.kind() == RuntimeKind::eraser) {
    layers_.push_back(newTiledLayer());
    return;
  }
  const BoardLayer* top = ownLayer ? nullptr : topLayer();
  switch (runtime.kind()) {
    case RuntimeKind::stroke:
    case RuntimeKind::line:
    case RuntimeKind::circle:
      if (!top || top->kind() != BoardLayer::Kind::tiled) {
        layers_.push_back(newTiledLayer());
      }
      break;
    case RuntimeKind::rectBoundsShape:
    case RuntimeKind::image:
      if (!top || top->kind() != BoardLayer::Kind::eraserImmune) {
        layers_.push_back(std::make_unique<EraserImmuneLayer>());
      }
      break;
    case RuntimeKind::eraser: break;
  }
}

std::unique_ptr<TiledLayer> BoardController::newTiledLayer() {
  auto layer = std::make_unique<TiledLayer>(ratio_);
  layer->growArea(tileArea_);
  layer->setTileRequester([this](TiledLayer& asking, std::vector<TileJob> jobs) {
    makeTiles(asking, std::move(jobs));
  });
  return layer;
}

void BoardController::makeTiles(TiledLayer& layer, std::vector<TileJob> jobs) {
  // Each tile is made on a drawing thread from values alone; it is taken on the UI thread if the
  // board is still there and its layer still on it (a layer's serial is never reused).
  const std::uint64_t serial = layer.serial();
  for (TileJob& job : jobs) {
    auto shared = std::make_shared<const TileJob>(std::move(job));
    drawing_.drawThenTake([shared] { return std::make_shared<LayerTile>(drawTileJob(*shared)); },
                          [this, serial, shared](const std::shared_ptr<LayerTile>& made) {
                            for (const auto& candidate : layers_) {
                              if (candidate->kind() != BoardLayer::Kind::tiled) continue;
                              auto& tiled = static_cast<TiledLayer&>(*candidate);
                              if (tiled.serial() != serial) continue;
                              tiled.acceptTile(*shared, std::move(*made));
                              bumpAndNotify();
                              return;
                            }
                          });
  }
}

bool BoardController::isMakingTiles() const {
  // The grids' images are kept for every board alike.
  return immuneTileCache().isMakingTiles() ||
         std::any_of(layers_.begin(), layers_.end(), [](const auto& layer) {
           return layer->kind() == BoardLayer::Kind::tiled &&
                  static_cast<const TiledLayer&>(*layer).hasTilesBeingMade();
         });
}

void BoardController::addRuntime(Runtime runtime) {
  ensureTopLayer(*runtime);
  if (BoardLayer* top = topLayer()) top->add(std::move(runtime));
}

void BoardController::applyEraser(const std::vector<EraserSegment>& segments, bool applyNow,
                                  std::size_t layerCount) {
  if (restoring_ && layerCount == SIZE_MAX) {
    erasedWhileRestoring_.insert(erasedWhileRestoring_.end(), segments.begin(), segments.end());
  }
  const std::size_t count = std::min(layerCount, layers_.size());
  for (std::size_t i = 0; i < count; ++i) {
    BoardLayer& layer = *layers_[i];
    if (layer.kind() == BoardLayer::Kind::tiled) {
      static_cast<TiledLayer&>(layer).applyEraser(segments, applyNow);
    }
  }
}

void BoardController::addRestored(Runtime runtime) {
  restoredLayers_ = std::min(restoredLayers_, layers_.size());
  BoardLayer* top = restoredLayers_ > 0 ? layers_[restoredLayers_ - 1].get() : nullptr;
  if (runtime->kind() == RuntimeKind::eraser) {
    const std::vector<EraserSegment> segments =
        static_cast<const EraserRuntime&>(*runtime).segments();
    if (top) top->add(std::move(runtime));
    // A saved eraser cuts only what was saved before it, never the pupil's new ink above. No
    // restored element is baked into these layers any more, so the erasing waits for their
    // next paint.
    applyEraser(segments, false, restoredLayers_);
    return;
  }
  const bool tiled = runtime->kind() == RuntimeKind::stroke ||
                     runtime->kind() == RuntimeKind::line || runtime->kind() == RuntimeKind::circle;
  const BoardLayer::Kind wanted = tiled ? BoardLayer::Kind::tiled : BoardLayer::Kind::eraserImmune;
  if (!top || top->kind() != wanted) {
    std::unique_ptr<BoardLayer> layer;
    if (tiled) {
      layer = newTiledLayer();
    } else {
      layer = std::make_unique<EraserImmuneLayer>();
    }
    top = layer.get();
    layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(restoredLayers_),
                   std::move(layer));
    ++restoredLayers_;
  }
  top->add(std::move(runtime));
}

void BoardController::finishTopElement() {
  BoardLayer* top = topLayer();
  if (!top) return;
  top->commit();
  if (top->isEmpty()) layers_.pop_back();
}

void BoardController::reportChange() {
  if (!enabled_ || !changeCallback_) return;
  if (restoring_) {
    reportAfterRestore_ = true;
    return;
  }
  changedSinceLastTurn_ = true;
  changeCallback_();
}

void BoardController::bumpAndNotify() {
  ++version_;
  notifyListeners();
}

void BoardController::forgetPointer() {
  trackedPointer_.reset();
  lastPoint_.reset();
}

// --- Restore -----------------------------------------------------------------------------------

QCoro::Task<void> BoardController::restore(Elements elements) {
  const std::uint64_t generation = ++contentGeneration_;
  dropLayers();
  scroll_ = 0;
  bumpAndNotify();
  return restoreFrom(std::move(elements), generation);
}

QCoro::Task<void> BoardController::restoreFrom(Elements elements, std::uint64_t generation) {
  if (elements.empty()) co_return;
  // A restore cut short by quitting still wakes once to see that its board has gone.
  const WorkInFlight::Token working;
  // Only read after an await that found the board alive.
  const auto current = [&] { return generation == contentGeneration_; };
  restoring_ = true;
  restoredLayers_ = 0;
  QElapsedTimer slice;
  slice.start();
  std::size_t next = 0;
  while (next < elements.size()) {
    const SketchElement& element = elements[next];
    // One element that cannot be shown costs only itself.
    if (!isUsable(element)) {
      ++next;
      continue;
    }
    BoardLayer* top = restoredLayers_ > 0 ? layers_[restoredLayers_ - 1].get() : nullptr;
    const bool topTiled = top && top->kind() == BoardLayer::Kind::tiled;
    if (isInk(element) || (element.as<EraserElement>() && topTiled)) {
      // A run of ink and erasers is made into runtimes on a worker; the UI thread adds them a
      // chunk at a time. Only tiles in view are drawn, when they are painted.
      Elements run;
      while (next < elements.size() &&
             (isInk(elements[next]) || elements[next].as<EraserElement>())) {
        run.push_back(std::move(elements[next]));
        ++next;
      }
      if (!topTiled) {
        layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(restoredLayers_),
                       newTiledLayer());
        top = layers_[restoredLayers_].get();
        ++restoredLayers_;
      }
      auto* target = static_cast<TiledLayer*>(top);
      // A named task: GCC 12 destroys the temporaries of a co_await full-expression twice.
      auto making = guard(QtConcurrent::run(
          [run = std::make_shared<const Elements>(std::move(run))] { return runtimesFor(*run); }));
      const auto made = co_await making;
      if (!made || !current()) co_return;
      std::vector<Runtime>& runtimes = **made;
      std::size_t added = 0;
      while (added < runtimes.size()) {
        const auto at = std::find_if(layers_.begin(), layers_.end(),
                                     [target](const auto& layer) { return layer.get() == target; });
        if (at == layers_.end()) break;
        const std::size_t end = std::min(runtimes.size(), added + kInstallChunk);
        std::vector<Runtime> chunk(std::make_move_iterator(runtimes.begin() + added),
                                   std::make_move_iterator(runtimes.begin() + end));
        added = end;
        // The run's erasers cut the restored layers below too.
        const auto below = static_cast<std::size_t>(at - layers_.begin());
        for (const auto& runtime : chunk) {
          if (runtime->kind() == RuntimeKind::eraser) {
            applyEraser(static_cast<const EraserRuntime&>(*runtime).segments(), false, below);
          }
        }
        target->addAll(std::move(chunk));
        // What the pupil erased while the restore ran cuts the restored ink too, as it will
        // when the board is next loaded.
        target->applyEraser(erasedWhileRestoring_, false);
        if (slice.elapsed() >= kRestoreSliceMs) {
          bumpAndNotify();
          auto yielding = guard(QCoro::sleepFor(std::chrono::milliseconds(0)));
          if (!co_await yielding || !current()) co_return;
          slice.restart();
        }
      }
      bumpAndNotify();
      slice.restart();
      continue;
    }
    ++next;
    Runtime runtime;
    if (const auto* picture = element.as<ImageElement>()) {
      // Decoded at the size it is shown at, in device pixels.
      const auto pixels = [this](double side) {
        return int(std::clamp(std::ceil(side * std::max(1.0, ratio_)), 1.0,
                              double(kMaxPictureDecodeSide)));
      };
      const QSize shown(pixels(picture->dstRect.width()), pixels(picture->dstRect.height()));
      auto loading = guard(store_.loadPicture(QString::fromStdString(picture->fileName),
                                              [shown](QSize) { return shown; }));
      auto loaded = co_await loading;
      if (!loaded || !current()) co_return;
      auto& decoded = *loaded;
      slice.restart();
      // A picture that cannot be read is left out of the board: an invisible frame would only
      // count as content and send the teacher a blank picture.
      if (decoded.isError() || decoded.value().image.isNull()) continue;
      ImageElement closed = *picture;
      closed.closed = true;
      auto restored = std::make_unique<ImageRuntime>(std::move(closed), decoded.value().image);
      restored->setOwnSize(decoded.value().ownSize);
      runtime = std::move(restored);
    } else {
      runtime = closedRuntimeFor(element);
    }
    if (!runtime || runtime->element().isEmpty()) continue;
    addRestored(std::move(runtime));
    if (slice.elapsed() >= kRestoreSliceMs) {
      bumpAndNotify();
      auto yielding = guard(QCoro::sleepFor(std::chrono::milliseconds(0)));
      if (!co_await yielding || !current()) co_return;
      slice.restart();
    }
  }
  restoring_ = false;
  erasedWhileRestoring_.clear();
  bumpAndNotify();
  if (reportAfterRestore_) {
    reportAfterRestore_ = false;
    reportChange();
  }
}

// --- Export ------------------------------------------------------------------------------------

std::optional<QImage> BoardController::renderPicture() const {
  if (!canvasSize_) return std::nullopt;
  const auto frame = exportFrame(layers_, boardSize());
  if (!frame) return std::nullopt;
  return renderExport(exportPlan(layers_, background_, boardSize(), picturePaths()), *frame);
}

QCoro::Task<std::optional<QByteArray>> BoardController::exportPng() {
  if (!canvasSize_) co_return std::nullopt;
  const auto frame = exportFrame(layers_, boardSize());
  if (!frame) co_return std::nullopt;
  // The board as it is now is copied; it is drawn and encoded on workers while the pupil goes on.
  // A named task: GCC 12 destroys the temporaries of a co_await full-expression twice.
  auto encoding =
      guard(QtConcurrent::run([plan = std::make_shared<const ExportPlan>(
                                   exportPlan(layers_, background_, boardSize(), picturePaths())),
                               frame = *frame] { return whiteboard::exportPng(*plan, frame); }));
  std::optional<QByteArray> png = co_await encoding;
  if (!png || png->isEmpty()) co_return std::nullopt;
  co_return png;
}

PicturePaths BoardController::picturePaths() const {
  return [&store = store_](const std::string& name) {
    const auto path = store.imagePath(QString::fromStdString(name));
    return path.isOk() ? path.value() : QString();
  };
}

// --- Pictures ----------------------------------------------------------------------------------

QCoro::Task<void> BoardController::sharpenPicture(std::int64_t id, QString name, QSize size) {
  auto loading = guard(store_.loadPicture(name, [size](QSize) { return size; }));
  const auto loaded = co_await loading;
  if (!loaded || loaded->isError()) co_return;
  const auto& decoded = *loaded;
  // The picture may have gone meanwhile, or been decoded larger by a later resize.
  for (const auto& layer : layers_) {
    for (const auto& runtime : layer->elements()) {
      if (runtime->id() != id || runtime->kind() != RuntimeKind::image) continue;
      auto& picture = static_cast<ImageRuntime&>(*runtime);
      const QImage& sharper = decoded.value().image;
      if (sharper.width() <= picture.image().width()) co_return;
      picture.setImage(sharper);
      picture.setOwnSize(decoded.value().ownSize);
      if (layer->kind() == BoardLayer::Kind::eraserImmune) {
        static_cast<EraserImmuneLayer&>(*layer).noteRedrawn();
      }
      bumpAndNotify();
      co_return;
    }
  }
}

QCoro::Task<VoidResult> BoardController::insertPicture(QString sourcePath) {
  if (topIsOpenPicture()) {
    finishTopElement();
    reportChange();
  }
  return placePicture(std::move(sourcePath));
}

QCoro::Task<VoidResult> BoardController::placePicture(QString sourcePath) {
  const auto gone = [] {
    return VoidResult::error(makeError("StateError", "The board was closed."));
  };
  // Once the board is gone nothing of it is touched; a copy left in the store then goes with the
  // clean-up of unused pictures.
  auto importing = guard(store_.importImage(sourcePath));
  const auto name = co_await importing;
  if (!name) co_return gone();
  if (name->isError()) co_return VoidResult::error(name->error());
  auto placing = guard(placeImported(name->value()));
  const auto placed = co_await placing;
  if (!placed) co_return gone();
  // A copy that is not on the board is removed at once rather than left for the next start.
  if (placed->isError()) {
    auto discarding = guard(store_.discardImage(name->value()));
    co_await discarding;
  }
  co_return *placed;
}

QCoro::Task<VoidResult> BoardController::placeImported(QString name) {
  // Decoded at the size it is placed at, in device pixels: a photo of any size costs only that.
  // At least a pixel a unit: the turn's picture draws it at up to that.
  const double ratio = std::max(1.0, ratio_);
  auto loading = guard(store_.loadPicture(name, [ratio](QSize own) {
    const double shownWidth = std::min<double>(own.width(), kMaxPictureWidth) * ratio;
    const double width = std::ceil(std::min<double>(own.width(), shownWidth));
    return QSize(int(width), int(std::ceil(own.height() * width / own.width())));
  }));
  const auto loaded = co_await loading;
  if (!loaded) co_return VoidResult::error(makeError("StateError", "The board was closed."));
  const auto& image = *loaded;
  if (image.isError()) co_return VoidResult::error(image.error());
  if (!canvasSize_) {
    co_return VoidResult::error(makeError("StateError", "The board has no size yet."));
  }
  const double w = image.value().ownSize.width();
  const double h = image.value().ownSize.height();
  if (w <= 0 || h <= 0) co_return VoidResult::error(makeError("FormatException", "Empty picture."));
  const double width = std::min(w, kMaxPictureWidth);
  const double top = kPictureInset + scroll_ * canvasSize_->height() * (kBoardHeights - 1);
  const Rect dstRect{kPictureInset, top, kPictureInset + width, top + h * width / w};
  // At most kMaxPictureWidth wide, its proportions kept however small or thin it is.
  auto created = ImageRuntime::create(dstRect, name.toStdString(), image.value().image);
  if (created.isError()) co_return VoidResult::error(created.error());
  std::unique_ptr<ImageRuntime> picture = std::move(created).value();
  picture->setOwnSize(image.value().ownSize);
  // The pupil may have drawn meanwhile: whatever is still open is finished under the picture.
  if (openTopElement(layers_)) {
    forgetPointer();
    finishTopElement();
    reportChange();
  }
  ensureTopLayer(*picture);
  if (!topLayer() || topLayer()->kind() != BoardLayer::Kind::eraserImmune) {
    co_return VoidResult::error(makeError(
        "StateError", "Top layer is not a EraserImmuneLayer when adding an ImageRuntime."));
  }
  topLayer()->add(std::move(picture));
  bumpAndNotify();
  co_return VoidResult::ok();
}

}  // namespace solvane::whiteboard
