#include "app/classroom/screen/push_to_talk_press.h"

namespace solvane::app {

bool PushToTalkPress::begin(InputSource source, VoiceInteractorState state) {
  if (source_) return false;
  source_ = source;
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

}  // namespace solvane::app
