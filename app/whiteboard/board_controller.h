#pragma once

#include "app/whiteboard/board_export.h"
#include "app/whiteboard/board_painter.h"
#include "app/whiteboard/drawing_threads.h"
#include "app/whiteboard/whiteboard_controller.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace solvane::whiteboard {

class WhiteboardStore;

// The board: its layers, the pupil's input turned into elements, and what is painted. See
// WhiteboardController for the contract; this adds what the canvas, the export and the tests
// read. The store must outlive the controller.
class BoardController final : public WhiteboardController {
 public:
  // Pictures are placed at most this wide, 100 units from the view's left and top.
  static constexpr double kMaxPictureWidth = 680;
  static constexpr double kPictureInset = 100;
  // The board is this many canvas heights tall.
  static constexpr double kBoardHeights = 8;

  explicit BoardController(WhiteboardStore& store);
  ~BoardController() override;

  void setEnabled(bool enabled) override;
  bool isEnabled() const override { return enabled_; }
  void setTool(BoardTool tool) override;
  BoardTool tool() const override { return tool_; }
  BoardTool previousTool() const override { return previousTool_; }
  void setFeatures(BoardFeatures features) override;
  BoardFeatures features() const override { return features_; }
  void setBackgroundColor(QColor color) override;
  QColor backgroundColor() const override { return background_; }
  void setPressureEnabled(bool enabled) override { pressureEnabled_ = enabled; }
  bool pressureEnabled() const override { return pressureEnabled_; }

  void setScroll(double scroll) override;
  double scroll() const override { return scroll_; }
  void setCanvasSize(QSizeF size) override;
  std::optional<QSizeF> canvasSize() const override { return canvasSize_; }
  void setDevicePixelRatio(double ratio) override;
  double devicePixelRatio() const { return ratio_; }

  void onPointerDown(const BoardPointerEvent& event) override;
  void onPointerMove(const BoardPointerEvent& event) override;
  void onPointerUp(const BoardPointerEvent& event) override;
  void paint(QPainter& painter, QSizeF size) override;

  void setChangeCallback(ChangeCallback callback) override {
    changeCallback_ = std::move(callback);
  }
  bool changedSinceLastTurn() const override { return changedSinceLastTurn_; }
  void setChangedSinceLastTurn(bool changed) override { changedSinceLastTurn_ = changed; }
  bool isEmpty() const override;
  Elements savedElements() const override;
  void clear() override;
  QCoro::Task<void> restore(Elements elements) override;
  QCoro::Task<std::optional<QByteArray>> exportPng() override;
  QCoro::Task<VoidResult> insertPicture(QString sourcePath) override;

  // --- For the canvas, the export and tests -------------------------------------------------
  const BoardLayers& layers() const { return layers_; }
  // Raised on every change of content or input step.
  std::uint64_t version() const { return version_; }
  // The view's offset over the board: (0, -scroll x canvas height x 7); zero without a size.
  Offset panOffset() const;
  QSizeF boardSize() const;
  // The element being drawn, or the last of the top layer.
  ElementRuntime* topElement() const;
  // Whether a restore is still adding elements; what the pupil draws meanwhile stays above them.
  bool isRestoring() const { return restoring_; }
  // The board's picture as exportPng draws it, drawn before answering; none as for exportPng.
  std::optional<QImage> renderPicture() const;
  // The part of the board the tiled layers cover; it follows the canvas.
  const Rect& tileArea() const { return tileArea_; }
  // Bytes held by all tile images.
  std::int64_t tileImageBytes() const;
  // Whether tiles asked for by a paint are still being made; each one made notifies.
  bool isMakingTiles() const;

 private:
  using Runtime = std::unique_ptr<ElementRuntime>;

  BoardLayer* topLayer() const { return layers_.empty() ? nullptr : layers_.back().get(); }
  void ensureTopLayer(const ElementRuntime& runtime);
  void addRuntime(Runtime runtime);
  std::unique_ptr<TiledLayer> newTiledLayer();
  void makeTiles(TiledLayer& layer, std::vector<TileJob> jobs);
  // Erases the tiled layers among the first `layerCount`.
  void applyEraser(const std::vector<EraserSegment>& segments, bool applyNow,
                   std::size_t layerCount = SIZE_MAX);
  // Adds a restored element on top of the restored layers, below what the pupil drew meanwhile.
  void addRestored(Runtime runtime);
  void finishTopElement();
  void reportChange();
  void bumpAndNotify();
  void forgetPointer();
  // The board point under a canvas position; none when it is not a usable number.
  std::optional<Offset> boardPoint(const QPointF& position) const;
  bool topIsOpenPicture() const;
  void dropLayers();
  QCoro::Task<void> restoreFrom(Elements elements, std::uint64_t generation);
  QCoro::Task<VoidResult> placePicture(QString sourcePath);
  QCoro::Task<VoidResult> placeImported(QString name);
  // Decodes the picture again at `size` and shows it, if it is still on the board and the new
  // decode is larger than the one it shows.
  QCoro::Task<void> sharpenPicture(std::int64_t id, QString name, QSize size);
  PicturePaths picturePaths() const;

  WhiteboardStore& store_;
  BoardLayers layers_;
  // What the tiled layers cover: the board of the largest canvas seen (see tileAreaFor).
  Rect tileArea_ = kTileArea;
  double ratio_ = 1.0;
  std::optional<std::int64_t> trackedPointer_;
  std::optional<Offset> lastPoint_;
  ChangeCallback changeCallback_;
  BoardFeatures features_;
  bool enabled_ = false;
  BoardTool tool_ = BoardTool::freehand;
  BoardTool previousTool_ = BoardTool::freehand;
  QColor background_{250, 249, 222};
  bool pressureEnabled_ = true;
  std::optional<QSizeF> canvasSize_;
  double scroll_ = 0;
  std::uint64_t version_ = 0;
  bool changedSinceLastTurn_ = false;
  // Raised by every restore and clear: a restore that finds it changed stops adding.
  std::uint64_t contentGeneration_ = 0;
  bool restoring_ = false;
  // While restoring: how many layers from the bottom hold restored elements.
  std::size_t restoredLayers_ = 0;
  // What the pupil erased while a restore ran: it cuts the restored ink added after it too.
  std::vector<EraserSegment> erasedWhileRestoring_;
  // A change reported while a restore ran; reported when it ends, so the save holds everything.
  bool reportAfterRestore_ = false;
  // Last, so that it goes first: nothing made on the drawing threads is taken once it has.
  DrawingJobs drawing_;
};

}  // namespace solvane::whiteboard
