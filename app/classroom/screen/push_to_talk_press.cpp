/*
 * Two small state machines turn raw press and release events into decisions; the caller starts or
 * ends the turn on their answers.
 */
#include "app/classroom/screen/push_to_talk_press.h"

namespace solvane::app {

bool PushToTalkPress::begin(InputSource source, VoiceInteractorState state) {
  if (source_) return false;
  source_ = source;
  // The source is recorded before this check, so a refused press still holds the slot until its
  // own release, for which end() returns false.
  if (state != VoiceInteractorState::idle || pressed_) return false;
  pressed_ = true;
  return true;
}

bool PushToTalkPress::end(InputSource source) {
  if (source_ != source) return false;
  source_.reset();
  if (!pressed_) return false;
  pressed_ = false;
  return true;
}

bool PushToTalkPress::cancel() {
  if (!source_) return false;
  return end(*source_);
}

std::uint64_t KeyRepeatFilter::released(unsigned long timestamp) {
  pending_ = Pending{timestamp, ++nextTicket_};
  return pending_->ticket;
}

KeyRepeatFilter::Press KeyRepeatFilter::pressed(unsigned long timestamp, bool markedRepeat) {
  if (!pending_) return markedRepeat ? Press::repeat : Press::start;
  // With a release waiting at timestamp 500, a press at 500 is a repeat, while one at 530 is a
  // restart.
  const bool sameMoment = markedRepeat || pending_->timestamp == timestamp;
  pending_.reset();
  return sameMoment ? Press::repeat : Press::restart;
}

bool KeyRepeatFilter::settle(std::uint64_t ticket) {
  // A later release has its own check; this one's is stale.
  if (!pending_ || pending_->ticket != ticket) return false;
  pending_.reset();
  return true;
}

}  // namespace solvane::app
