#pragma once

#include <QImage>

namespace solvane::app {

// A separable Gaussian blur of `source` (any format; the result is ARGB32 premultiplied with the
// source's device pixel ratio). `sigma` is in pixels of the image; edges repeat their last pixel.
QImage gaussianBlur(const QImage& source, qreal sigma);

}  // namespace solvane::app
