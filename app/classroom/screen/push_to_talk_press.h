#pragma once

#include "app/classroom/voice_state.h"

#include <cstdint>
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

// Tells a held key's repeats from its release without waiting on the clock. A desktop that
// repeats a held key as a release and a press sends the two at the same moment, with the same
// timestamp (X11 without detectable auto-repeat, when Qt has not already marked them as
// repeats). So a release stands only once the events that came with it have been handled: the
// button checks it after the current pass of the event loop, and a press of the key before
// then with the release's timestamp undoes it.
class KeyRepeatFilter {
 public:
  // What a press of the key means.
  enum class Press {
    start,    // a press: start one if the key is not held yet
    repeat,   // the repeat of a key still held: nothing changes
    restart,  // a new press after a real release: end the held press, then start one
  };

  // The key's release: returns the ticket that the check after this pass hands to settle().
  std::uint64_t released(unsigned long timestamp);
  Press pressed(unsigned long timestamp, bool markedRepeat);
  // The check after the release's pass: true when that release stands, so the press ends.
  bool settle(std::uint64_t ticket);
  // Forgets a waiting release (the press ended some other way).
  void clear() { pending_.reset(); }

 private:
  struct Pending {
    unsigned long timestamp;
    std::uint64_t ticket;
  };
  std::optional<Pending> pending_;
  std::uint64_t nextTicket_ = 0;
};

}  // namespace solvane::app
