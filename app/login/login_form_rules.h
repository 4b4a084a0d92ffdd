#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace solvane::app {

// The checks of the login form, each on the text with white space trimmed at both ends. Only
// ASCII digits count as digits.
bool isPhoneValid(const QString& text);     // eleven digits, the first not 0
bool isCodeValid(const QString& text);      // six digits
bool isPasswordValid(const QString& text);  // 8 to 32 UTF-16 code units

// The wait before another SMS code may be asked for. It runs on a monotonic clock, so a change
// of the wall clock neither stretches nor skips it, and what it reports stays within
// [0, window] even for a clock that runs backwards.
class ResendCountdown final {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kWindow{60};

  explicit ResendCountdown(Clock clock = &std::chrono::steady_clock::now);

  void start();
  void clear();
  std::chrono::microseconds remaining() const;
  bool isRunning() const { return remaining().count() > 0; }
  // "获取验证码" while nothing remains, else the whole seconds left and "s" ("59s").
  QString label() const;

 private:
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> sentAt_;
};

}  // namespace solvane::app
