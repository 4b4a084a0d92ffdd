#include "app/whiteboard/freehand_outline.h"

#include "tests/whiteboard/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace solvane::whiteboard {
namespace {

std::vector<PointVector> cornerStroke() {
  std::vector<PointVector> points;
  for (int i = 0; i < 15; ++i) points.push_back({100.0 + 3 * i, 200.0 + 0.5 * (i % 3), 1.0});
  for (int i = 1; i <= 15; ++i) points.push_back({142.0, 201.0 + 3 * i, 1.0});
  return points;
}

std::vector<PointVector> straightStroke(int count, double step, std::optional<double> pressure) {
  std::vector<PointVector> points;
  for (int i = 0; i < count; ++i) points.push_back({10.0 + step * i, 20.0, pressure});
  return points;
}

double distance(const PointVector& a, const PointVector& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// The half-width of the pen: size × (0.5 − (0.5 − pressure) × thinning), with thinning 0.2, so
// between 0.4 and 0.6 of the size.
constexpr double kNarrowest = 0.4;
constexpr double kWidest = 0.6;

TEST(FreehandOutline, ACornerStrokeHasAClosedOutlineWithRoundCapsWithinThePen) {
  const FreehandOptions options(true, true, 3);
  const std::vector<PointVector> points = cornerStroke();
  const auto outline = freehandOutline(points, options);
  ASSERT_GE(outline.size(), 4u + 28u + 13u);
  for (const PointVector& p : outline) {
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.x << ", " << p.y;
  }

  // The start cap is a half-turn about the first point that ends where the left side began,
  // which closes the polygon.
  const PointVector& first = points.front();
  const double startRadius = distance(outline.back(), first);
  EXPECT_GE(startRadius, 3 * kNarrowest - 1e-9);
  EXPECT_LE(startRadius, 3 * kWidest + 1e-9);
  for (std::size_t i = outline.size() - 13; i < outline.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(distance(outline[i], first), startRadius, 1e-9);
  }
  EXPECT_NEAR(outline.back().x, outline.front().x, 1e-9);
  EXPECT_NEAR(outline.back().y, outline.front().y, 1e-9);

  // The end cap: a run of points on one circle about the last point, of the pen's half-width.
  const PointVector& last = points.back();
  std::size_t longestRun = 0;
  std::size_t run = 0;
  double runRadius = -1;
  for (const PointVector& p : outline) {
    const double r = distance(p, last);
    const bool onPen = r >= 3 * kNarrowest - 1e-9 && r <= 3 * kWidest + 1e-9;
    run = onPen && std::fabs(r - runRadius) < 1e-9 ? run + 1 : (onPen ? 1 : 0);
    runRadius = r;
    longestRun = std::max(longestRun, run);
  }
  EXPECT_GE(longestRun, 28u);

  // No point of the outline is further from the stroke than the widest pen.
  const auto samples = freehand::sampleStroke(points, options);
  for (const PointVector& p : outline) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const StrokeSample& sample : samples)
      nearest = std::min(nearest, distance(p, sample.point));
    EXPECT_LE(nearest, 3 * kWidest + 1e-9) << p.x << ", " << p.y;
  }
}

// Without simulated pressure, the sides of a straight stroke run at the pen's half-width for the
// stroke's pressure; both caps stay within it.
struct HalfWidthRow {
  const char* name;
  double pressure;
  double halfWidth;  // for size 2
};

void PrintTo(const HalfWidthRow& row, std::ostream* out) { *out << row.name; }

class FreehandHalfWidth : public ::testing::TestWithParam<HalfWidthRow> {};

TEST_P(FreehandHalfWidth, FollowsThePressureAlongAStraightStretch) {
  const auto& row = GetParam();
  const std::vector<PointVector> points = straightStroke(30, 3, row.pressure);
  const auto outline = freehandOutline(points, FreehandOptions(false, false, 2));
  ASSERT_FALSE(outline.empty());
  int above = 0;
  int below = 0;
  for (const PointVector& p : outline) {
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_LE(std::fabs(p.y - 20), row.halfWidth + 1e-9) << p.x << ", " << p.y;
    if (p.x < 20 || p.x > 80) continue;  // well away from both ends
    EXPECT_NEAR(std::fabs(p.y - 20), row.halfWidth, 1e-9) << p.x << ", " << p.y;
    (p.y > 20 ? above : below) += 1;
  }
  EXPECT_GT(above, 5);
  EXPECT_GT(below, 5);
  // The start cap is round: the points before the first one lie on the pen's circle about it.
  int capPoints = 0;
  for (const PointVector& p : outline) {
    if (p.x >= points.front().x) continue;
    ++capPoints;
    EXPECT_NEAR(distance(p, points.front()), row.halfWidth, 1e-9);
  }
  EXPECT_GE(capPoints, 5);
}

INSTANTIATE_TEST_SUITE_P(Table, FreehandHalfWidth,
                         ::testing::Values(HalfWidthRow{"noPressure", 0.0, 0.8},
                                           HalfWidthRow{"quarter", 0.25, 0.9},
                                           HalfWidthRow{"half", 0.5, 1.0},
                                           HalfWidthRow{"threeQuarters", 0.75, 1.1},
                                           HalfWidthRow{"full", 1.0, 1.2}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FreehandOutline, EmptyInputsGiveNoPolygon) {
  EXPECT_TRUE(freehandOutline({}, FreehandOptions(false, true, 3)).empty());
  EXPECT_TRUE(freehandOutline(straightStroke(5, 3, 0.5), FreehandOptions(false, true, 0)).empty());
}

TEST(FreehandOutline, ATapSamplesTwoPointsAndHasBothCaps) {
  const std::vector<PointVector> tap = {{100, 100, 1.0}};
  const FreehandOptions open(false, true, 3);

  const auto openSamples = freehand::sampleStroke(tap, open);
  ASSERT_EQ(openSamples.size(), 2u);
  EXPECT_EQ(openSamples[0].point, (PointVector{100, 100, 1.0}));
  EXPECT_NEAR(openSamples[1].point.x, 100.575, 1e-12);
  EXPECT_NEAR(openSamples[1].point.y, 100.575, 1e-12);

  const auto closedSamples = freehand::sampleStroke(tap, open.withComplete());
  ASSERT_EQ(closedSamples.size(), 2u);
  EXPECT_EQ(closedSamples[1].point, (PointVector{101, 101, 1.0}));

  // Two points per side, the end cap (29) and the start cap (13); complete trims the first.
  EXPECT_EQ(freehandOutline(tap, open).size(), 2u + 2u + 29u + 13u);
  EXPECT_EQ(freehandOutline(tap, open.withComplete()).size(), 1u + 1u + 29u + 13u);
}

TEST(FreehandOutline, SpecialPointCounts) {
  const FreehandOptions options(true, false, 2);
  // Two distinct points become five before sampling: a 4-long line gives samples at 1, 2, 3, 4
  // after the first (the streamline pulls them towards the previous sample).
  const auto two = freehand::sampleStroke({{0, 0, 0.5}, {40, 0, 0.5}}, options);
  EXPECT_EQ(two.size(), 5u);
  EXPECT_EQ(two.back().point, (PointVector{40, 0, 0.5}));
  // Two equal points become the point and its (1, 1) neighbour.
  const auto same = freehand::sampleStroke({{5, 5, 0.5}, {5, 5, 0.5}}, options);
  ASSERT_EQ(same.size(), 2u);
  EXPECT_EQ(same[1].point, (PointVector{6, 6, 0.5}));
  // Points without pressure are sampled at 0.5.
  const auto noPressure = freehand::sampleStroke({{5, 5, std::nullopt}}, options);
  EXPECT_EQ(noPressure[0].point.pressure, 0.5);
}

TEST(FreehandOutline, SkipsPointsUntilTheStrokeIsLongEnough) {
  // Steps of 0.2 with size 3: the summed distance reaches 3 only after many points.
  const auto samples =
      freehand::sampleStroke(straightStroke(40, 0.2, 0.5), FreehandOptions(false, false, 3));
  ASSERT_GE(samples.size(), 2u);
  EXPECT_GE(samples[1].runningLength, 3.0);
  // The last input point always counts.
  const auto lastOnly =
      freehand::sampleStroke(straightStroke(4, 0.2, 0.5), FreehandOptions(true, false, 3));
  EXPECT_EQ(lastOnly.back().point, (PointVector{10.6, 20, 0.5}));
}

TEST(FreehandOutline, RadiusFollowsPressureWithoutSimulation) {
  for (double pressure : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(pressure);
    const double radius = freehand::radiusFor(2, pressure);
    EXPECT_DOUBLE_EQ(radius, 2 * (0.5 - (0.5 - pressure) * 0.2));
    const auto outline =
        freehandOutline(straightStroke(30, 3, pressure), FreehandOptions(false, false, 2));
    ASSERT_FALSE(outline.empty());
    double maxOffset = 0;
    for (const PointVector& p : outline) maxOffset = std::max(maxOffset, std::fabs(p.y - 20));
    EXPECT_NEAR(maxOffset, radius, 1e-9);
  }
}

TEST(FreehandOutline, FastMovementThinsASimulatedStroke) {
  const FreehandOptions options(false, true, 3);
  const auto slow = freehandOutline(straightStroke(60, 0.5, 1.0), options);
  const auto fast = freehandOutline(straightStroke(60, 6, 1.0), options);
  auto halfWidth = [](const std::vector<PointVector>& outline) {
    double h = 0;
    for (const PointVector& p : outline) h = std::max(h, std::fabs(p.y - 20));
    return h;
  };
  EXPECT_GT(halfWidth(slow), halfWidth(fast));
  EXPECT_GE(halfWidth(fast), 3 * 0.4 - 1e-9);
}

TEST(FreehandOutline, SharpTurnsGetCornerArcs) {
  const FreehandOptions options(true, false, 2);
  const auto straight = freehandOutline(straightStroke(20, 3, 0.5), options);
  std::vector<PointVector> reversal = straightStroke(10, 3, 0.5);
  for (int i = 1; i <= 10; ++i) reversal.push_back({37.0 - 3 * i, 20.0, 0.5});
  const auto turned = freehandOutline(reversal, options);
  // Each side of a corner gets 14 arc points plus a closing one.
  EXPECT_GE(turned.size(), straight.size() + 2 * 14);
}

TEST(FreehandOptions, JsonAndEquality) {
  EXPECT_EQ(FreehandOptions(true, true, 3).toJsonText(), R"({"s":3.0,"t":0.2})");
  EXPECT_EQ(FreehandOptions(false, false, 16).toJsonText(), R"({"t":0.2,"sp":false,"f":false})");
  const FreehandOptions open(false, true, 3);
  EXPECT_EQ(open.withComplete(), FreehandOptions(true, true, 3));
  EXPECT_NE(open, open.withComplete());
  EXPECT_EQ(open.start(), FreehandTaperOptions::defaultStart());
  EXPECT_FALSE(open.start().taper);
  EXPECT_TRUE(open.end().cap);
}

}  // namespace
}  // namespace solvane::whiteboard
