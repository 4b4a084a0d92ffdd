#pragma once

#include "app/classroom/voice_state.h"

#include <optional>

namespace solvane::app {

// Decides what a press or release of the push-to-talk button means. A press begins and ends
// with the same input: the pointer's release ends a pointer press, the bound key's release a
// key press; a second input while one is held is ignored, and a press that came while the
// teacher was busy is remembered only so that its release ends nothing.
class PushToTalkPress {
 public:
  // True when the turn should start.
  bool begin(InputSource source, VoiceInteractorState state);
  // True when the turn should end.
  bool end(InputSource source);
  // The held input went away without its release (a dialog took the window, the window lost
  // focus, the button was hidden): ends the press as its own release would. True when the
  // turn should end.
  bool cancel();

  bool pressed() const { return pressed_; }
  std::optional<InputSource> source() const { return source_; }

 private:
  std::optional<InputSource> source_;
  bool pressed_ = false;
};

}  // namespace solvane::app
