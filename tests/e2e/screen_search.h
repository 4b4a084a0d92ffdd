#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <optional>

namespace solvane::e2e {

// Whether two colours differ by at most `tolerance` in each of red, green and blue.
bool near(QColor a, QColor b, int tolerance);

// Searches of an area of a screenshot (clipped to the image). "Box" searches answer the
// bounding box of every matching pixel (for text, whose glyphs are apart); "patch" searches
// answer the bounding box of the largest 4-connected group of matching pixels (for a filled
// shape, which the anti-aliased edges of other things of a similar colour must not widen).
// None when fewer than `minimum` pixels match (in the group, for a patch).
std::optional<QRect> boxOfColour(const QImage& image, const QRect& area, QColor colour,
                                 int tolerance, int minimum = 20);
std::optional<QRect> boxUnlike(const QImage& image, const QRect& area, QColor background,
                               int tolerance, int minimum = 20);
std::optional<QRect> patchOfColour(const QImage& image, const QRect& area, QColor colour,
                                   int tolerance, int minimum = 20);
std::optional<QRect> patchUnlike(const QImage& image, const QRect& area, QColor background,
                                 int tolerance, int minimum = 20);

}  // namespace solvane::e2e
