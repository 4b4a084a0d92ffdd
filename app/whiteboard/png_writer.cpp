/*
 * Builds a PNG from rows of pixels as they arrive. The constructor checks the size and starts
 * deflate, addRows feeds it each row as a filter byte and RGB triples, and finish wraps the
 * collected output in the signature and three chunks. The steps share one Stream: its failed flag
 * stays set once raised, and its rowsLeft tells which row ends the compressed data.
 */
#include "app/whiteboard/png_writer.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace solvane::whiteboard {
namespace {

constexpr std::array<char, 8> kSignature{'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
constexpr int kFastestLevel = 1;
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypeRgb = 2;
constexpr std::uint8_t kFilterNone = 0;

void appendBigEndian(QByteArray& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>(value >> shift));
}

// A chunk: its data's length, its type, the data, and the CRC of type and data.
void appendChunk(QByteArray& out, const char (&type)[5], const QByteArray& data) {
  // The length counts the data alone, without the type or the CRC.
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const qsizetype typeAt = out.size();
  out.append(type, 4);
  out.append(data);
  // The pointer is taken only after both appends, since either may reallocate the array.
  const auto* covered = reinterpret_cast<const Bytef*>(out.constData() + typeAt);
  appendBigEndian(
      out, static_cast<std::uint32_t>(crc32(0, covered, static_cast<uInt>(out.size() - typeAt))));
}

// Output of deflate is taken this many bytes at a time.
constexpr std::size_t kOutputStep = 64 * 1024;

}  // namespace

// Stays at one heap address for its whole life, because zlib's internal state points back to its
// z_stream.
struct OpaquePngWriter::Stream {
  z_stream zlib{};
  bool started = false;
  bool failed = false;
  int width = 0;
  int height = 0;
  int rowsLeft = 0;
  // One row as PNG lays it out: its filter byte, then red, green and blue.
  std::vector<Bytef> row;
  std::vector<Bytef> output = std::vector<Bytef>(kOutputStep);
  QByteArray data;

  // Feeds the input to deflate and keeps what comes out.
  void deflateInput(Bytef* input, std::size_t size, int flush) {
    zlib.next_in = input;
    zlib.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    // A full output buffer may mean that more is waiting, so deflate runs again until it leaves
    // room.
    do {
      zlib.next_out = output.data();
      zlib.avail_out = static_cast<uInt>(output.size());
      result = deflate(&zlib, flush);
      if (result == Z_STREAM_ERROR) {
        failed = true;
        return;
      }
      data.append(reinterpret_cast<const char*>(output.data()),
                  static_cast<qsizetype>(output.size() - zlib.avail_out));
    } while (zlib.avail_out == 0);
    // The last call must reach the end of the stream, or the data would be cut short.
    if (flush == Z_FINISH && result != Z_STREAM_END) failed = true;
  }
};

OpaquePngWriter::OpaquePngWriter(int width, int height) : stream_(std::make_unique<Stream>()) {
  Stream& s = *stream_;
  s.width = width;
  s.height = height;
  s.rowsLeft = height;
  // The PNG's raw rows, filter bytes included, must stay within what its sizes can say.
  const double rawSize = static_cast<double>(height) * (1 + width * 3.0);
  if (width <= 0 || height <= 0 || rawSize > std::numeric_limits<std::uint32_t>::max()) {
    s.failed = true;
    return;
  }
  // A row of 2 pixels takes 1 + 2 × 3 = 7 bytes.
  s.row.resize(1 + static_cast<std::size_t>(width) * 3);
  s.started = deflateInit(&s.zlib, kFastestLevel) == Z_OK;
  s.failed = !s.started;
}

OpaquePngWriter::~OpaquePngWriter() {
  // deflateEnd is due only if deflateInit succeeded.
  if (stream_->started) deflateEnd(&stream_->zlib);
}

void OpaquePngWriter::addRows(const QImage& rows) {
  Stream& s = *stream_;
  if (s.failed) return;
  // Too many rows would run past the height already promised, so the whole PNG is given up.
  if (rows.width() != s.width || rows.height() > s.rowsLeft) {
    s.failed = true;
    return;
  }
  // Both formats hold unpremultiplied 32-bit pixels that qRed, qGreen and qBlue can read in place;
  // others are converted first.
  const bool direct =
      rows.format() == QImage::Format_RGB32 || rows.format() == QImage::Format_ARGB32;
  const QImage pixels = direct ? rows : rows.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < pixels.height() && !s.failed; ++y) {
    Bytef* out = s.row.data();
    *out++ = kFilterNone;
    const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < s.width; ++x) {
      *out++ = static_cast<Bytef>(qRed(line[x]));
      *out++ = static_cast<Bytef>(qGreen(line[x]));
      *out++ = static_cast<Bytef>(qBlue(line[x]));
    }
    // Counted down before the call, so that the last row is the one sent with Z_FINISH.
    --s.rowsLeft;
    s.deflateInput(s.row.data(), s.row.size(), s.rowsLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
}

QByteArray OpaquePngWriter::finish() {
  const Stream& s = *stream_;
  if (s.failed || s.rowsLeft != 0 || s.data.isEmpty()) return {};
  QByteArray header;
  appendBigEndian(header, static_cast<std::uint32_t>(s.width));
  appendBigEndian(header, static_cast<std::uint32_t>(s.height));
  header.append(static_cast<char>(kBitDepth));
  header.append(static_cast<char>(kColourTypeRgb));
  header.append(3, '\0');  // deflate, adaptive filtering, no interlace

  QByteArray png;
  // Signature 8, IHDR 25 and 12 each around IDAT and IEND make 57 extra bytes, so 64 avoids a
  // second allocation.
  png.reserve(s.data.size() + 64);
  png.append(kSignature.data(), kSignature.size());
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", s.data);
  appendChunk(png, "IEND", QByteArray());
  return png;
}

QByteArray writeOpaquePng(const QImage& image) {
  if (image.isNull()) return {};
  OpaquePngWriter writer(image.width(), image.height());
  writer.addRows(image);
  return writer.finish();
}

}  // namespace solvane::whiteboard
