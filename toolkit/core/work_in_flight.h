#pragma once

#include <chrono>
#include <functional>

namespace solvane {

// Runs the calling thread's event loop until `done` holds or `bound` passes; answers whether it
// held. For the few places that must let queued work finish where no event loop runs any more
// (the program's end).
bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

// Work that quitting lets finish instead of cutting it off: a player telling its native end to
// stop, say. Such work holds a token for as long as it runs; once the pages are gone, the
// program runs its event loop until no token is held, within a bound. Without that, a coroutine
// still waiting for an answer when the event loop ends would never finish.
class WorkInFlight final {
 public:
  class Token final {
   public:
    Token();
    ~Token();
    Token(Token&& other) noexcept;
    Token& operator=(Token&& other) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

   private:
    bool held_ = true;
  };

  static int count();
  // Runs the event loop until no token is held or `bound` passes; answers whether none is.
  static bool settle(std::chrono::milliseconds bound);
};

}  // namespace solvane
