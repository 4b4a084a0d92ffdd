// Reads a lesson pre-check answer as the REST client does: the JSON text, then the record.
#include "app/account/chat_check_result.h"
#include "toolkit/core/json_reader.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json = solvane::readJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (json.isError()) return 0;
  const auto check = solvane::app::ChatCheckResult::fromJson(json.value());
  if (check.isError()) return 0;
  (void)check.value().toString();
  (void)check.value().toJson().dump(-1, ' ', false,
                                    nlohmann::ordered_json::error_handler_t::replace);
  return 0;
}
