// Reads an HTTP answer as the REST client's exchange does, from bytes cut into reads of the
// sizes the input's first byte picks, then the connection's end. Checks what the reader
// promises: one head at most, a body never larger than what came, nothing after the end.
#include "app/account/single_request_http.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto* bytes = reinterpret_cast<const char*>(data + 1);
  const auto count = static_cast<qsizetype>(size - 1);
  // Read sizes from 1 to 64 bytes, or everything at once for 0.
  const qsizetype cut = data[0] % 65;
  const bool headRequest = (data[0] & 0x80) != 0;

  solvane::app::HttpAnswerReader reader(headRequest);
  int heads = 0;
  qsizetype body = 0;
  qsizetype at = 0;
  while (at < count) {
    const qsizetype n = cut == 0 ? count : std::min(cut, count - at);
    const bool finishedBefore = reader.isComplete() || reader.failure().has_value();
    reader.read(QByteArrayView(bytes + at, n));
    at += n;
    if (auto head = reader.takeHead()) {
      ++heads;
      if (head->status < 200 || head->status > 999) std::abort();
      if (head->headers.size() > static_cast<std::size_t>(reader.kMaxHeaderLines)) std::abort();
    }
    const qsizetype taken = reader.takeBody().size();
    if (finishedBefore && taken != 0) std::abort();
    body += taken;
  }
  reader.readEnd();
  if (reader.takeHead()) ++heads;
  body += reader.takeBody().size();
  if (heads > 1 || body > count) std::abort();
  if (reader.isComplete() == reader.failure().has_value()) std::abort();
  return 0;
}
