#pragma once

#include "app/whiteboard/element_runtime.h"

#include <QPainterPath>

#include <memory>
#include <optional>
#include <vector>

namespace solvane::whiteboard {

// One piece of an eraser path: a capsule of the eraser's width from `from` to `to`.
class EraserSegment {
 public:
  EraserSegment(const Offset& from, const Offset& to, double width);

  const Offset& from() const { return from_; }
  const Offset& to() const { return to_; }
  double width() const { return width_; }
  const Rect& bounds() const { return bounds_; }
  // Non-zero filling: the two circles and the quadrilateral unite.
  const QPainterPath& path() const { return path_; }
  bool overlaps(const Rect& rect) const { return bounds_.overlaps(rect); }
  // Whether the capsule holds the whole rectangle with a unit to spare for the antialiasing:
  // erasing with it clears every pixel there, whatever else erases there.
  bool covers(const Rect& rect) const;

 private:
  Offset from_;
  Offset to_;
  double width_;
  Rect bounds_;
  QPainterPath path_;
};

// An eraser path. While open the element keeps only its first point; the segments hold the
// live path.
class EraserRuntime final : public ElementRuntime {
 public:
  static std::unique_ptr<EraserRuntime> create(const Offset& p);
  explicit EraserRuntime(EraserElement element);

  RuntimeKind kind() const override { return RuntimeKind::eraser; }
  SketchElement element() const override { return element_; }
  const EraserElement& eraser() const { return element_; }
  Result<bool> overlaps(const Rect& rect) const override;
  void finish() override;

  // Appends and answers the segment from the last segment's end to p; none when closed or
  // without segments.
  std::optional<EraserSegment> addPoint(const Offset& p);
  const std::vector<EraserSegment>& segments() const { return segments_; }

 private:
  EraserElement element_;
  std::vector<EraserSegment> segments_;
};

}  // namespace solvane::whiteboard
