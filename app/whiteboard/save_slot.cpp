/*
 * Moves save requests through one waiting place and one write: request replaces the waiting list,
 * beginWrite needs a waiting list and moves it out, and endWrite or endExclusive frees the file
 * before signalling.
 */
#include "app/whiteboard/save_slot.h"

namespace solvane::whiteboard {

std::uint64_t SaveSlot::request(std::vector<SketchElement> elements) {
  pending_ = std::move(elements);
  return ++latestTicket_;
}

std::uint64_t SaveSlot::beginWrite(std::vector<SketchElement>& elements) {
  writing_ = true;
  elements = std::move(*pending_);
  pending_.reset();
  return latestTicket_;
}

void SaveSlot::endWrite(std::uint64_t ticket, VoidResult result) {
  writing_ = false;
  writtenTicket_ = ticket;
  lastResult_ = std::move(result);
  emit writeFinished();
}

void SaveSlot::endExclusive() {
  writing_ = false;
  emit writeFinished();
}

}  // namespace solvane::whiteboard
