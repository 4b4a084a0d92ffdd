// The board on canvases of every size, and pictures of every proportion: the turn's picture holds
// the whole board, ink lands where it is drawn, pictures are placed at their own proportions and
// drawn sharp however they are enlarged.
#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/board_export.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/png_writer.h"
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/snapshot_files.h"
#include "app/whiteboard/stroke_runtime.h"

#include "tests/support/wait.h"
#include "tests/whiteboard/board_test_support.h"
#include "tests/whiteboard/printers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace solvane::whiteboard {
namespace {

using solvane::testing::await;
using solvane::testing::waitUntil;
using testing::BoardFixture;
using testing::isInk;

// --- Canvas sizes ------------------------------------------------------------------------------

struct CanvasRow {
  const char* name;
  QSizeF canvas;
};

const CanvasRow kCanvases[] = {
    {"an ordinary window", {1200, 800}},
    {"1800 tall", {1200, 1800}},
    {"2040 tall (4K at 100 %)", {1200, 2040}},
    {"2100 tall", {1200, 2100}},
    {"2500 tall", {1200, 2500}},
    {"4200 tall (beyond the tallest picture)", {1200, 4200}},
};

// A short stroke near the top of the board and one near its bottom: the saved points are where
// they were drawn, the view shows the lower one, and the turn's picture holds both, at the width's
// scale unless the board is taller than the tallest picture.
TEST(BoardCanvasSizes, InkLandsWhereDrawnAndThePictureHoldsTheWholeBoard) {
  for (const CanvasRow& row : kCanvases) {
    SCOPED_TRACE(row.name);
    const double h = row.canvas.height();
    BoardFixture f(row.canvas);
    f.draw(BoardTool::freehand, {{100, 100}, {160, 110}});
    f.board.setScroll(1);
    const double low = h - 60;
    f.draw(BoardTool::freehand, {{100, low}, {160, low + 10}});

    const auto saved = f.board.savedElements();
    ASSERT_EQ(saved.size(), 2u);
    const StrokeElement* bottom = saved[1].as<StrokeElement>();
    ASSERT_NE(bottom, nullptr);
    EXPECT_DOUBLE_EQ(bottom->points.front().y, low + 7 * h);
    EXPECT_DOUBLE_EQ(bottom->points.back().y, low + 10 + 7 * h);

    // The view at the bottom shows it.
    const QImage view = f.frame();
    EXPECT_TRUE(isInk(view.pixel(130, static_cast<int>(low + 5))));

    const auto frame = exportFrame(f.board.layers(), f.board.boardSize());
    ASSERT_TRUE(frame.has_value());
    const double tall = frame->bounds.height();
    const double expectedScale = std::min(1.0, kMaxExportHeight / tall);
    EXPECT_DOUBLE_EQ(frame->scale, expectedScale);
    EXPECT_LE(frame->pixels.height(), kMaxExportHeight);
    EXPECT_EQ(frame->pixels.height(), static_cast<int>(std::ceil(tall * expectedScale)));

    const auto png = await(f.board.exportPng(), std::chrono::seconds(60));
    ASSERT_TRUE(png.has_value());
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(*png, "PNG"));
    EXPECT_EQ(picture.size(), frame->pixels);
    // Both strokes are in it, where they were drawn.
    const auto at = [&](double x, double y) {
      return QPoint(static_cast<int>((x - frame->bounds.left) * frame->scale),
                    static_cast<int>((y - frame->bounds.top) * frame->scale));
    };
    const auto inkNear = [&](QPoint p) {
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const QPoint q = p + QPoint(dx, dy);
          if (picture.rect().contains(q) && isInk(picture.pixel(q))) return true;
        }
      }
      return false;
    };
    EXPECT_TRUE(inkNear(at(130, 105)));
    EXPECT_TRUE(inkNear(at(130, low + 5 + 7 * h)));
  }
}

// Ink a save holds below the tiles of a small canvas shows once the canvas grows tall enough to
// reach it, and ink drawn there then lands in the same layer.
TEST(BoardCanvasSizes, TheTilesFollowTheCanvasAsItGrows) {
  BoardFixture f(QSizeF(1200, 800));
  const double y = 19900;
  StrokeElement deep;
  deep.closed = true;
  deep.points = std::vector<PointVector>{{100, y, 1}, {160, y + 10, 1}, {220, y + 20, 1}};
  await(f.board.restore({SketchElement(deep)}));
  ASSERT_EQ(f.board.layers().size(), 1u);
  EXPECT_LT(f.board.tileArea().bottom, y);

  f.board.setCanvasSize(QSizeF(1200, 2500));
  EXPECT_GE(f.board.tileArea().bottom, 8 * 2500);
  f.board.setScroll(1);
  const double top = 7 * 2500;
  const QImage view = f.frame();
  EXPECT_TRUE(isInk(view.pixel(160, static_cast<int>(y + 10 - top))));

  // Smaller again, the tiles keep the larger board.
  f.board.setCanvasSize(QSizeF(1200, 800));
  EXPECT_GE(f.board.tileArea().bottom, 8 * 2500);
}

// --- Placement -----------------------------------------------------------------------------------

QString writePicture(const QTemporaryDir& dir, int width, int height, const QString& name) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(20, 120, 220));
  const QString path = dir.filePath(name);
  EXPECT_TRUE(image.save(path));
  return path;
}

// Pictures are placed at most 680 wide with their own proportions, however small or thin.
TEST(BoardPicturePlacement, KeepsTheProportionsOfSmallAndThinPictures) {
  struct Row {
    const char* name;
    QSize size;
    QSizeF placed;
  };
  const Row rows[] = {
      {"wide photo", {2000, 1000}, {680, 340}},     {"upright", {300, 600}, {300, 600}},
      {"thin strip", {1000, 20}, {680, 13.6}},      {"thinner strip", {4000, 40}, {680, 6.8}},
      {"thinnest strip", {20000, 10}, {680, 0.34}}, {"small icon", {20, 20}, {20, 20}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardFixture f;
    f.board.setTool(BoardTool::image);
    const auto placed = await(
        f.board.insertPicture(writePicture(f.dir, row.size.width(), row.size.height(), "p.png")),
        std::chrono::seconds(30));
    ASSERT_TRUE(placed.isOk()) << placed.error()->toString();
    auto* picture = dynamic_cast<ImageRuntime*>(f.board.topElement());
    ASSERT_NE(picture, nullptr);
    const Rect& d = picture->picture().dstRect;
    EXPECT_DOUBLE_EQ(d.left, 100);
    EXPECT_DOUBLE_EQ(d.top, 100);
    EXPECT_NEAR(d.width(), row.placed.width(), 1e-9);
    EXPECT_NEAR(d.height(), row.placed.height(), 1e-9);
    // What the board saves, it reads back.
    f.board.setEnabled(false);
    const auto saved = f.board.savedElements();
    const auto decoded = decodeSketchElements(encodeSketchElements(saved));
    ASSERT_TRUE(decoded.isOk());
    EXPECT_EQ(decoded.value(), saved);
  }
}

// A small picture is grabbed within its hit area and dragged; a thin one can be enlarged by its
// handle but not shrunk below the handles' size.
TEST(BoardPicturePlacement, SmallPicturesAreGrabbedThroughTheirHitArea) {
  BoardFixture f;
  f.board.setTool(BoardTool::image);
  ASSERT_TRUE(await(f.board.insertPicture(writePicture(f.dir, 20, 20, "icon.png"))).isOk());
  auto* icon = static_cast<ImageRuntime*>(f.board.topElement());
  EXPECT_EQ(icon->hitArea(), (Rect{85, 85, 135, 135}));
  // Outside the picture, inside its hit area, away from the handles.
  f.drag({{132, 132}, {162, 132}});
  EXPECT_EQ(icon->picture().dstRect, (Rect{130, 100, 150, 120}));
  EXPECT_EQ(icon->picture().dstRect.width(), 20);

  BoardFixture g;
  g.board.setTool(BoardTool::image);
  ASSERT_TRUE(await(g.board.insertPicture(writePicture(g.dir, 1000, 20, "strip.png"))).isOk());
  auto* strip = static_cast<ImageRuntime*>(g.board.topElement());
  // The right handle enlarges it.
  g.drag({{780, 106.8}, {880, 106.8}});
  EXPECT_NEAR(strip->picture().dstRect.width(), 780, 1e-9);
  EXPECT_NEAR(strip->picture().dstRect.height(), 15.6, 1e-9);
  // Shrinking it below the handles' size is refused.
  g.drag({{880, 107.8}, {700, 107.8}});
  EXPECT_NEAR(strip->picture().dstRect.width(), 780, 1e-9);
  // Dragging it along works anywhere away from the handles.
  g.drag({{200, 105}, {200, 205}});
  EXPECT_NEAR(strip->picture().dstRect.top, 200, 1e-9);
}

// --- Enlarged pictures ---------------------------------------------------------------------------

// Black and white stripes a pixel wide: any stretching or blending shows grey.
QString writeStripes(const QTemporaryDir& dir) {
  QImage image(2000, 1000, QImage::Format_RGB32);
  for (int x = 0; x < image.width(); ++x) {
    const QRgb colour = x % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    for (int y = 0; y < image.height(); ++y) image.setPixel(x, y, colour);
  }
  const QString path = dir.filePath("stripes.png");
  EXPECT_TRUE(image.save(path));
  return path;
}

int greyPixels(const QImage& image, const QRect& area) {
  int grey = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      // Neither black nor white, nor a colour (an open picture's red frame and handles).
      const QRgb p = image.pixel(x, y);
      const int level = qGray(p);
      const bool neutral =
          std::abs(qRed(p) - qGreen(p)) < 24 && std::abs(qGreen(p) - qBlue(p)) < 24;
      if (neutral && level > 40 && level < 215) ++grey;
    }
  }
  return grey;
}

// Changes between black and white along the row: whether the stripes' detail is drawn.
int changesAlong(const QImage& image, int y, int from, int to) {
  int changes = 0;
  for (int x = from + 1; x <= to; ++x) {
    changes += (qGray(image.pixel(x, y)) < 128) != (qGray(image.pixel(x - 1, y)) < 128) ? 1 : 0;
  }
  return changes;
}

// A picture placed at 680 x 340 and enlarged to 960 x 480 is drawn from a decode as large as it
// is drawn, in the view and in the turn's picture: no grey where the file has none. The turn's
// picture decodes the file itself when the picture shows a smaller decode (the view's new one
// has not come yet, or the picture is still open), so it shows the file's detail.
TEST(BoardPictureSharpness, AnEnlargedPictureIsDrawnFromALargerDecode) {
  enum class When { afterTheViewsDecode, finishedBeforeIt, stillOpen };
  for (const When when : {When::afterTheViewsDecode, When::finishedBeforeIt, When::stillOpen}) {
    SCOPED_TRACE(static_cast<int>(when));
    BoardFixture f(QSizeF(1200, 800));
    // A line under the picture gives the board its extent while the picture is still open.
    f.draw(BoardTool::solidLine, {{95, 95}, {1065, 585}});
    f.board.setTool(BoardTool::image);
    ASSERT_TRUE(await(f.board.insertPicture(writeStripes(f.dir))).isOk());
    auto* picture = static_cast<ImageRuntime*>(f.board.topElement());
    ASSERT_EQ(picture->picture().dstRect, (Rect{100, 100, 780, 440}));
    EXPECT_EQ(picture->image().size(), QSize(680, 340));
    // The right handle, to 960 wide.
    f.drag({{780, 270}, {1060, 270}});
    ASSERT_EQ(picture->picture().dstRect, (Rect{100, 100, 1060, 580}));
    const QRect drawn(102, 102, 956, 476);  // inside the frame and its handles
    if (when == When::afterTheViewsDecode) {
      ASSERT_TRUE(waitUntil([&] { return picture->image().width() >= 960; }));
      EXPECT_EQ(picture->image().size(), QSize(960, 480));
      f.board.setEnabled(false);
      const QImage view = f.frame();
      EXPECT_EQ(greyPixels(view, drawn), 0);
      EXPECT_GT(changesAlong(view, 300, drawn.left(), drawn.right()), 20);
    } else {
      // A decode far smaller than drawn stands for one the view has not replaced yet: drawn
      // stretched, it would show two stripes.
      QImage small(2, 1, QImage::Format_RGB32);
      small.setPixel(0, 0, qRgb(0, 0, 0));
      small.setPixel(1, 0, qRgb(255, 255, 255));
      picture->setImage(small);
      if (when == When::finishedBeforeIt) {
        f.board.setEnabled(false);
        // The view's cached drawing of the finished picture is drawn again once the new decode
        // comes.
        f.frame();
        ASSERT_TRUE(waitUntil([&] { return picture->image().width() >= 960; }));
        const QImage view = f.frame();
        EXPECT_EQ(greyPixels(view, drawn), 0);
        EXPECT_GT(changesAlong(view, 300, drawn.left(), drawn.right()), 20);
        picture->setImage(small);
      }
    }
    const auto frame = exportFrame(f.board.layers(), f.board.boardSize());
    ASSERT_TRUE(frame.has_value());
    const auto rendered = f.board.renderPicture();
    ASSERT_TRUE(rendered.has_value());
    // The picture's inside in the frame's pixels (an open picture adds the origin to the frame,
    // which then is drawn a little smaller).
    const auto pixel = [&](double x, double y) {
      return QPoint(static_cast<int>(std::ceil((x - frame->bounds.left) * frame->scale)),
                    static_cast<int>(std::ceil((y - frame->bounds.top) * frame->scale)));
    };
    const QRect inside(pixel(drawn.left(), drawn.top()), pixel(drawn.right(), drawn.bottom()));
    ASSERT_TRUE(rendered->rect().contains(inside));
    EXPECT_EQ(greyPixels(*rendered, inside), 0);
    // The file's stripes sampled (their beat shows dozens of changes), not two stripes.
    EXPECT_GT(changesAlong(*rendered, inside.center().y(), inside.left(), inside.right()), 20);
  }
}

// --- Decoding ------------------------------------------------------------------------------------

// Writes a PNG of one colour too large to hold in memory whole, a band of rows at a time.
QString writeHugePng(const QTemporaryDir& dir, int side) {
  OpaquePngWriter writer(side, side);
  QImage band(side, 512, QImage::Format_RGB32);
  band.fill(QColor(40, 160, 90));
  for (int top = 0; top < side; top += band.height()) {
    writer.addRows(band.copy(0, 0, side, std::min(band.height(), side - top)));
  }
  const QByteArray png = writer.finish();
  EXPECT_FALSE(png.isEmpty());
  const QString path = dir.filePath(QStringLiteral("huge-%1.png").arg(side));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(png);
  return path;
}

// A decode takes no more memory than its bound: a photo (JPEG) of any size decodes small, a
// picture of another format decodes whole only within the bound and is refused beyond it.
TEST(BoardPictureDecoding, ADecodeStaysWithinItsBound) {
  QTemporaryDir dir;
  QImage photo(8000, 6000, QImage::Format_RGB888);
  photo.fill(QColor(200, 120, 40));
  const QString jpeg = dir.filePath("photo.jpg");
  ASSERT_TRUE(photo.save(jpeg, "JPEG", 60));
  photo = QImage();
  QImage plain(4000, 3000, QImage::Format_RGB32);
  plain.fill(QColor(10, 20, 30));
  const QString png = dir.filePath("plain.png");
  ASSERT_TRUE(plain.save(png));
  plain = QImage();

  struct Row {
    const char* name;
    QString path;
    bool decodes;
    QSize decoded;
  };
  const Row rows[] = {
      {"an 8000 x 6000 photo", jpeg, true, {680, 510}},
      {"a 4000 x 3000 PNG", png, true, {680, 510}},
      {"a 12000 x 12000 PNG", writeHugePng(dir, 12000), false, {}},
  };
  const files::PictureFit fit = [](QSize own) {
    return QSize(680, static_cast<int>(std::ceil(own.height() * 680.0 / own.width())));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto decoded = files::decodeImage(row.path, fit);
    ASSERT_EQ(decoded.isOk(), row.decodes) << (decoded.isOk() ? "" : decoded.error()->toString());
    if (row.decodes) {
      EXPECT_EQ(decoded.value().image.size(), row.decoded);
    }
  }

  // On the board: the photo inserts, the huge PNG is refused with its copy removed.
  BoardFixture f;
  EXPECT_TRUE(await(f.board.insertPicture(jpeg), std::chrono::seconds(30)).isOk());
  BoardFixture g;
  const auto refused = await(g.board.insertPicture(rows[2].path), std::chrono::seconds(30));
  ASSERT_TRUE(refused.isError());
  EXPECT_NE(refused.error()->toString().find("too large"), std::string::npos);
  EXPECT_TRUE(g.board.isEmpty());
  EXPECT_TRUE(QDir(g.store.imagesDirectory().value()).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace solvane::whiteboard
