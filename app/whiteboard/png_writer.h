#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>

namespace solvane::whiteboard {

// Encodes an opaque picture as a PNG of 8-bit RGB, made for speed: rows unfiltered, deflated at
// zlib's fastest level. Handwriting on a plain background comes out as small as with the usual
// settings in about a third of the time. Alpha is dropped. Safe on any thread; empty when the
// picture is null or the encoder fails.
QByteArray writeOpaquePng(const QImage& image);

// The same, for a picture that arrives a band of rows at a time, top to bottom, so that the
// whole picture is never held at once.
class OpaquePngWriter {
 public:
  OpaquePngWriter(int width, int height);
  ~OpaquePngWriter();
  OpaquePngWriter(const OpaquePngWriter&) = delete;
  OpaquePngWriter& operator=(const OpaquePngWriter&) = delete;

  // Adds the next rows: a picture as wide as the PNG.
  void addRows(const QImage& rows);
  // The PNG bytes; empty when the encoder failed, the rows did not add up to the height or the
  // size is not one a PNG can hold.
  QByteArray finish();

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace solvane::whiteboard
