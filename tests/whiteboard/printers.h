/*
 * GoogleTest finds these overloads by argument-dependent lookup, as they share the types'
 * namespace, and prints a failed comparison through toString() instead of as raw bytes.
 */
#pragma once

#include "app/whiteboard/sketch_element.h"

#include <ostream>

// Readable values in test failure messages.
namespace solvane::whiteboard {

inline void PrintTo(const Offset& v, std::ostream* os) { *os << v.toString(); }
inline void PrintTo(const Rect& v, std::ostream* os) { *os << v.toString(); }
inline void PrintTo(const PointVector& v, std::ostream* os) { *os << v.toString(); }
inline void PrintTo(const SketchElement& v, std::ostream* os) { *os << v.toString(); }

}  // namespace solvane::whiteboard
