#include "app/whiteboard/freehand_outline.h"
#include "tests/whiteboard/freehand_golden.h"

#include "tests/whiteboard/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

TEST(FreehandOutline, MatchesTheGoldenOutline) {
  const auto outline = freehandOutline(cornerStroke(), FreehandOptions(true, true, 3));
  ASSERT_EQ(outline.size(), golden::kCornerStrokeOutline.size());
  for (std::size_t i = 0; i < outline.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(outline[i].x, golden::kCornerStrokeOutline[i][0], 1e-9);
    EXPECT_NEAR(outline[i].y, golden::kCornerStrokeOutline[i][1], 1e-9);
  }
}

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
