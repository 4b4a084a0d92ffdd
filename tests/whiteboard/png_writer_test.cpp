#include "app/whiteboard/png_writer.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

namespace solvane::whiteboard {
namespace {

// Handwriting-like strokes over a gradient, so that every channel of every row differs.
QImage strokes(QSize size, QImage::Format format) {
  QImage image(size, format);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, QColor(250, 249, 222));
  gradient.setColorAt(1, QColor(20, 90, 200));
  painter.fillRect(image.rect(), gradient);
  painter.setRenderHint(QPainter::Antialiasing);
  QRandomGenerator random(11);
  for (int stroke = 0; stroke < 12; ++stroke) {
    QPainterPath path(QPointF(random.bounded(size.width()), random.bounded(size.height())));
    for (int i = 0; i < 20; ++i) {
      path.lineTo(random.bounded(size.width()), random.bounded(size.height()));
    }
    painter.setPen(QPen(QColor::fromRgb(random.generate()), 1 + random.bounded(4)));
    painter.drawPath(path);
  }
  return image;
}

// Every pixel of the decoded picture is the pixel written (the picture's alpha aside).
void expectSamePixels(const QImage& written, const QImage& decoded) {
  ASSERT_FALSE(decoded.isNull()) << "not a PNG Qt can read";
  ASSERT_EQ(decoded.size(), written.size());
  const QImage expected = written.convertToFormat(QImage::Format_RGB32);
  const QImage actual = decoded.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      ASSERT_EQ(
          qRgb(qRed(actual.pixel(x, y)), qGreen(actual.pixel(x, y)), qBlue(actual.pixel(x, y))),
          qRgb(qRed(expected.pixel(x, y)), qGreen(expected.pixel(x, y)),
               qBlue(expected.pixel(x, y))))
          << "at " << x << "," << y;
    }
  }
}

// Widths whose rows are not a whole number of 32-bit words, a single pixel, a single row, and
// the widest export; in the export's own format and in others that are converted first.
TEST(OpaquePngTest, ReadsBackPixelForPixel) {
  struct Case {
    const char* name;
    QSize size;
    QImage::Format format;
  };
  for (const Case& c : {
           Case{"one pixel", QSize(1, 1), QImage::Format_RGB32},
           Case{"odd width", QSize(101, 37), QImage::Format_RGB32},
           Case{"one row", QSize(333, 1), QImage::Format_RGB32},
           Case{"the widest export", QSize(1080, 700), QImage::Format_RGB32},
           Case{"with alpha", QSize(64, 48), QImage::Format_ARGB32},
           Case{"premultiplied", QSize(65, 49), QImage::Format_ARGB32_Premultiplied},
           Case{"three bytes a pixel", QSize(99, 10), QImage::Format_RGB888},
       }) {
    SCOPED_TRACE(c.name);
    const QImage image = strokes(c.size, c.format);
    const QByteArray png = writeOpaquePng(image);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    expectSamePixels(image, QImage::fromData(png, "PNG"));
  }
}

TEST(OpaquePngTest, AlphaIsDroppedAndANullPictureGivesNothing) {
  QImage translucent(4, 4, QImage::Format_ARGB32);
  translucent.fill(qRgba(10, 20, 30, 0));
  const QImage decoded = QImage::fromData(writeOpaquePng(translucent), "PNG");
  ASSERT_FALSE(decoded.isNull());
  EXPECT_FALSE(decoded.hasAlphaChannel());
  EXPECT_EQ(decoded.pixel(2, 2), qRgb(10, 20, 30));
  EXPECT_TRUE(writeOpaquePng(QImage()).isEmpty());
}

// A picture written a band at a time gives the bytes of the whole written at once; rows that do
// not add up to the height, or a band of another width, give nothing.
TEST(OpaquePngTest, BandsGiveTheSameBytesAsTheWholePicture) {
  const QImage image = strokes(QSize(1080, 700), QImage::Format_RGB32);
  const QByteArray whole = writeOpaquePng(image);
  for (const int band : {1, 7, 256, 699, 700}) {
    SCOPED_TRACE(band);
    OpaquePngWriter writer(image.width(), image.height());
    for (int top = 0; top < image.height(); top += band) {
      writer.addRows(image.copy(0, top, image.width(), std::min(band, image.height() - top)));
    }
    EXPECT_EQ(writer.finish(), whole);
  }
  OpaquePngWriter missingRows(image.width(), image.height());
  missingRows.addRows(image.copy(0, 0, image.width(), 699));
  EXPECT_TRUE(missingRows.finish().isEmpty());
  OpaquePngWriter tooManyRows(image.width(), 10);
  tooManyRows.addRows(image.copy(0, 0, image.width(), 11));
  EXPECT_TRUE(tooManyRows.finish().isEmpty());
  OpaquePngWriter otherWidth(image.width(), 10);
  otherWidth.addRows(image.copy(0, 0, 100, 10));
  EXPECT_TRUE(otherWidth.finish().isEmpty());
  EXPECT_TRUE(OpaquePngWriter(0, 10).finish().isEmpty());
}

}  // namespace
}  // namespace solvane::whiteboard
