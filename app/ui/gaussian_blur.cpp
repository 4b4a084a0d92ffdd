/*
 * Blurs an image with a Gaussian split into two one-dimensional passes, using fixed-point weights.
 * gaussianBlur() converts the source to premultiplied ARGB, builds one kernel with kernelFor(),
 * and runs blurPass() along the rows and then along the columns of that result. The work per pixel
 * therefore grows with the radius and not with its square.
 */
#include "app/ui/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace solvane::app {
namespace {

constexpr int kWeightBits = 16;

// Integer weights for offsets -radius..radius that sum to exactly 1 << kWeightBits.
std::vector<std::uint32_t> kernelFor(qreal sigma, int radius) {
  std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0.0;
  for (int i = -radius; i <= radius; ++i) {
    const double w = std::exp(-(i * i) / (2.0 * sigma * sigma));
    weights[static_cast<std::size_t>(i + radius)] = w;
    sum += w;
  }
  std::vector<std::uint32_t> fixed(weights.size());
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    fixed[i] = static_cast<std::uint32_t>(std::lround(weights[i] / sum * (1 << kWeightBits)));
    total += fixed[i];
  }
  // Rounding can leave the total slightly off, so the centre weight absorbs the difference.
  // Unsigned wraparound covers a total that is too large: 65537 makes the addition equal to
  // subtracting 1.
  fixed[static_cast<std::size_t>(radius)] += (1u << kWeightBits) - total;
  return fixed;
}

// One pass along rows (horizontal) or columns (vertical) from `in` into `out`.
void blurPass(const QImage& in, QImage& out, const std::vector<std::uint32_t>& kernel, int radius,
              bool horizontal) {
  const int width = in.width();
  const int height = in.height();
  const int lines = horizontal ? height : width;
  const int length = horizontal ? width : height;
  std::vector<QRgb> line(static_cast<std::size_t>(length));
  for (int l = 0; l < lines; ++l) {
    for (int i = 0; i < length; ++i) {
      line[static_cast<std::size_t>(i)] =
          horizontal ? reinterpret_cast<const QRgb*>(in.constScanLine(l))[i]
                     : reinterpret_cast<const QRgb*>(in.constScanLine(i))[l];
    }
    for (int i = 0; i < length; ++i) {
      std::uint64_t a = 0, r = 0, g = 0, b = 0;
      for (int k = -radius; k <= radius; ++k) {
        // Positions beyond either end reuse the edge pixel. The full weight is thus always
        // applied, and borders do not fade towards transparent.
        const int at = std::clamp(i + k, 0, length - 1);
        const QRgb px = line[static_cast<std::size_t>(at)];
        const std::uint32_t w = kernel[static_cast<std::size_t>(k + radius)];
        a += w * qAlpha(px);
        r += w * qRed(px);
        g += w * qGreen(px);
        b += w * qBlue(px);
      }
      // Adding half before the shift rounds to nearest. A line of 255s sums to 255 * 65536 and
      // comes out as 255 again.
      constexpr std::uint64_t half = 1u << (kWeightBits - 1);
      const QRgb value = qRgba(
          static_cast<int>((r + half) >> kWeightBits), static_cast<int>((g + half) >> kWeightBits),
          static_cast<int>((b + half) >> kWeightBits), static_cast<int>((a + half) >> kWeightBits));
      if (horizontal) {
        reinterpret_cast<QRgb*>(out.scanLine(l))[i] = value;
      } else {
        reinterpret_cast<QRgb*>(out.scanLine(i))[l] = value;
      }
    }
  }
}

}  // namespace

QImage gaussianBlur(const QImage& source, qreal sigma) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A null image or a sigma of zero or less skips the blur and returns the converted image.
  if (image.isNull() || sigma <= 0.0) return image;
  const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
  const auto kernel = kernelFor(sigma, radius);
  QImage across(image.size(), QImage::Format_ARGB32_Premultiplied);
  blurPass(image, across, kernel, radius, true);
  QImage down(image.size(), QImage::Format_ARGB32_Premultiplied);
  blurPass(across, down, kernel, radius, false);
  // The pass images start with a device pixel ratio of 1, so the source's ratio is restored to
  // keep the logical size.
  down.setDevicePixelRatio(source.devicePixelRatio());
  return down;
}

}  // namespace solvane::app
