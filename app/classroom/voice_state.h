#pragma once

namespace solvane::app {

// Where a push-to-talk turn is: the whole classroom follows it (the board takes input only
// while idle).
enum class VoiceInteractorState {
  idle,
  talking,
  processing,
  responding,
};

// What started a press of the push-to-talk button; only the same source ends it.
enum class InputSource {
  keyboard,
  touch,
};

}  // namespace solvane::app
