/*
 * Gives each runtime its id from an atomic process-wide counter that starts at 1.
 */
#include "app/whiteboard/element_runtime.h"

#include <atomic>

namespace solvane::whiteboard {

std::int64_t nextElementId() {
  static std::atomic<std::int64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

ElementRuntime::ElementRuntime() : id_(nextElementId()) {}

}  // namespace solvane::whiteboard
