/*
 * Turns lesson frames into bytes and back. A message is nested two deep: the outer field number, 1
 * to 3, picks the payload and matches the Payload enumerators, and the inner bytes hold a kind or
 * code in field 1 and bytes in field 2. Decoding walks both levels with a Reader and gives up on
 * the first malformed field, while the encoders build the inner payload first because its length
 * goes before it.
 */
#include "tools/lesson_service/chat_socket_frames.h"

#include <cstdint>

namespace solvane::lesson {
namespace {

// Wire types of the encoding.
constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;
constexpr int kFixed32 = 5;

class Reader {
 public:
  explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}

  bool atEnd() const { return position_ >= bytes_.size(); }

  // Collects seven bits a byte, lowest group first, until a byte without the top bit: AC 02 gives
  // 0x2C + (2 << 7) = 300. Input that ends early, or ten bytes that all have the top bit set,
  // gives none.
  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (atEnd()) return std::nullopt;
      const auto byte = static_cast<std::uint8_t>(bytes_[position_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }

  std::optional<QByteArray> chunk() {
    const auto length = varint();
    // The length is compared while still unsigned, so a huge one cannot turn negative in the casts
    // below.
    if (!length || *length > static_cast<std::uint64_t>(bytes_.size() - position_)) {
      return std::nullopt;
    }
    QByteArray out = bytes_.mid(position_, static_cast<qsizetype>(*length));
    position_ += static_cast<qsizetype>(*length);
    return out;
  }

  // Skips one field of the given wire type; false on malformed input.
  bool skip(int wireType) {
    switch (wireType) {
      case kVarint: return varint().has_value();
      case kFixed64: return advance(8);
      case kLengthDelimited: return chunk().has_value();
      case kFixed32: return advance(4);
      default: return false;
    }
  }

 private:
  bool advance(qsizetype count) {
    if (bytes_.size() - position_ < count) return false;
    position_ += count;
    return true;
  }

  const QByteArray& bytes_;
  qsizetype position_ = 0;
};

struct Field {
  int number;
  int wireType;
};

// Splits a key into number and wire type: 0x0A is number 1, type 2. The range check keeps the
// number within 29 bits, so the cast to int cannot overflow.
std::optional<Field> nextField(Reader& reader) {
  const auto key = reader.varint();
  if (!key || (*key >> 3) == 0 || (*key >> 3) > 0x1FFFFFFF) return std::nullopt;
  return Field{static_cast<int>(*key >> 3), static_cast<int>(*key & 7)};
}

// Reads a payload message: field 1 is a varint (kind or code), field 2 length-delimited
// (attributes, data or reason).
bool readPayload(const QByteArray& bytes, LessonFrame& frame, bool attributes) {
  Reader reader(bytes);
  while (!reader.atEnd()) {
    const auto field = nextField(reader);
    if (!field) return false;
    if (field->number == 1 && field->wireType == kVarint) {
      const auto value = reader.varint();
      if (!value) return false;
      // Keeps the low 32 bits, so a negative number sent sign-extended in ten bytes comes back
      // negative.
      frame.kind = static_cast<int>(static_cast<std::int32_t>(*value));
    } else if (field->number == 2 && field->wireType == kLengthDelimited) {
      auto value = reader.chunk();
      if (!value) return false;
      if (attributes) {
        frame.hasAttributes = true;
        frame.attributes = *value;
      } else {
        frame.data = *value;
      }
    } else if (!reader.skip(field->wireType)) {
      return false;
    }
  }
  return true;
}

void appendVarint(QByteArray& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.append(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.append(static_cast<char>(value));
}

void appendChunk(QByteArray& out, int number, const QByteArray& bytes) {
  appendVarint(out, (static_cast<std::uint64_t>(number) << 3) | kLengthDelimited);
  appendVarint(out, static_cast<std::uint64_t>(bytes.size()));
  out.append(bytes);
}

QByteArray payloadBytes(int kind, const QByteArray& bytes) {
  QByteArray payload;
  // A zero kind is left out, and the decoder's default of 0 restores it.
  if (kind != 0) {
    appendVarint(payload, (1u << 3) | kVarint);
    appendVarint(payload, static_cast<std::uint64_t>(kind));
  }
  if (!bytes.isEmpty()) appendChunk(payload, 2, bytes);
  return payload;
}

}  // namespace

// Empty input is well formed and gives a frame with Payload::none.
std::optional<LessonFrame> decodeLessonFrame(const QByteArray& bytes) {
  LessonFrame frame;
  Reader reader(bytes);
  while (!reader.atEnd()) {
    const auto field = nextField(reader);
    if (!field) return std::nullopt;
    if (field->number >= 1 && field->number <= 3 && field->wireType == kLengthDelimited) {
      const auto payload = reader.chunk();
      if (!payload) return std::nullopt;
      // The last payload member on the wire wins, as for any one-of.
      frame = LessonFrame{};
      frame.payload = static_cast<LessonFrame::Payload>(field->number);
      if (!readPayload(*payload, frame, field->number == 1)) return std::nullopt;
    } else if (!reader.skip(field->wireType)) {
      return std::nullopt;
    }
  }
  return frame;
}

// For kind 2 the payload is 08 02 and the whole frame 0A 02 08 02.
QByteArray encodeEventFrame(int kind) {
  QByteArray out;
  appendChunk(out, 1, payloadBytes(kind, {}));
  return out;
}

QByteArray encodeAudioFrame(const QByteArray& pcm) {
  QByteArray out;
  appendChunk(out, 2, payloadBytes(LessonFrame::kBinaryAudio, pcm));
  return out;
}

QByteArray encodeErrorFrame(int code, const QString& reason) {
  QByteArray out;
  appendChunk(out, 3, payloadBytes(code, reason.toUtf8()));
  return out;
}

}  // namespace solvane::lesson
