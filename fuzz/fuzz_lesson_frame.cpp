// Decodes one lesson socket frame and gives it the text form the classroom logs.
#include "app/classroom/lesson_messages.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray frame =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto message = solvane::app::decodeMessage(frame);
  if (!message) return 0;
  (void)solvane::app::messageText(*message);
  (void)solvane::app::binaryData(*message);
  // A decoded frame encodes and decodes to the same message.
  const auto again = solvane::app::decodeMessage(solvane::app::encodeMessage(*message));
  if (!again || !solvane::app::sameMessage(*message, *again)) __builtin_trap();
  return 0;
}
