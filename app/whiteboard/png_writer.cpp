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
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const qsizetype typeAt = out.size();
  out.append(type, 4);
  out.append(data);
  const auto* covered = reinterpret_cast<const Bytef*>(out.constData() + typeAt);
  appendBigEndian(
      out, static_cast<std::uint32_t>(crc32(0, covered, static_cast<uInt>(out.size() - typeAt))));
}

// The rows as PNG lays them out: each starts with its filter byte, then red, green and blue.
std::vector<Bytef> filteredRows(const QImage& image) {
  const auto width = static_cast<std::size_t>(image.width());
  const std::size_t rowBytes = 1 + width * 3;
  std::vector<Bytef> rows(rowBytes * static_cast<std::size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    Bytef* out = rows.data() + rowBytes * static_cast<std::size_t>(y);
    *out++ = kFilterNone;
    const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (std::size_t x = 0; x < width; ++x) {
      *out++ = static_cast<Bytef>(qRed(pixels[x]));
      *out++ = static_cast<Bytef>(qGreen(pixels[x]));
      *out++ = static_cast<Bytef>(qBlue(pixels[x]));
    }
  }
  return rows;
}

// The zlib stream of `input`, or empty on failure.
QByteArray deflated(const std::vector<Bytef>& input) {
  z_stream stream{};
  if (deflateInit(&stream, kFastestLevel) != Z_OK) return {};
  QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(input.size()))),
                 Qt::Uninitialized);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const auto written = static_cast<qsizetype>(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return {};
  out.truncate(written);
  return out;
}

}  // namespace

QByteArray writeOpaquePng(const QImage& image) {
  if (image.isNull()) return {};
  // One deflate call takes at most uInt's range of input.
  const auto rawSize = static_cast<double>(image.height()) * (1 + image.width() * 3.0);
  if (rawSize > std::numeric_limits<uInt>::max()) return {};
  const bool direct =
      image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
  const QImage pixels = direct ? image : image.convertToFormat(QImage::Format_RGB32);
  const QByteArray data = deflated(filteredRows(pixels));
  if (data.isEmpty()) return {};

  QByteArray header;
  appendBigEndian(header, static_cast<std::uint32_t>(pixels.width()));
  appendBigEndian(header, static_cast<std::uint32_t>(pixels.height()));
  header.append(static_cast<char>(kBitDepth));
  header.append(static_cast<char>(kColourTypeRgb));
  header.append(3, '\0');  // deflate, adaptive filtering, no interlace

  QByteArray png;
  png.reserve(data.size() + 64);
  png.append(kSignature.data(), kSignature.size());
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", data);
  appendChunk(png, "IEND", QByteArray());
  return png;
}

}  // namespace solvane::whiteboard
