/*
 * Keeps a ruled or celled grid spanned by two corners and draws the part of it in view. While the
 * grid is open, moveCorner changes only rect_ and the counts that setRect derives from it; finish
 * then writes corners snapped to whole rows or cells into element_ and closes it. Painting works
 * from rect_ and the counts, asks repeatsMeeting which repeats meet the painted area, and draws
 * only those rows, borders and cells.
 */
#include "app/whiteboard/rect_bounds_shape_runtime.h"

#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/line_runtime.h"

#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <vector>

namespace solvane::whiteboard {

namespace {

constexpr double kRowPitch = RectBoundsShapeRuntime::kRowHeight + RectBoundsShapeRuntime::kRowGap;
constexpr double kGridDash = 4;
// A dash shorter than this many device pixels is not drawn as dashes.
constexpr double kMinDashPixels = 1;
const QColor kGridColor(0xE7, 0x45, 0x3C);
const QColor kOpenShade(0, 0, 0, 6);

long long truncatedDivision(double value, double divisor) {
  return static_cast<long long>(std::trunc(value / divisor));
}

// A dashed grid line: n + 1 points taken pairwise, starting and ending with a dash.
void addDashedLine(std::vector<QLineF>& lines, const Offset& p, const Offset& q) {
  // The odd step count makes the even steps dashes: with n = 5 they run 0–1, 2–3 and 4–5.
  const long long n = dashSteps((q - p).distance(), kGridDash);
  const Offset s = (q - p) / static_cast<double>(n);
  for (long long k = 0; k + 1 <= n; k += 2) {
    const Offset a = p + s * static_cast<double>(k);
    // The last dash ends on q itself, not on a sum that rounding may have moved.
    const Offset b = k + 1 == n ? q : p + s * static_cast<double>(k + 1);
    lines.emplace_back(a.toQPointF(), b.toQPointF());
  }
}

// The indices j in [0, count) of the repeats at origin + pitch × j, each `extent` long, that
// meet the span from `from` to `to`.
struct IndexRange {
  long long first = 0;
  long long end = 0;
};

// Cells of 64 from origin 0 against a span from 130 to 200 give first = floor(66 / 64) = 1 and end
// = floor(200 / 64) + 1 = 4. Cell 1 ends at 128, before the span: rounding down can admit one
// repeat too many at the start, but misses none.
IndexRange repeatsMeeting(double origin, double pitch, double extent, long long count, double from,
                          double to) {
  const double first = std::floor((from - origin - extent) / pitch);
  const double last = std::floor((to - origin) / pitch);
  IndexRange range;
  // Clamped while still a double, so that a far-off span cannot overflow the conversion; a span
  // wholly outside leaves first equal to end.
  range.first = static_cast<long long>(std::clamp(first, 0.0, static_cast<double>(count)));
  range.end = static_cast<long long>(std::clamp(last + 1, 0.0, static_cast<double>(count)));
  return range;
}

}  // namespace

// Both corners start at p, so the grid has no extent until moveCorner is called.
std::unique_ptr<RectBoundsShapeRuntime> RectBoundsShapeRuntime::create(FillStyle style,
                                                                       const Offset& p) {
  RectBoundsShapeElement element;
  element.fillStyle = style;
  element.leftTop = p;
  element.rightBottom = p;
  return std::make_unique<RectBoundsShapeRuntime>(element);
}

// Deriving rect_ and the counts here lets an element that arrives with its corners set be painted
// at once.
RectBoundsShapeRuntime::RectBoundsShapeRuntime(RectBoundsShapeElement element) : element_(element) {
  setRect(Rect::spanning(element_.leftTop, element_.rightBottom));
}

// rect_ and the three counts must change together, because painting combines them without checking
// one against the other.
void RectBoundsShapeRuntime::setRect(const Rect& rect) {
  rect_ = rect;
  // n rows have only n - 1 gaps between them and take n × pitch - gap; adding one gap to the
  // height makes the division come out at n.
  rowCount_ = truncatedDivision(rect.height() + kRowGap, kRowPitch);
  // A rectangle 200 wide and 150 high holds 3 columns and 2 rows of 64; the rest is left over.
  cellRows_ = truncatedDivision(rect.height(), kCellSize);
  cellColumns_ = truncatedDivision(rect.width(), kCellSize);
}

// Follows element_, which receives the dragged size only in finish().
Rect RectBoundsShapeRuntime::bounds() const {
  return Rect::spanning(element_.leftTop, element_.rightBottom).inflated(1);
}

Result<bool> RectBoundsShapeRuntime::overlaps(const Rect& rect) const {
  // This margin comes on top of the one bounds() has already added.
  return Result<bool>::ok(bounds().inflated(1).overlaps(rect));
}

void RectBoundsShapeRuntime::moveCorner(const Offset& p) {
  if (element_.closed) return;
  // A grid never grows beyond the longest side the reader takes back.
  const Offset& origin = element_.leftTop;
  // Clamping on both sides of the origin lets the corner be dragged in any direction, and
  // Rect::spanning puts the edges in order.
  const Offset corner{std::clamp(p.dx, origin.dx - kMaxGridSide, origin.dx + kMaxGridSide),
                      std::clamp(p.dy, origin.dy - kMaxGridSide, origin.dy + kMaxGridSide)};
  setRect(Rect::spanning(origin, corner));
}

// A second call changes nothing, since the grid is closed by then.
void RectBoundsShapeRuntime::finish() {
  if (element_.closed) return;
  RectBoundsShapeElement closed = element_;
  closed.closed = true;
  // Lines keep the full width and lose only the height below the last whole row; the final gap is
  // taken off because no row follows it.
  if (element_.fillStyle == FillStyle::fourlines && rowCount_ > 0) {
    closed.leftTop = {rect_.left, rect_.top};
    closed.rightBottom = {rect_.right,
                          rect_.top + static_cast<double>(rowCount_) * kRowPitch - kRowGap};
  } else if (element_.fillStyle == FillStyle::hanziGrid && cellRows_ * cellColumns_ > 0) {
    // Cells are cut in both directions: a drag of 200 by 150 closes as 192 by 128.
    closed.leftTop = {rect_.left, rect_.top};
    closed.rightBottom = {rect_.left + static_cast<double>(cellColumns_) * kCellSize,
                          rect_.top + static_cast<double>(cellRows_) * kCellSize};
  }
  // If not even one row or cell fits, the corners already in element_ are kept and the grid is
  // still closed.
  element_ = closed;
}

void RectBoundsShapeRuntime::paint(QPainter& painter) const {
  if (!element_.closed) painter.fillRect(rect_.toQRectF(), kOpenShade);
  // Only rows and cells that meet the painted area are drawn (the widest pen reaches 1 beyond
  // a line), so a large grid costs what is visible of it.
  const Rect area = paintedArea(painter).inflated(2);
  if (element_.fillStyle == FillStyle::fourlines) {
    paintFourlines(painter, area);
  } else {
    paintHanziGrid(painter, area);
  }
}

void RectBoundsShapeRuntime::paintFourlines(QPainter& painter, const Rect& area) const {
  // Only the sideways test is needed here; repeatsMeeting leaves out the rows above and below the
  // area.
  if (rowCount_ <= 0 || area.right < rect_.left || area.left > rect_.right) return;
  QPen thin(kGridColor, 1, Qt::SolidLine, Qt::FlatCap);
  QPen thick(kGridColor, 2, Qt::SolidLine, Qt::FlatCap);
  const double offsets[4] = {0, kRowHeight / 3, kRowHeight * 2 / 3, kRowHeight};
  const IndexRange rows =
      repeatsMeeting(rect_.top, kRowPitch, kRowHeight, rowCount_, area.top, area.bottom);
  for (long long j = rows.first; j < rows.end; ++j) {
    const double y0 = rect_.top + kRowPitch * static_cast<double>(j);
    for (int line = 0; line < 4; ++line) {
      // The third line, two thirds of the way down the row, is the thick one.
      painter.setPen(line == 2 ? thick : thin);
      const double y = y0 + offsets[line];
      painter.drawLine(QPointF(rect_.left, y), QPointF(rect_.right, y));
    }
  }
}

void RectBoundsShapeRuntime::paintHanziGrid(QPainter& painter, const Rect& area) const {
  // The product is zero as soon as either count is, and then there is no whole cell to draw.
  if (cellRows_ * cellColumns_ <= 0) return;
  const double right = rect_.left + kCellSize * static_cast<double>(cellColumns_);
  const double bottom = rect_.top + kCellSize * static_cast<double>(cellRows_);
  // The border pen is 2 wide and so reaches 1 outside the grid.
  if (!area.overlaps(Rect{rect_.left, rect_.top, right, bottom}.inflated(1))) return;
  // Border j lies at origin + 64 j, for j = 0 … count; cell j spans [origin + 64 j, + 64).
  const IndexRange rows =
      repeatsMeeting(rect_.top, kCellSize, 0, cellRows_ + 1, area.top, area.bottom);
  const IndexRange columns =
      repeatsMeeting(rect_.left, kCellSize, 0, cellColumns_ + 1, area.left, area.right);
  painter.setPen(QPen(kGridColor, 2, Qt::SolidLine, Qt::RoundCap));
  for (long long j = rows.first; j < rows.end; ++j) {
    const double y = rect_.top + kCellSize * static_cast<double>(j);
    painter.drawLine(QPointF(rect_.left, y), QPointF(right, y));
  }
  for (long long j = columns.first; j < columns.end; ++j) {
    const double x = rect_.left + kCellSize * static_cast<double>(j);
    painter.drawLine(QPointF(x, rect_.top), QPointF(x, bottom));
  }
  painter.setPen(QPen(kGridColor, 1, Qt::SolidLine, Qt::RoundCap));
  const double half = kCellSize / 2;
  // A cell fills its whole pitch, so its extent is kCellSize; there are no gaps as between ruled
  // rows.
  const IndexRange cellRows =
      repeatsMeeting(rect_.top, kCellSize, kCellSize, cellRows_, area.top, area.bottom);
  const IndexRange cellColumns =
      repeatsMeeting(rect_.left, kCellSize, kCellSize, cellColumns_, area.left, area.right);
  // An area that ends just left of or above the grid can touch the border pen yet meet no cell.
  if (cellRows.first >= cellRows.end || cellColumns.first >= cellColumns.end) return;
  // Drawn small (a picture of a whole board), a dash is less than a pixel: the dashed middle
  // lines are drawn as faint solid lines across the cells in view, one per row and column.
  const double scale = std::sqrt(std::fabs(painter.combinedTransform().determinant()));
  if (kGridDash * scale < kMinDashPixels) {
    QColor faint = kGridColor;
    // Dashes ink about half of a line, so half opacity gives a similar tone.
    faint.setAlphaF(0.5);
    painter.setPen(QPen(faint, 1, Qt::SolidLine, Qt::FlatCap));
    const double inViewLeft = rect_.left + kCellSize * static_cast<double>(cellColumns.first);
    // end is one past the last cell in view, which makes this that cell's right edge.
    const double inViewRight = rect_.left + kCellSize * static_cast<double>(cellColumns.end);
    const double inViewTop = rect_.top + kCellSize * static_cast<double>(cellRows.first);
    const double inViewBottom = rect_.top + kCellSize * static_cast<double>(cellRows.end);
    for (long long r = cellRows.first; r < cellRows.end; ++r) {
      const double y = rect_.top + kCellSize * static_cast<double>(r) + half;
      painter.drawLine(QPointF(inViewLeft, y), QPointF(inViewRight, y));
    }
    for (long long c = cellColumns.first; c < cellColumns.end; ++c) {
      const double x = rect_.left + kCellSize * static_cast<double>(c) + half;
      painter.drawLine(QPointF(x, inViewTop), QPointF(x, inViewBottom));
    }
    return;
  }
  // Every dash in view goes to the paint engine in one call.
  std::vector<QLineF> dashes;
  for (long long r = cellRows.first; r < cellRows.end; ++r) {
    const double top = rect_.top + kCellSize * static_cast<double>(r);
    for (long long c = cellColumns.first; c < cellColumns.end; ++c) {
      const double left = rect_.left + kCellSize * static_cast<double>(c);
      // Each cell gets its own two lines, so the dashes start afresh at its borders and fall in
      // the same places whichever part is painted.
      addDashedLine(dashes, {left, top + half}, {left + kCellSize, top + half});
      addDashedLine(dashes, {left + half, top}, {left + half, top + kCellSize});
    }
  }
  painter.drawLines(dashes.data(), static_cast<int>(dashes.size()));
}

}  // namespace solvane::whiteboard
