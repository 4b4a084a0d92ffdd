#pragma once

#include "toolkit/core/app_error.h"

#include <memory>
#include <string>

namespace solvane::app {

// Whether whoever asked for a sign-in still waits for it. The login page holds one for as long
// as it is shown and withdraws it when it goes, however it goes. The account repository looks
// at it when the service has accepted and again after each write: a sign-in whose ticket is
// withdrawn before it has finished keeps nothing, so a page that closed without success never
// leaves the pupil signed in behind the classroom's back. Copies share one state; a ticket
// once withdrawn stays withdrawn.
class SignInTicket final {
 public:
  SignInTicket() : withdrawn_(std::make_shared<bool>(false)) {}

  void withdraw() { *withdrawn_ = true; }
  bool withdrawn() const { return *withdrawn_; }

 private:
  std::shared_ptr<bool> withdrawn_;
};

// A sign-in dropped because its ticket was withdrawn: nobody waits for its answer any more,
// and nothing of it was kept.
class SignInWithdrawnException final : public AppError {
 public:
  static constexpr const char* kTypeName = "SignInWithdrawnException";

  std::string toString() const override {
    return std::string(kTypeName) + ": the sign-in was withdrawn before it finished";
  }
};

}  // namespace solvane::app
