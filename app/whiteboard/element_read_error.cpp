/*
 * Formats a format failure as text, naming the type and key only when a key is set.
 */
#include "app/whiteboard/element_read_error.h"

namespace solvane::whiteboard {

std::string ElementFormatError::toString() const {
  if (key_.empty()) return "FormatException: " + message_;
  return "FormatException: " + typeName_ + " \"" + key_ + "\": " + message_;
}

}  // namespace solvane::whiteboard
