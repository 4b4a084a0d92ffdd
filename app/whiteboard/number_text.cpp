/*
 * Names the non-finite values itself and leaves the rest to std::to_chars.
 */
#include "app/whiteboard/number_text.h"

#include <charconv>
#include <cmath>

namespace solvane::whiteboard {

std::string doubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // 30 arrives as "30" and gains ".0"; "1e+22" has an e and stays.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace solvane::whiteboard
