#pragma once

#include <QByteArray>
#include <QImage>

namespace solvane::whiteboard {

// Encodes an opaque picture as a PNG of 8-bit RGB, made for speed: rows unfiltered, deflated at
// zlib's fastest level. Handwriting on a plain background comes out as small as with the usual
// settings in about a third of the time. Alpha is dropped. Safe on any thread; empty when the
// picture is null or the encoder fails.
QByteArray writeOpaquePng(const QImage& image);

}  // namespace solvane::whiteboard
