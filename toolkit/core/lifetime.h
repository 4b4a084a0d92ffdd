#pragma once

#include <memory>

namespace solvane {

// What an object hands to work that may outlive it (a coroutine across a `co_await`, a callback
// queued to the event loop, a job finishing on another thread). The work keeps a
// `Lifetime::Watch` and asks `ended()` before it touches the object again.
//
// QObjects use `QPointer` instead; `std::enable_shared_from_this` stays for objects that pending
// I/O must keep alive (ownership, not a guard).
class Lifetime final {
 public:
  class Watch final {
   public:
    Watch() = default;

    // True once the owner is gone (or `Lifetime::end` was called), and for a default-made watch.
    [[nodiscard]] bool ended() const { return token_.expired(); }

   private:
    friend class Lifetime;
    explicit Watch(const std::shared_ptr<const char>& token) : token_(token) {}
    std::weak_ptr<const char> token_;
  };

  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;
  ~Lifetime() = default;

  [[nodiscard]] Watch watch() const { return Watch(token_); }

  // Ends every watch handed out so far, as if the owner were gone; later watches live again.
  void end() { token_ = std::make_shared<const char>('\0'); }

 private:
  std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

}  // namespace solvane
