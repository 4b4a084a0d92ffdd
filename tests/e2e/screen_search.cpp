/*
 * Finds coloured regions in a screenshot by turning the searched area into a mask of matching
 * pixels and then measuring that mask. The public searches choose a predicate (close to a colour,
 * or not close to it) and a measure: boxOf unites the matching pixels, patchOf flood-fills them
 * and keeps the largest group. Both clip the area to the image first and answer in the image's
 * coordinates. No state is kept between calls.
 */
#include "tests/e2e/screen_search.h"

#include <cstdlib>
#include <functional>
#include <vector>

namespace solvane::e2e {
namespace {

using Match = std::function<bool(QColor)>;

// Which pixels of `area` match, row by row.
std::vector<bool> maskOf(const QImage& image, const QRect& area, const Match& matches) {
  std::vector<bool> mask(static_cast<std::size_t>(area.width()) * area.height());
  // One 32-bit QRgb per pixel is what the cast below relies on. Rows are read without a bounds
  // check, so `area` must already lie inside the image.
  const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < area.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(area.top() + y));
    for (int x = 0; x < area.width(); ++x) {
      // The mask counts from the area's corner, the row from the image's: for an area at (10, 5),
      // entry 0 is pixel (10, 5).
      mask[static_cast<std::size_t>(y) * area.width() + x] =
          matches(QColor::fromRgb(row[area.left() + x]));
    }
  }
  return mask;
}

std::optional<QRect> boxOf(const QImage& image, const QRect& area, int minimum,
                           const Match& matches) {
  const QRect clipped = area.intersected(image.rect());
  if (clipped.isEmpty()) return std::nullopt;
  const std::vector<bool> mask = maskOf(image, clipped, matches);
  QRect box;
  int count = 0;
  for (int y = 0; y < clipped.height(); ++y) {
    for (int x = 0; x < clipped.width(); ++x) {
      if (!mask[static_cast<std::size_t>(y) * clipped.width() + x]) continue;
      // Uniting with a null QRect gives the other one, so the first match starts the box.
      box |= QRect(clipped.left() + x, clipped.top() + y, 1, 1);
      ++count;
    }
  }
  if (count < minimum) return std::nullopt;
  return box;
}

std::optional<QRect> patchOf(const QImage& image, const QRect& area, int minimum,
                             const Match& matches) {
  const QRect clipped = area.intersected(image.rect());
  if (clipped.isEmpty()) return std::nullopt;
  std::vector<bool> mask = maskOf(image, clipped, matches);
  const int width = clipped.width();
  const int height = clipped.height();
  QRect best;
  int bestCount = 0;
  std::vector<int> stack;
  for (int start = 0; start < width * height; ++start) {
    if (!mask[static_cast<std::size_t>(start)]) continue;
    // Flood fill of one group, clearing the mask as it goes.
    QRect box;
    int count = 0;
    // Pixels are cleared when pushed, not when popped; otherwise one reached from two neighbours
    // would be stacked and counted twice.
    mask[static_cast<std::size_t>(start)] = false;
    stack.push_back(start);
    while (!stack.empty()) {
      const int index = stack.back();
      stack.pop_back();
      // Undoes y * width + x: at width 10, index 23 is x 3, y 2.
      const int x = index % width;
      const int y = index / width;
      box |= QRect(x, y, 1, 1);
      ++count;
      const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& [nx, ny] : neighbours) {
        // Without this test, x - 1 at the left edge would index the end of the row above and join
        // separate groups.
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        const auto next = static_cast<std::size_t>(ny) * width + nx;
        if (!mask[next]) continue;
        mask[next] = false;
        stack.push_back(static_cast<int>(next));
      }
    }
    // Strictly greater, so of equal groups the first met in row order wins.
    if (count > bestCount) {
      bestCount = count;
      best = box;
    }
  }
  if (bestCount < minimum) return std::nullopt;
  // The fill worked from the clipped area's corner; this moves the result back to image
  // coordinates.
  return best.translated(clipped.topLeft());
}

Match colourNear(QColor colour, int tolerance) {
  return [colour, tolerance](QColor pixel) { return near(pixel, colour, tolerance); };
}

Match colourUnlike(QColor background, int tolerance) {
  return [background, tolerance](QColor pixel) { return !near(pixel, background, tolerance); };
}

}  // namespace

bool near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

std::optional<QRect> boxOfColour(const QImage& image, const QRect& area, QColor colour,
                                 int tolerance, int minimum) {
  return boxOf(image, area, minimum, colourNear(colour, tolerance));
}

std::optional<QRect> boxUnlike(const QImage& image, const QRect& area, QColor background,
                               int tolerance, int minimum) {
  return boxOf(image, area, minimum, colourUnlike(background, tolerance));
}

std::optional<QRect> patchOfColour(const QImage& image, const QRect& area, QColor colour,
                                   int tolerance, int minimum) {
  return patchOf(image, area, minimum, colourNear(colour, tolerance));
}

std::optional<QRect> patchUnlike(const QImage& image, const QRect& area, QColor background,
                                 int tolerance, int minimum) {
  return patchOf(image, area, minimum, colourUnlike(background, tolerance));
}

}  // namespace solvane::e2e
