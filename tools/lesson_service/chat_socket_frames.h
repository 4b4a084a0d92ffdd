#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace solvane::lesson {

// The few lesson-socket frames the service reads and writes, in the lesson wire encoding
// (one encoded `lessonwire.Message` per WebSocket binary frame). The service reads only what
// it acts on and skips every other field, as the encoding allows.
struct LessonFrame {
  enum class Payload { none, event, binary, error };

  Payload payload = Payload::none;
  int kind = 0;                // the event's or binary payload's kind, or the error's code
  QByteArray data;             // audio bytes of a binary payload, or the error's reason
  bool hasAttributes = false;  // the event carries attributes (the board image)
  QByteArray attributes;       // the encoded attributes, as received

  static constexpr int kEventAudioStart = 1;
  static constexpr int kEventAudioEnd = 2;
  static constexpr int kBinaryAudio = 1;
  static constexpr int kErrorAudioInputEmpty = 1;
};

// None when the bytes are not a well-formed message.
std::optional<LessonFrame> decodeLessonFrame(const QByteArray& bytes);

QByteArray encodeEventFrame(int kind);
QByteArray encodeAudioFrame(const QByteArray& pcm);
QByteArray encodeErrorFrame(int code, const QString& reason);

}  // namespace solvane::lesson
