/*
 * Holds window geometry to worked numbers, with plain rectangles in place of real screens. A table
 * drives placeInside, which moves and shrinks a frame into the usable area, and two further tests
 * check centring and the smallest size allowed. The first two functions share one minimum;
 * minimumInside gets its own, with the margins of the window's frame.
 */
#include "host/window_placement.h"

#include <gtest/gtest.h>

namespace solvane::host {
namespace {

const QRect kScreen(0, 0, 1920, 1200);
const QRect kScaledScreen(0, 0, 960, 600);  // 1920 x 1200 at a scale of 2
const QSize kMinimum(600, 400);

struct Placement {
  const char* name;
  QRect frame;
  QRect available;
  QRect expected;
};

class PlaceInsideTest : public ::testing::TestWithParam<Placement> {};

TEST_P(PlaceInsideTest, LandsInsideTheUsableArea) {
  const Placement& p = GetParam();
  EXPECT_EQ(placeInside(p.frame, p.available, kMinimum), p.expected);
}

// A frame that fits moves only as far as it must: 1280 wide at x 1500 goes to 1920 - 1280 = 640.
// An area of 500 x 300 is below the minimum, so the frame becomes 600 x 400 from the area's top
// left corner and overflows right and bottom.
INSTANTIATE_TEST_SUITE_P(
    Frames, PlaceInsideTest,
    ::testing::Values(
        Placement{"FitsAndStays", QRect(100, 80, 1280, 860), kScreen, QRect(100, 80, 1280, 860)},
        Placement{"OffTheRightAndBottom", QRect(1500, 1000, 1280, 860), kScreen,
                  QRect(640, 340, 1280, 860)},
        Placement{"AboveTheTop", QRect(100, -300, 1280, 860), kScreen, QRect(100, 0, 1280, 860)},
        Placement{"OnAScreenThatHasGone", QRect(4000, 200, 1280, 860), kScreen,
                  QRect(640, 200, 1280, 860)},
        Placement{"LargerThanTheScreen", QRect(-50, -40, 2400, 1500), kScreen, kScreen},
        Placement{"ScaledScreenShrinksToIt", QRect(100, 100, 1280, 860), kScaledScreen,
                  kScaledScreen},
        Placement{"BelowTheMinimumKeepsTheTitleBarOnScreen", QRect(-200, -200, 700, 500),
                  QRect(0, 30, 500, 300), QRect(0, 30, 600, 400)},
        Placement{"APanelOnTheLeft", QRect(0, 0, 1280, 860), QRect(64, 0, 1856, 1200),
                  QRect(64, 0, 1280, 860)}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CentredInsideTest, CentresWhatFitsAndFillsWhatDoesNot) {
  // The free space is halved on each side: (1920 - 1280) / 2 = 320 and (1200 - 860) / 2 = 170.
  EXPECT_EQ(centredInside(QSize(1280, 860), kScreen, kMinimum), QRect(320, 170, 1280, 860));
  EXPECT_EQ(centredInside(QSize(1280, 860), kScaledScreen, kMinimum), kScaledScreen);
  EXPECT_EQ(centredInside(QSize(1280, 860), QRect(0, 0, 1280, 500), kMinimum),
            QRect(0, 0, 1280, 500));
}

TEST(MinimumInsideTest, KeepsTheMinimumWhereItFitsAndTheScreenWhereItDoesNot) {
  const QSize minimum(1200, 800);
  const QMargins titleBar(1, 30, 1, 1);
  struct Case {
    const char* name;
    QRect available;
    QSize expected;
  };
  // The margins come off the area first: 740 - 30 - 1 = 709 high, while 1366 - 2 = 1364 still
  // holds the full width of 1200.
  for (const Case& c : {
           Case{"a desktop screen", kScreen, minimum},
           Case{"a small laptop screen under a panel", QRect(0, 28, 1366, 740), QSize(1200, 709)},
           Case{"a doubled scale", kScaledScreen, QSize(958, 569)},
           Case{"no screen known", QRect(), minimum},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(minimumInside(minimum, c.available, titleBar), c.expected);
  }
}

}  // namespace
}  // namespace solvane::host
