/*
 * Checks the value types a whiteboard drawing is made of: points with an optional pressure, and
 * elements that each hold one of several shapes. Point equality and arithmetic come first, then
 * equality, hashing, text, bounds and emptiness of whole elements, and last the numeric codes of
 * the fill styles. Where a test has many cases, a table pairs each input with a result worked out
 * by hand, and the row's name goes into the trace of a failure. The tests share no state, so they
 * can run in any order.
 */
#include "app/whiteboard/sketch_element.h"
#include "app/whiteboard/board_types.h"

#include "tests/whiteboard/printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace solvane::whiteboard {
namespace {

TEST(PointVector, EqualityDependsOnTheOtherSide) {
  const PointVector a{1, 2, 0.5};
  EXPECT_EQ(a, (PointVector{1, 2, 0.5}));
  EXPECT_NE(a, (PointVector{1, 2, 0.6}));
  EXPECT_NE(a, (PointVector{1, 2, std::nullopt}));
  // Against an Offset only the coordinates count: the pressure of 0.5 does not stop the two from
  // being equal.
  EXPECT_TRUE(a == (Offset{1, 2}));
  EXPECT_FALSE(a == (Offset{1, 3}));
  EXPECT_EQ(-a, (PointVector{-1, -2, 0.5}));
  EXPECT_EQ(a.toString(), "PointVector(1.0, 2.0, 0.5)");
  EXPECT_EQ((PointVector{3, 4.25, std::nullopt}).toString(), "PointVector(3.0, 4.25, null)");
}

TEST(PointVector, ArithmeticCarriesPressureByItsRules) {
  const PointVector withP{1, 1, 0.2};
  const PointVector noP{2, 3, std::nullopt};
  struct Row {
    const char* name;
    PointVector result;
    PointVector expected;
  };
  // Which pressure survives depends on the operation. A sum prefers the left one, so 0.2 + 0.9
  // keeps 0.2, while a difference prefers the right one and gives 0.9; each falls back to the
  // other side if its own is missing. addScaled drops it: (1,1) + 2 * (2,3) is (5,7) without
  // pressure. lerp mixes two pressures, but with one missing it takes the other whole, so null and
  // 1.0 at 0.5 give 1.0, not 0.5.
  const Row rows[] = {
      {"sum keeps the left pressure", withP + PointVector{1, 1, 0.9}, {2, 2, 0.2}},
      {"sum takes the right pressure when the left has none", noP + withP, {3, 4, 0.2}},
      {"difference takes the right pressure", withP - PointVector{1, 1, 0.9}, {0, 0, 0.9}},
      {"difference keeps the left when the right has none", withP - noP, {-1, -2, 0.2}},
      {"difference with an offset keeps the left", withP - Offset{1, 1}, {0, 0, 0.2}},
      {"perpendicular has no pressure", perpendicular(withP), {1, -1, std::nullopt}},
      {"unit of zero is zero", unit({0, 0, 0.3}), {0, 0, std::nullopt}},
      {"unit", unit({3, 4, 0.3}), {0.6, 0.8, std::nullopt}},
      {"addScaled", addScaled(withP, noP, 2), {5, 7, std::nullopt}},
      {"lerp mixes pressures", lerp({0, 0, 0.0}, {10, 0, 1.0}, 0.25), {2.5, 0, 0.25}},
      {"lerp fills a missing pressure", lerp({0, 0, std::nullopt}, {10, 0, 1.0}, 0.5), {5, 0, 1.0}},
      {"lerp keeps equal coordinates",
       lerp({0.1, 7, std::nullopt}, {0.1, 9, std::nullopt}, 0.3),
       {0.1, 7.6000000000000005, std::nullopt}},
      {"lerp from a non-finite point takes the other",
       lerp({std::numeric_limits<double>::quiet_NaN(), 0, std::nullopt}, {4, 5, std::nullopt}, 0.5),
       {4, 5, std::nullopt}},
      {"withPressure", withPressure(noP, 0.7), {2, 3, 0.7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(row.result.x, row.expected.x, 1e-12);
    EXPECT_NEAR(row.result.y, row.expected.y, 1e-12);
    // Presence is compared on its own, because the numeric check below runs only when both sides
    // have a pressure and would pass over a missing one.
    EXPECT_EQ(row.result.pressure.has_value(), row.expected.pressure.has_value());
    if (row.result.pressure && row.expected.pressure) {
      EXPECT_NEAR(*row.result.pressure, *row.expected.pressure, 1e-12);
    }
  }
  // A quarter turn about (1,1) takes the arm (1,0) to (0,1), so the point lands on (1,2). The
  // pressure comes from the turned point; the centre has none.
  const PointVector turned = rotatedAbout({2, 1, 0.4}, {1, 1, std::nullopt}, M_PI / 2);
  EXPECT_NEAR(turned.x, 1, 1e-12);
  EXPECT_NEAR(turned.y, 2, 1e-12);
  EXPECT_EQ(turned.pressure, 0.4);
  EXPECT_EQ(dot({1, 2, std::nullopt}, {3, 4, std::nullopt}), 11);
}

TEST(SketchElement, EqualityAndHashCoverEveryField) {
  const StrokeElement stroke{true, true, {{1, 2, 0.5}, {3, 4, 0.5}}};
  StrokeElement otherPressure = stroke;
  otherPressure.points = {{1, 2, 0.5}, {3, 4, 0.6}};
  EXPECT_NE(SketchElement(stroke), SketchElement(otherPressure));

  // Built from its own list of points, so equality has to rest on the contents and not on shared
  // storage.
  const SketchElement copy = SketchElement(StrokeElement{true, true, {{1, 2, 0.5}, {3, 4, 0.5}}});
  EXPECT_EQ(SketchElement(stroke), copy);
  EXPECT_EQ(SketchElement(stroke).hash(), copy.hash());

  // Same fields, different variants.
  EXPECT_NE(SketchElement(LineElement{true, false, 2, {0, 0}, {1, 1}}),
            SketchElement(CircleElement{true, 2, {0, 0}, {1, 1}}));
  // -0.0 equals 0.0 and must hash the same.
  const SketchElement zero = LineElement{true, false, 2, {0.0, 0}, {1, 1}};
  // The two zeros compare equal but differ in their sign bit, so a hash taken from the raw bits
  // would give equal elements different hashes and break lookups in hashed containers.
  const SketchElement negativeZero = LineElement{true, false, 2, {-0.0, 0}, {1, 1}};
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(zero.hash(), negativeZero.hash());
  EXPECT_EQ(SketchElement(ImageElement{}).runtimeType(), "image");
}

TEST(SketchElement, TextForms) {
  EXPECT_EQ(SketchElement(StrokeElement{false, true, {{1, 2, std::nullopt}}}).toString(),
            "SketchElement.stroke(closed: false, simulatePressure: true, points: "
            "[PointVector(1.0, 2.0, null)])");
  EXPECT_EQ(SketchElement(RectBoundsShapeElement{true, FillStyle::hanziGrid, {0, 0}, {64, 64}})
                .toString(),
            "SketchElement.rectBoundsShape(closed: true, fillStyle: FillStyle.hanziGrid, leftTop: "
            "Offset(0.0, 0.0), rightBottom: Offset(64.0, 64.0))");
  EXPECT_EQ(toString(BoardTool::dashedLine), "BoardTool.dashedLine");
  EXPECT_EQ(toString(ImageControlType::leftResize), "ImageControlType.leftResize");
  const BoardFeatures features{true};
  EXPECT_EQ(features.toString(), "BoardFeatures(imageSupported: true)");
  EXPECT_EQ(features.toJsonText(), R"({"imageSupported":true})");
  // A default-made value has image support off.
  EXPECT_EQ(BoardFeatures{}, BoardFeatures{false});
  EXPECT_NE(features.hash(), BoardFeatures{}.hash());
}

TEST(SketchElement, Bounds) {
  struct Row {
    const char* name;
    SketchElement element;
    Rect expected;
  };
  // The margins follow from the shapes. The circle's radius is the distance from (0,0) to (3,4),
  // which is 5, plus half its width of 2, so it reaches 6 each way. The eraser of size 30 adds 15
  // on every side. A stroke or eraser without points gives the zero rectangle with no margin
  // added, and the grid's swapped corners are put in order first.
  const Row rows[] = {
      {"one-point stroke grows by 10",
       StrokeElement{true, true, {{100, 100, 1.0}}},
       {90, 90, 110, 110}},
      {"stroke without points", StrokeElement{true, true, {}}, {0, 0, 0, 0}},
      {"eraser grows by half its size",
       EraserElement{true, 30, {{0, 0}, {100, 50}}},
       {-15, -15, 115, 65}},
      {"eraser without points", EraserElement{true, 30, {}}, {0, 0, 0, 0}},
      {"circle", CircleElement{true, 2, {0, 0}, {3, 4}}, {-6, -6, 6, 6}},
      {"line grows by half its width",
       LineElement{true, false, 4, {10, 0}, {0, 10}},
       {-2, -2, 12, 12}},
      {"grid normalised",
       RectBoundsShapeElement{true, FillStyle::fourlines, {50, 80}, {10, 20}},
       {10, 20, 50, 80}},
      {"image", ImageElement{true, {1, 2, 3, 4}, "a.png"}, {1, 2, 3, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sketchElementBounds(row.element), row.expected);
  }
}

TEST(SketchElement, Emptiness) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    SketchElement element;
    bool empty;
  };
  // A single point already makes a stroke worth keeping, while a picture with no width is empty
  // even though it is 40 high. The NaN line must count as not empty: a test for length equal to
  // zero gives that, but one written as "not greater than zero" would turn it into an empty line.
  const Row rows[] = {
      {"grid with coinciding corners",
       RectBoundsShapeElement{true, FillStyle::hanziGrid, {5, 5}, {5, 5}}, true},
      {"grid", RectBoundsShapeElement{true, FillStyle::hanziGrid, {5, 5}, {69, 69}}, false},
      {"zero-length line", LineElement{true, false, 2, {1, 1}, {1, 1}}, true},
      {"line", LineElement{true, false, 2, {1, 1}, {1, 2}}, false},
      {"line of NaN length", LineElement{true, false, 2, {nan, 1}, {1, 2}}, false},
      {"zero-radius circle", CircleElement{true, 2, {1, 1}, {1, 1}}, true},
      {"zero-width picture", ImageElement{true, {10, 10, 10, 50}, "a.png"}, true},
      {"picture", ImageElement{true, {10, 10, 11, 50}, "a.png"}, false},
      {"stroke without points", StrokeElement{true, false, {}}, true},
      {"stroke with one point", StrokeElement{true, false, {{1, 1, std::nullopt}}}, false},
      {"eraser without points", EraserElement{true, 30, {}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.element.isEmpty(), row.empty);
  }
}

TEST(FillStyleCodes, RoundTripAndUnknownCodes) {
  for (FillStyle style : {FillStyle::hanziGrid, FillStyle::fourlines}) {
    // An unknown code would come back as nullopt, which never equals a style, so this also shows
    // that both codes are recognised.
    EXPECT_EQ(fillStyleFromCode(fillStyleCode(style)), style);
  }
  EXPECT_NE(fillStyleCode(FillStyle::hanziGrid), fillStyleCode(FillStyle::fourlines));
  EXPECT_EQ(fillStyleFromCode(7), std::nullopt);
}

}  // namespace
}  // namespace solvane::whiteboard
