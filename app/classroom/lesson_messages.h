#pragma once

#include "app/classroom/proto/lesson.pb.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace solvane::app {

// The lesson socket's frames are the generated `lessonwire` messages; these names are the ones
// the classroom code uses.
using Message = lessonwire::Message;
using EventPayload = lessonwire::EventPayload;
using BinaryPayload = lessonwire::BinaryPayload;
using ErrorPayload = lessonwire::ErrorPayload;
using EventKind = lessonwire::EventKind;
using BinaryKind = lessonwire::BinaryKind;
using ErrorCode = lessonwire::ErrorCode;
using StructValue = google::protobuf::Value;

// Which payload a message carries.
enum class MessagePayload { notSet, event, binary, error };

// "Message_Payload.event" and so on.
std::string messagePayloadText(MessagePayload payload);
MessagePayload payloadOf(const Message& message);

// A `Value` of the string kind.
StructValue stringValue(const QString& text);

// An event payload; the attributes field is left out entirely when `attributes` is none, so an
// event without attributes encodes only its kind.
EventPayload eventPayload(EventKind kind,
                          const std::optional<std::map<std::string, StructValue>>& attributes = {});
// A message whose event member is set.
Message eventMessage(EventPayload event);
// A message whose binary member holds audio bytes (kind BINARY_KIND_AUDIO).
Message audioMessage(const QByteArray& data);
// A message whose error member is set.
Message errorMessage(ErrorCode code, const QString& reason);

// The pupil's end of a turn, with the board image as a "data:image/png;base64," address when
// PNG bytes go with it.
Message audioEndMessage(const std::optional<QByteArray>& png = {});

// The standard binary encoding of one frame (deterministic: map entries in key order).
QByteArray encodeMessage(const Message& message);
// Parses one frame; none when the bytes are not a valid message.
std::optional<Message> decodeMessage(const QByteArray& bytes);

// The audio bytes of a binary payload.
QByteArray binaryData(const Message& message);

// Deep equality of two messages (same encoding).
bool sameMessage(const Message& a, const Message& b);
// A one-line text form for logs and records; audio bytes are shown by their count only.
std::string messageText(const Message& message);

}  // namespace solvane::app
