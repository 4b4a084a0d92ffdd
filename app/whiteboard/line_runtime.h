#pragma once

#include "app/whiteboard/element_runtime.h"

#include <QPainterPath>
#include <QPen>

#include <memory>

class QPainter;

namespace solvane::whiteboard {

// A straight line, solid or dashed; the element follows the pointer on every move. A dashed
// line is built of up to hundreds of thousands of dashes, so its path is made when asked for,
// and painting makes only the dashes that meet the painted area.
class LineRuntime final : public ElementRuntime {
 public:
  static constexpr double kDashLength = 5;
  // A dashed line at least this wide is painted as a solid band: its round caps cover the gaps.
  static constexpr double kSolidDashWidth = 20 * kDashLength;

  static std::unique_ptr<LineRuntime> create(bool dashed, const Offset& p);
  explicit LineRuntime(LineElement element);

  RuntimeKind kind() const override { return RuntimeKind::line; }
  SketchElement element() const override { return element_; }
  const LineElement& line() const { return element_; }
  Result<bool> overlaps(const Rect& rect) const override;
  void finish() override;

  void moveEnd(const Offset& p);
  // The whole line: one segment, or its dashes drawn and its gaps moved over.
  QPainterPath path() const;
  void paint(QPainter& painter, const QPen& pen) const;

 private:
  // The dashes among steps [first, end) of the line's steps.
  QPainterPath dashes(long long steps, long long first, long long end) const;

  LineElement element_;
};

// Whether the segment from `start` to `end` passes through `rect` grown by 1 on every side.
bool segmentOverlaps(const Offset& start, const Offset& end, const Rect& rect);

// The number of equal steps of a dashed line of this length with dashes of about `dash`:
// always odd, so that the line starts and ends with a dash.
long long dashSteps(double length, double dash);

}  // namespace solvane::whiteboard
