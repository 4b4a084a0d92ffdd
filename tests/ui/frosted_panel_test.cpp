/*
 * Checks a panel that blurs what lies behind it, first the blur function on a plain image and then
 * the panel in a window. The fixture puts a backdrop with a sharp black and white edge at x = 400
 * on a stage, and addPanel places a panel across that edge. Tests then read pixels from a
 * screenshot, or the panel's blur counter, to see what was drawn and when the blur was computed
 * again.
 */
#include "app/ui/frosted_panel.h"
#include "app/ui/gaussian_blur.h"
#include "tests/support/split_backdrop.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_fixture.h"

#include <QPainter>

namespace solvane::app {
namespace {

using solvane::testing::SplitBackdrop;

TEST(GaussianBlurTest, SpreadsAnEdgeSymmetricallyAndKeepsFlatAreasAndSize) {
  QImage edge(60, 10, QImage::Format_ARGB32_Premultiplied);
  edge.fill(Qt::black);
  for (int y = 0; y < edge.height(); ++y) {
    for (int x = 30; x < edge.width(); ++x) edge.setPixel(x, y, qRgb(255, 255, 255));
  }
  const QImage blurred = gaussianBlur(edge, 5.0);
  ASSERT_EQ(blurred.size(), edge.size());
  // Columns 0 and 59 lie about 30 pixels from the edge, beyond the reach of this blur. The white
  // end staying at 255 also shows that the area outside the image is not blended in as black.
  EXPECT_EQ(qRed(blurred.pixel(0, 5)), 0) << "far from the edge nothing changes";
  EXPECT_EQ(qRed(blurred.pixel(59, 5)), 255);
  const int justLeft = qRed(blurred.pixel(29, 5));
  const int justRight = qRed(blurred.pixel(30, 5));
  EXPECT_GT(justLeft, 60);
  EXPECT_LT(justRight, 195);
  // Columns 29 and 30 mirror each other across the edge, so what one gains the other loses; 117
  // and 138 would add up to 255. The tolerance of 2 allows for rounding.
  EXPECT_NEAR(justLeft + justRight, 255, 2) << "a Gaussian edge is symmetric";
}

// Backdrop and panel are siblings on stage_, and the panel is added later, so it is stacked above
// the backdrop. The tests use the same coordinates for the stage and for the screenshot, which
// requires the stage to fill the window from its top left corner.
class FrostedPanelTest : public testing::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    stage_ = new QWidget(window_.get());
    layout_->addWidget(stage_);
    backdrop_ = new SplitBackdrop;
    backdrop_->setParent(stage_);
    backdrop_->setGeometry(0, 0, 800, 600);
  }

  // With this size and position the panel covers x 350 to 449 and y 100 to 299. Samples at y = 200
  // are therefore inside it and samples at y = 50 are above it.
  FrostedPanel* addPanel(QColor color) {
    FrostedPanelStyle style;
    style.padding = QMargins(4, 4, 4, 4);
    style.borderRadius = 12;
    style.width = 100;
    style.height = 200;
    style.color = color;
    auto* panel = new FrostedPanel(style, new QWidget, stage_);
    panel->move(350, 100);  // straddles the edge at x = 400
    panel->show();
    return panel;
  }

  // RGB32 pixels read back with full alpha, so they can be compared directly with qRgb values.
  QImage shot() { return window_->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  QWidget* stage_ = nullptr;
  SplitBackdrop* backdrop_ = nullptr;
};

TEST_F(FrostedPanelTest, BlursWhatLiesBehindItAndLeavesTheCornersOutsideTheRadius) {
  addPanel(Qt::transparent);
  showWindow();
  const QImage image = shot();
  // Beside the edge inside the panel the backdrop is grey; outside the panel it stays sharp.
  EXPECT_GT(qRed(image.pixel(398, 200)), 40);
  EXPECT_LT(qRed(image.pixel(401, 200)), 215);
  EXPECT_EQ(qRed(image.pixel(398, 50)), 0);
  EXPECT_EQ(qRed(image.pixel(401, 50)), 255);
  // Far from the edge inside the panel the colour is the backdrop's own.
  EXPECT_LT(qRed(image.pixel(358, 200)), 10);
  // The rounded corner leaves the backdrop untouched.
  EXPECT_EQ(image.pixel(350, 100), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(449, 100), qRgb(255, 255, 255));
}

TEST_F(FrostedPanelTest, DrawsItsColourOverTheBlur) {
  addPanel(QColor(255, 0, 0, 180));
  showWindow();
  // At x = 360 the backdrop is black and the edge 40 pixels away. Red with alpha 180 over black
  // gives about 180 red and no green, within both limits.
  const QRgb pixel = shot().pixel(360, 200);
  EXPECT_GT(qRed(pixel), 150);
  EXPECT_LT(qGreen(pixel), 30);
}

TEST_F(FrostedPanelTest, BlursAgainOnlyWhenTheBackdropChanges) {
  FrostedPanel* panel = addPanel(Qt::transparent);
  showWindow();
  // The first blur happens when the panel paints, so the count is taken only after that.
  ASSERT_TRUE(solvane::testing::waitUntil([&] { return panel->blurCount() > 0; }));
  const int settled = panel->blurCount();

  panel->repaint();
  EXPECT_EQ(panel->blurCount(), settled) << "an unchanged backdrop reuses the blur";

  backdrop_->swapped = true;
  // repaint paints at once, so the backdrop has its new look before the panel paints. Although
  // both are repainted, exactly one more blur is expected.
  backdrop_->repaint();
  panel->repaint();
  EXPECT_EQ(panel->blurCount(), settled + 1);
  EXPECT_GT(qRed(shot().pixel(358, 200)), 245) << "the new backdrop shows through";
}

}  // namespace
}  // namespace solvane::app
