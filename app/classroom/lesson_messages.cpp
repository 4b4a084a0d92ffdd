/*
 * Builds the frames of the lesson socket, turns them into bytes and back, and prints them for the
 * log. The builders nest: audioEndMessage goes through eventPayload and eventMessage, and wraps an
 * image address with stringValue. The bytes from encodeMessage are also what sameMessage compares,
 * so the encoding has to stay deterministic. messageText picks its form through payloadOf. The
 * state shared here is libprotobuf's process-wide log handler, set by the first decodeMessage.
 */
#include "app/classroom/lesson_messages.h"

#include "toolkit/logging/app_logger.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <limits>

namespace solvane::app {
namespace {

constexpr const char* kImageDataUrlKey = "imageDataUrl";
constexpr const char* kPngDataUrlPrefix = "data:image/png;base64,";

// libprotobuf reports, among others, every received string that is not UTF-8 on stderr. A
// frame that does not parse is the service's fault and already dropped with our own line, so
// its words go to our log at debug level, once routed for the whole process.
void forwardProtobufLog(google::protobuf::LogLevel level, const char* /*file*/, int /*line*/,
                        const std::string& message) {
  // Levels above error, such as fatal, also read as error.
  const char* name = level >= google::protobuf::LOGLEVEL_ERROR     ? "error"
                     : level == google::protobuf::LOGLEVEL_WARNING ? "warning"
                                                                   : "info";
  logging::appLogger().debug(std::string("protobuf ") + name + ": " + message);
}

void routeProtobufLog() {
  // The initialiser of a static local runs once, even when threads arrive together; later calls
  // leave the handler alone.
  [[maybe_unused]] static const bool routed = [] {
    google::protobuf::SetLogHandler(&forwardProtobufLog);
    return true;
  }();
}

std::string eventKindText(int kind) {
  // A number without a name in the generated enum is printed as digits, so an unfamiliar kind can
  // still be told apart in the log.
  if (lessonwire::EventKind_IsValid(kind)) {
    return lessonwire::EventKind_Name(static_cast<EventKind>(kind));
  }
  return std::to_string(kind);
}

}  // namespace

std::string messagePayloadText(MessagePayload payload) {
  switch (payload) {
    case MessagePayload::notSet: return "Message_Payload.notSet";
    case MessagePayload::event: return "Message_Payload.event";
    case MessagePayload::binary: return "Message_Payload.binary";
    case MessagePayload::error: return "Message_Payload.error";
  }
  return "Message_Payload.notSet";
}

MessagePayload payloadOf(const Message& message) {
  switch (message.payload_case()) {
    case Message::kEvent: return MessagePayload::event;
    case Message::kBinary: return MessagePayload::binary;
    case Message::kError: return MessagePayload::error;
    case Message::PAYLOAD_NOT_SET: break;
  }
  return MessagePayload::notSet;
}

StructValue stringValue(const QString& text) {
  StructValue value;
  value.set_string_value(text.toStdString());
  return value;
}

EventPayload eventPayload(EventKind kind,
                          const std::optional<std::map<std::string, StructValue>>& attributes) {
  EventPayload event;
  event.set_kind(kind);
  // mutable_attributes() marks the field as present, so it may be called only when there is a map.
  // An empty map still yields an attributes field, without entries.
  if (attributes) {
    auto* fields = event.mutable_attributes()->mutable_fields();
    for (const auto& [key, value] : *attributes) (*fields)[key] = value;
  }
  return event;
}

Message eventMessage(EventPayload event) {
  Message message;
  *message.mutable_event() = std::move(event);
  return message;
}

Message audioMessage(const QByteArray& data) {
  Message message;
  auto* binary = message.mutable_binary();
  binary->set_kind(lessonwire::BINARY_KIND_AUDIO);
  // The explicit length keeps zero bytes inside the audio, which a C string would end at.
  binary->set_data(data.constData(), static_cast<std::size_t>(data.size()));
  return message;
}

Message errorMessage(ErrorCode code, const QString& reason) {
  Message message;
  auto* error = message.mutable_error();
  error->set_code(code);
  error->set_reason(reason.toStdString());
  return message;
}

Message audioEndMessage(const std::optional<QByteArray>& png) {
  // Leaving the image out depends on the optional, not on the bytes: an empty array still sends
  // the bare prefix.
  if (!png) return eventMessage(eventPayload(lessonwire::EVENT_KIND_AUDIO_END));
  const QString dataUrl =
      QString::fromLatin1(kPngDataUrlPrefix) + QString::fromLatin1(png->toBase64());
  return eventMessage(
      eventPayload(lessonwire::EVENT_KIND_AUDIO_END,
                   std::map<std::string, StructValue>{{kImageDataUrlKey, stringValue(dataUrl)}}));
}

QByteArray encodeMessage(const Message& message) {
  std::string bytes;
  {
    // The block ends before bytes is read because the stream destructors finish the output: coded
    // goes first and hands back the unused buffer, and only then has bytes its true length.
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
  }
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<Message> decodeMessage(const QByteArray& bytes) {
  routeProtobufLog();
  // ParseFromArray takes an int length, so a larger size would be cut by the cast below.
  if (bytes.size() > std::numeric_limits<int>::max()) return std::nullopt;
  Message message;
  if (!message.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) {
    return std::nullopt;
  }
  return message;
}

// Without a binary payload binary() gives the default instance, so the result is empty. The bytes
// are copied and may outlive the message.
QByteArray binaryData(const Message& message) {
  const std::string& data = message.binary().data();
  return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

// Attributes inserted in a different order still compare equal, since the encoding sorts them.
bool sameMessage(const Message& a, const Message& b) {
  return encodeMessage(a) == encodeMessage(b);
}

std::string messageText(const Message& message) {
  switch (payloadOf(message)) {
    case MessagePayload::event: {
      std::string text =
          "Message(event: EventPayload(kind: " + eventKindText(message.event().kind());
      if (message.event().has_attributes()) {
        text += ", attributes: {";
        bool first = true;
        // Map order is unspecified; the keys are few, so sort them for a stable text.
        std::map<std::string, std::string> sorted;
        for (const auto& [key, value] : message.event().attributes().fields()) {
          std::string shown = "[value]";
          // Strings show their length in UTF-8 bytes in place of their content, which keeps a
          // whole base64 image out of the line: hello becomes [5 chars]. Values of other kinds
          // stay [value].
          if (value.has_string_value()) {
            shown = std::to_string(value.string_value().size());
            shown.insert(0, 1, '[');
            shown.append(" chars]");
          }
          sorted[key] = std::move(shown);
        }
        for (const auto& [key, value] : sorted) {
          if (!first) text += ", ";
          first = false;
          text += key + ": " + value;
        }
        text += "}";
      }
      return text + "))";
    }
    case MessagePayload::binary: {
      const int kind = message.binary().kind();
      const std::string kindText = lessonwire::BinaryKind_IsValid(kind)
                                       ? lessonwire::BinaryKind_Name(static_cast<BinaryKind>(kind))
                                       : std::to_string(kind);
      return "Message(binary: BinaryPayload(kind: " + kindText + ", data: [" +
             std::to_string(message.binary().data().size()) + " bytes]))";
    }
    case MessagePayload::error: {
      const int code = message.error().code();
      const std::string codeText = lessonwire::ErrorCode_IsValid(code)
                                       ? lessonwire::ErrorCode_Name(static_cast<ErrorCode>(code))
                                       : std::to_string(code);
      return "Message(error: ErrorPayload(code: " + codeText +
             ", reason: " + message.error().reason() + "))";
    }
    case MessagePayload::notSet: break;
  }
  return "Message()";
}

}  // namespace solvane::app
