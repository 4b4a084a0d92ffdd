#pragma once

#include "app/whiteboard/geometry.h"
#include "app/whiteboard/sketch_element.h"
#include "toolkit/core/result.h"

#include <cstdint>

namespace solvane::whiteboard {

enum class RuntimeKind { stroke, eraser, line, circle, rectBoundsShape, image };

// The live object behind one element on the board: it edits the element while the pupil draws
// (each edit replaces the element by a new value), finishes it, and answers its bounds and hit
// tests. Runtimes live on the UI thread.
class ElementRuntime {
 public:
  virtual ~ElementRuntime() = default;
  ElementRuntime(const ElementRuntime&) = delete;
  ElementRuntime& operator=(const ElementRuntime&) = delete;

  // Unique within one run of the program; never stored.
  std::int64_t id() const { return id_; }
  virtual RuntimeKind kind() const = 0;
  virtual SketchElement element() const = 0;
  bool closed() const { return element().closed(); }
  // What the runtime covers.
  virtual Rect bounds() const { return sketchElementBounds(element()); }
  // Whether the runtime touches the rectangle; an eraser answers an error (its segments are
  // tested one by one instead).
  virtual Result<bool> overlaps(const Rect& rect) const = 0;
  // Replaces an open element by its closed copy; does nothing once closed.
  virtual void finish() = 0;

 protected:
  ElementRuntime();

 private:
  std::int64_t id_;
};

// Takes the next runtime id from the process-wide counter.
std::int64_t nextElementId();

}  // namespace solvane::whiteboard
