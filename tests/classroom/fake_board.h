#pragma once

#include "app/whiteboard/whiteboard_controller.h"

#include <QBuffer>
#include <QImage>

#include <optional>
#include <vector>

namespace solvane::app::testing {

using whiteboard::SketchElement;

// A board without a canvas: elements are "drawn" by the test, and every report the real board
// would make (a finished element, switching input off with an element open, a clear) reaches
// the change callback the same way.
class FakeBoard final : public whiteboard::WhiteboardController {
 public:
  // A finished line; distinct `n` give distinct elements.
  static SketchElement line(double n) {
    whiteboard::LineElement element;
    element.closed = true;
    element.start = {n, n};
    element.end = {n + 10, n + 20};
    return element;
  }

  // The pupil finishes an element (only while input is on).
  bool draw(SketchElement element) {
    if (!enabled_) return false;
    elements_.push_back(std::move(element));
    report();
    return true;
  }
  // The pupil is in the middle of an element; switching input off finishes it.
  void beginElement(SketchElement element) { open_ = std::move(element); }

  const Elements& elements() const { return elements_; }
  int restores = 0;
  int clears = 0;
  int exports = 0;
  std::vector<bool> enabledHistory;
  // Where the canvas reported each pointer going down.
  std::vector<QPointF> pointerDowns;

  void setEnabled(bool enabled) override {
    enabledHistory.push_back(enabled);
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled && open_) {
      elements_.push_back(*std::exchange(open_, std::nullopt));
      report();
    }
  }
  bool isEnabled() const override { return enabled_; }
  void setTool(whiteboard::BoardTool tool) override { tool_ = tool; }
  whiteboard::BoardTool tool() const override { return tool_; }
  whiteboard::BoardTool previousTool() const override { return tool_; }
  void setFeatures(whiteboard::BoardFeatures features) override { features_ = features; }
  whiteboard::BoardFeatures features() const override { return features_; }
  void setBackgroundColor(QColor color) override { background_ = color; }
  QColor backgroundColor() const override { return background_; }
  void setPressureEnabled(bool enabled) override { pressure_ = enabled; }
  bool pressureEnabled() const override { return pressure_; }
  void setScroll(double) override {}
  double scroll() const override { return 0; }
  void setCanvasSize(QSizeF) override {}
  std::optional<QSizeF> canvasSize() const override { return QSizeF(800, 600); }
  void setDevicePixelRatio(double) override {}
  void onPointerDown(const whiteboard::BoardPointerEvent& event) override {
    pointerDowns.push_back(event.position);
  }
  void onPointerMove(const whiteboard::BoardPointerEvent&) override {}
  void onPointerUp(const whiteboard::BoardPointerEvent&) override {}
  void paint(QPainter&, QSizeF) override {}
  void setChangeCallback(ChangeCallback callback) override { callback_ = std::move(callback); }
  bool changedSinceLastTurn() const override { return changed_; }
  void setChangedSinceLastTurn(bool changed) override { changed_ = changed; }
  bool isEmpty() const override { return elements_.empty(); }
  Elements savedElements() const override { return elements_; }
  void clear() override {
    ++clears;
    elements_.clear();
    report();
  }
  QCoro::Task<void> restore(Elements elements) override {
    ++restores;
    elements_ = std::move(elements);
    co_return;
  }
  QCoro::Task<std::optional<QByteArray>> exportPng() override {
    ++exports;
    if (elements_.empty()) co_return std::nullopt;
    QImage image(40 + static_cast<int>(elements_.size()), 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    co_return png;
  }
  QCoro::Task<VoidResult> insertPicture(QString) override {
    co_return VoidResult::error(makeError("Unsupported", "no pictures on the fake board"));
  }

 private:
  void report() {
    changed_ = true;
    if (callback_) callback_();
  }

  bool enabled_ = false;
  whiteboard::BoardTool tool_ = whiteboard::BoardTool::freehand;
  whiteboard::BoardFeatures features_;
  QColor background_{250, 249, 222};
  bool pressure_ = false;
  ChangeCallback callback_;
  bool changed_ = false;
  Elements elements_;
  std::optional<SketchElement> open_;
};

}  // namespace solvane::app::testing
