/*
 * Checks the lesson's protobuf messages both as raw wire bytes and by meaning. Table-driven tests
 * encode built messages, compare them with hand-written bytes and decode them again, or feed raw
 * bytes to the decoder and look at which payload comes out. Single tests then cover one payload
 * replacing another, the image data URL, the logging of parse errors and the text forms. The last
 * test passes frames in both directions between this schema and the lesson service's own codec.
 */
#include "app/classroom/lesson_messages.h"
#include "toolkit/logging/app_logger.h"
#include "tools/lesson_service/chat_socket_frames.h"

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

struct GoldenRow {
  const char* name;
  Message message;
  QByteArray bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type; without it a failure would dump the row's raw bytes instead of its name.
void PrintTo(const GoldenRow& row, std::ostream* out) { *out << row.name; }

class GoldenEncoding : public ::testing::TestWithParam<GoldenRow> {};

TEST_P(GoldenEncoding, EncodesExactlyTheseBytesAndReadsThemBack) {
  const auto& row = GetParam();
  // Compared as spaced hex, so that a mismatch prints as readable bytes.
  EXPECT_EQ(encodeMessage(row.message).toHex(' '), row.bytes.toHex(' '));
  const auto decoded = decodeMessage(row.bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(sameMessage(*decoded, row.message));
}

// Reading a row: in 0a020801 the 0a is field 1 with a length, 02 its two bytes, and 0801 sets the
// inner field 1 to 1. Tags 12 and 1a open fields 2 and 3 in the same way. In the image row the
// lengths nest: 0x1a is 26 bytes of URL (22 of prefix, 4 of base64), and the outermost 0x32 is 50.
// Changing the key or the prefix means recounting each enclosing length.
INSTANTIATE_TEST_SUITE_P(
    LessonWire, GoldenEncoding,
    ::testing::Values(
        GoldenRow{"audioStart", eventMessage(eventPayload(lessonwire::EVENT_KIND_AUDIO_START)),
                  hex("0a020801")},
        GoldenRow{"audioEndWithoutImage", audioEndMessage(), hex("0a020802")},
        GoldenRow{"audioFrame", audioMessage(hex("0102")), hex("1206080112020102")},
        GoldenRow{"emptyAudioFrame", audioMessage({}), hex("12020801")},
        GoldenRow{"audioInputEmptyError",
                  errorMessage(lessonwire::ERROR_CODE_AUDIO_INPUT_EMPTY, QStringLiteral("no")),
                  hex("1a06080112026e6f")},
        GoldenRow{"audioEndWithImage", audioEndMessage(hex("fbff")),
                  // event{kind 2, attributes Struct{fields {"imageDataUrl": string_value}}}
                  hex("0a320802122e0a2c0a0c") + QByteArray("imageDataUrl") + hex("121c1a1a") +
                      QByteArray("data:image/png;base64,+/8=")}),
    [](const auto& row) { return std::string(row.param.name); });

// The payloads share one slot, so merely taking the mutable binary part drops the event set before
// it.
TEST(LessonMessages, SettingAnotherPayloadReplacesTheFirst) {
  Message message = eventMessage(eventPayload(lessonwire::EVENT_KIND_AUDIO_START));
  message.mutable_binary()->set_kind(lessonwire::BINARY_KIND_AUDIO);
  EXPECT_EQ(payloadOf(message), MessagePayload::binary);
  EXPECT_FALSE(message.has_event());
}

// The four bytes are the outer tag and length, then the kind's tag and value; an attributes field
// that was present but empty would add to them.
TEST(LessonMessages, EventWithoutImageCarriesNoAttributesField) {
  const Message end = audioEndMessage();
  EXPECT_FALSE(end.event().has_attributes());
  EXPECT_EQ(encodeMessage(end).size(), 4);
}

// The bytes fb ff 00 split into the six-bit values 62, 63, 60 and 0, which standard base64 writes
// as +/8A. The URL-safe alphabet would give - and _ for the first two, so this input tells the two
// alphabets apart.
TEST(LessonMessages, ImageIsAStandardBase64DataUrl) {
  const Message end = audioEndMessage(hex("fbff00"));
  const auto& fields = end.event().attributes().fields();
  ASSERT_EQ(fields.size(), 1u);
  const auto& value = fields.at("imageDataUrl");
  ASSERT_TRUE(value.has_string_value());
  EXPECT_EQ(value.string_value(), "data:image/png;base64,+/8A");
}

struct ParseRow {
  const char* name;
  QByteArray bytes;
  bool parses;
  // Compared only when the bytes parse; in rows that must fail the value is just a filler.
  MessagePayload payload;
};

void PrintTo(const ParseRow& row, std::ostream* out) { *out << row.name; }

class Parsing : public ::testing::TestWithParam<ParseRow> {};

TEST_P(Parsing, ClassifiesOrRejects) {
  const auto& row = GetParam();
  const auto decoded = decodeMessage(row.bytes);
  // Fatal on a mismatch, so the payload is looked at only when parsing went as the row says.
  ASSERT_EQ(decoded.has_value(), row.parses);
  if (decoded) {
    EXPECT_EQ(payloadOf(*decoded), row.payload);
  }
}

// In ffffff each byte has its continuation bit set, so the first tag never ends. 0a05 promises
// five bytes and brings none. 2001 is a well-formed field 4, which the schema does not know, so
// parsing succeeds with no payload set.
INSTANTIATE_TEST_SUITE_P(
    LessonWire, Parsing,
    ::testing::Values(ParseRow{"emptyBytesAreNotSet", {}, true, MessagePayload::notSet},
                      ParseRow{"junkFails", hex("ffffff"), false, MessagePayload::notSet},
                      ParseRow{"truncatedPayloadFails", hex("0a05"), false, MessagePayload::notSet},
                      ParseRow{"unknownEventKindIsKept", hex("0a020807"), true,
                               MessagePayload::event},
                      ParseRow{"unknownFieldIsSkipped", hex("2001"), true, MessagePayload::notSet},
                      ParseRow{"errorPayload", hex("1a020801"), true, MessagePayload::error}),
    [](const auto& row) { return std::string(row.param.name); });

// A kind outside the known ones must survive as its number and not be turned into a default, so
// that callers can still tell it apart.
TEST(LessonMessages, UnknownEventKindKeepsItsNumber) {
  const auto decoded = decodeMessage(hex("0a020807"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->event().kind(), 7);
}

// A service error whose reason is not UTF-8 does not parse; libprotobuf's words about it go to
// our log at debug level instead of stderr.
TEST(LessonMessages, ProtobufComplaintsGoToOurLogAtDebugLevel) {
  auto& logger = logging::appLogger();
  // The logger is shared by the whole process, so its enabled flag is remembered here and put back
  // below.
  const bool wasEnabled = logger.enabled();
  std::vector<std::string> lines;
  logger.setEnabled(true);
  logger.setSink([&](std::string_view line) { lines.emplace_back(line); });
  // The error holds kind 1 and a one-byte text, ff, a byte that never occurs in UTF-8. The lengths
  // are right, so only the text check can reject it.
  const auto decoded =
      decodeMessage(QByteArray::fromHex("1a05080112"
                                        "01ff"));
  // The sink refers to the local vector, so it has to be taken out before this function returns;
  // doing it ahead of the checks keeps their outcome from mattering.
  logger.setSink(nullptr);
  logger.setEnabled(wasEnabled);

  EXPECT_FALSE(decoded.has_value());
  // The logger wraps long lines; compare without the spaces it may have put in.
  std::string text;
  for (const auto& line : lines) text += line;
  std::erase(text, ' ');
  // The searched words are written without spaces too, to match the squeezed text.
  EXPECT_NE(text.find("DEBUGprotobuferror:"), std::string::npos) << text;
  EXPECT_NE(text.find("invalidUTF-8"), std::string::npos) << text;
}

TEST(LessonMessages, PayloadCaseTextForms) {
  EXPECT_EQ(messagePayloadText(MessagePayload::event), "Message_Payload.event");
  EXPECT_EQ(messagePayloadText(MessagePayload::binary), "Message_Payload.binary");
  EXPECT_EQ(messagePayloadText(MessagePayload::error), "Message_Payload.error");
  EXPECT_EQ(messagePayloadText(MessagePayload::notSet), "Message_Payload.notSet");
}

TEST(LessonMessages, TextFormShowsAudioByItsSize) {
  EXPECT_EQ(messageText(audioMessage(QByteArray(3, 'x'))),
            "Message(binary: BinaryPayload(kind: BINARY_KIND_AUDIO, data: [3 bytes]))");
}

// The local service reads and writes frames with its own small codec; both sides must agree.
TEST(LessonMessages, ServiceCodecAgreesWithTheSchema) {
  // Holds a zero byte and values above 7f, so a codec that treated audio as text or as a
  // zero-terminated string would not return it whole.
  const QByteArray pcm = hex("00017f80ff");
  const auto frame = lesson::decodeLessonFrame(encodeMessage(audioMessage(pcm)));
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->payload, lesson::LessonFrame::Payload::binary);
  EXPECT_EQ(frame->kind, lessonwire::BINARY_KIND_AUDIO);
  EXPECT_EQ(frame->data, pcm);

  const auto withImage = lesson::decodeLessonFrame(encodeMessage(audioEndMessage(hex("01"))));
  ASSERT_TRUE(withImage.has_value());
  EXPECT_EQ(withImage->kind, lessonwire::EVENT_KIND_AUDIO_END);
  EXPECT_TRUE(withImage->hasAttributes);

  // The other direction: what the service encodes must read back as the very message the app would
  // have built.
  EXPECT_TRUE(sameMessage(*decodeMessage(lesson::encodeAudioFrame(pcm)), audioMessage(pcm)));
  EXPECT_TRUE(
      sameMessage(*decodeMessage(lesson::encodeEventFrame(lessonwire::EVENT_KIND_AUDIO_END)),
                  audioEndMessage()));
  EXPECT_TRUE(
      sameMessage(*decodeMessage(lesson::encodeErrorFrame(lessonwire::ERROR_CODE_AUDIO_INPUT_EMPTY,
                                                          QStringLiteral("empty"))),
                  errorMessage(lessonwire::ERROR_CODE_AUDIO_INPUT_EMPTY, QStringLiteral("empty"))));
  EXPECT_FALSE(lesson::decodeLessonFrame(hex("ffffff")).has_value());
}

}  // namespace
}  // namespace solvane::app
