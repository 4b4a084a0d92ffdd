#pragma once

#include <string>

namespace solvane::whiteboard {

// The text of a double as the board's files and logs print it: the shortest decimal form that
// reads back to the same double, with a whole number keeping one fractional digit ("30.0").
std::string doubleText(double value);

}  // namespace solvane::whiteboard
