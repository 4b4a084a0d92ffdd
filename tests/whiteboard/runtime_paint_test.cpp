#include "app/whiteboard/circle_runtime.h"
#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/line_runtime.h"
#include "app/whiteboard/paint_runtime.h"
#include "app/whiteboard/rect_bounds_shape_runtime.h"
#include "app/whiteboard/stroke_runtime.h"

#include <QImage>
#include <QPainter>
#include <QPicture>

#include "tests/whiteboard/printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace solvane::whiteboard {
namespace {

QImage render(int width, int height, const std::function<void(QPainter&)>& draw) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  draw(painter);
  painter.end();
  return image;
}

bool isInk(QRgb pixel) { return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40; }

TEST(RuntimePainting, AFilledStrokeHasNoHoles) {
  // A scribble doubling back on itself: its outline overlaps itself at the turns and in the
  // end cap, which even-odd filling would punch out.
  std::vector<PointVector> points;
  for (int i = 0; i <= 40; ++i) points.push_back({20.0 + 4 * i, 50.0, 1.0});
  for (int i = 1; i <= 40; ++i) points.push_back({180.0 - 4 * i, 51.0, 1.0});
  auto stroke = StrokeRuntime::create({points[0]}, false);
  stroke->addPoints(std::vector<PointVector>(points.begin() + 1, points.end()));
  stroke->finish();
  const QImage image = render(200, 100, [&](QPainter& p) { paintRuntime(p, *stroke); });
  for (int x = 30; x <= 170; x += 5) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(isInk(image.pixel(x, 50)));
  }
  EXPECT_FALSE(isInk(image.pixel(100, 60)));
}

TEST(RuntimePainting, TheEraserCapsuleCoversItsWholeArea) {
  const EraserSegment segment({50, 50}, {150, 120}, 30);
  QImage image = render(200, 200, [&](QPainter& p) { p.fillRect(0, 0, 200, 200, Qt::black); });
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(segment.path(), Qt::black);
  }
  int leftover = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      // Pixel centres at least one unit inside the capsule must all be cleared.
      const QPointF c(x + 0.5, y + 0.5);
      const QPointF a(50, 50);
      const QPointF b(150, 120);
      const QPointF ab = b - a;
      const double t =
          std::clamp(QPointF::dotProduct(c - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
      const QPointF nearest = a + ab * t;
      const double distance = std::hypot(c.x() - nearest.x(), c.y() - nearest.y());
      if (distance < 14 && qAlpha(image.pixel(x, y)) != 0) ++leftover;
    }
  }
  EXPECT_EQ(leftover, 0);
  EXPECT_EQ(qAlpha(image.pixel(10, 190)), 255);
}

TEST(RuntimePainting, TheRingHasAHole) {
  const CircleRuntime circle(CircleElement{true, 6, {50, 50}, {80, 50}});
  const QImage image = render(100, 100, [&](QPainter& p) { paintRuntime(p, circle); });
  EXPECT_TRUE(isInk(image.pixel(80, 50)));
  EXPECT_TRUE(isInk(image.pixel(50, 20)));
  EXPECT_FALSE(isInk(image.pixel(50, 50)));
  EXPECT_FALSE(isInk(image.pixel(95, 50)));
}

TEST(RuntimePainting, ACircleSmallerThanItsWidthIsAFullDisc) {
  const CircleRuntime dot(CircleElement{true, 20, {50, 50}, {53, 50}});
  const QImage image = render(100, 100, [&](QPainter& p) { paintRuntime(p, dot); });
  EXPECT_TRUE(isInk(image.pixel(50, 50)));
}

TEST(RuntimePainting, LinesAndEmptyElements) {
  const LineRuntime line(LineElement{true, false, 4, {10, 50}, {90, 50}});
  const LineRuntime empty(LineElement{true, false, 4, {10, 50}, {10, 50}});
  const QImage image = render(100, 100, [&](QPainter& p) {
    paintRuntime(p, line);
    paintRuntime(p, empty);
  });
  EXPECT_TRUE(isInk(image.pixel(50, 50)));
  EXPECT_FALSE(isInk(image.pixel(50, 55)));
  EXPECT_FALSE(isInk(image.pixel(5, 50)));
}

TEST(RuntimePainting, AnOpenPictureShowsItsFrameAndHandles) {
  QImage picture(10, 10, QImage::Format_ARGB32_Premultiplied);
  picture.fill(QColor(0, 0, 255));
  auto image = ImageRuntime::create({20, 20, 180, 120}, "a.png", picture).value();
  const QImage open = render(200, 140, [&](QPainter& p) { paintRuntime(p, *image); });
  EXPECT_EQ(open.pixelColor(100, 70), QColor(0, 0, 255));
  EXPECT_EQ(open.pixelColor(60, 20).red(), 255);  // frame
  EXPECT_EQ(open.pixelColor(60, 20).green(), 0);
  EXPECT_EQ(open.pixelColor(100, 20), QColor(Qt::white));  // top handle's inside
  EXPECT_EQ(open.pixelColor(180, 70), QColor(Qt::white));  // right handle's inside

  image->finish();
  const QImage closed = render(200, 140, [&](QPainter& p) { paintRuntime(p, *image); });
  EXPECT_EQ(closed.pixelColor(100, 20), QColor(0, 0, 255));
  EXPECT_EQ(closed.pixelColor(10, 10), QColor(Qt::white));
}

TEST(RuntimePainting, GridsDrawInTheirColour) {
  const RectBoundsShapeRuntime grid(
      RectBoundsShapeElement{true, FillStyle::hanziGrid, {10, 10}, {138, 74}});
  const QImage image = render(150, 90, [&](QPainter& p) { paintRuntime(p, grid); });
  const QColor border = image.pixelColor(50, 10);
  EXPECT_GT(border.red(), 200);
  EXPECT_LT(border.green(), 120);
  EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));
  EXPECT_NE(image.pixelColor(42, 12), QColor(Qt::white));  // first dash of the centre line
  EXPECT_EQ(image.pixelColor(42, 15), QColor(Qt::white));  // the gap after it

  const RectBoundsShapeRuntime lines(
      RectBoundsShapeElement{true, FillStyle::fourlines, {0, 0}, {100, 64}});
  const QImage rows = render(100, 80, [&](QPainter& p) { paintRuntime(p, lines); });
  EXPECT_NE(rows.pixelColor(50, 42), QColor(Qt::white));  // the thick third line
  EXPECT_EQ(rows.pixelColor(50, 30), QColor(Qt::white));
}

// The bytes a runtime records into a picture through a 256 × 256 clip at (x, y): recording
// keeps every drawing call, so the size tells how much was drawn.
qsizetype recordedBytes(const ElementRuntime& runtime, double x, double y) {
  QPicture picture;
  QPainter painter(&picture);
  painter.setClipRect(QRectF(x, y, 256, 256));
  paintRuntime(painter, runtime);
  painter.end();
  return picture.size();
}

TEST(RuntimePainting, LargeGridsAndDashedLinesDrawOnlyWhatMeetsThePaintedArea) {
  // A full-size grid has about 24,000 cells and a line across the coordinate range 400,000
  // dashes; drawn whole they took minutes to record or stroke. A tile of them draws about as
  // much as a grid or line that fits the tile.
  const double side = kMaxGridSide;
  const RectBoundsShapeRuntime small(
      RectBoundsShapeElement{true, FillStyle::hanziGrid, {0, 0}, {256, 256}});
  const RectBoundsShapeRuntime cells(RectBoundsShapeElement{
      true, FillStyle::hanziGrid, {-side / 2, -side / 2}, {side / 2, side / 2}});
  const RectBoundsShapeRuntime rows(RectBoundsShapeElement{
      true, FillStyle::fourlines, {-side / 2, -side / 2}, {side / 2, side / 2}});
  const LineRuntime shortLine(LineElement{true, true, 2, {0, 100}, {256, 100}});
  const LineRuntime dashes(
      LineElement{true, true, 2, {-kMaxCoordinate, 100}, {kMaxCoordinate, 100}});
  const qsizetype tileOfGrid = recordedBytes(small, 0, 0);
  const qsizetype tileOfLine = recordedBytes(shortLine, 0, 0);
  for (const Offset& tile : {Offset{0, 0}, Offset{-5000, 4700}, Offset{-200, -100}}) {
    SCOPED_TRACE(tile.toString());
    EXPECT_LE(recordedBytes(cells, tile.dx, tile.dy), 4 * tileOfGrid);
    EXPECT_LE(recordedBytes(rows, tile.dx, tile.dy), 4 * tileOfGrid);
    EXPECT_LE(recordedBytes(dashes, tile.dx, tile.dy), 4 * tileOfLine);
  }
  // Beside them, nothing is drawn at all.
  EXPECT_EQ(recordedBytes(cells, 6000, 0), recordedBytes(EraserRuntime(EraserElement{}), 0, 0));
}

TEST(RuntimePainting, CulledGridsAndDashesLookTheSameAsWhole) {
  const RectBoundsShapeRuntime grid(
      RectBoundsShapeElement{true, FillStyle::hanziGrid, {-6400, -6400}, {6400, 6400}});
  const LineRuntime line(LineElement{true, true, 3, {-1000, 37}, {1000, 61}});
  const auto draw = [&](QPainter& p) {
    p.translate(-20, -20);
    paintRuntime(p, grid);
    paintRuntime(p, line);
  };
  // The same on a small device, through a clip, and cut from a larger device.
  const QImage bare = render(150, 150, draw);
  const QImage clipped = render(150, 150, [&](QPainter& p) {
    p.setClipRect(QRectF(0, 0, 150, 150));
    draw(p);
  });
  EXPECT_EQ(bare, clipped);
  EXPECT_EQ(bare, render(400, 300, draw).copy(0, 0, 150, 150));
  int inked = 0;
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 150; ++x) inked += bare.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
  }
  EXPECT_GT(inked, 1000);
  // A border line at board x = 0, y = 0 falls at (20, 20) on the image.
  EXPECT_GT(bare.pixelColor(20, 100).red(), 200);
  EXPECT_GT(bare.pixelColor(100, 20).red(), 200);
}

TEST(RuntimePainting, AnErasersPaintDrawsNothing) {
  const auto eraser = EraserRuntime::create({50, 50});
  const QImage image = render(100, 100, [&](QPainter& p) { paintRuntime(p, *eraser); });
  EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::white));
}

}  // namespace
}  // namespace solvane::whiteboard
