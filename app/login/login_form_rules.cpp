/*
 * Checks what is typed into the login form and times the wait between two SMS codes. The checks
 * keep no state, while the countdown stores only the moment of sending and works out the rest on
 * each call, so it needs no timer of its own.
 */
#include "app/login/login_form_rules.h"

#include "app/login/login_texts.h"

#include <QRegularExpression>

#include <algorithm>

namespace solvane::app {
namespace {

// Without the Unicode option \d is [0-9]: a full-width digit is not a digit here.
bool matchesWhole(const QString& pattern, const QString& text) {
  // Anchored so that the whole text has to match: unanchored, the phone pattern would also be
  // found inside a twelve-digit number.
  const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
  return expression.match(text).hasMatch();
}

constexpr int kPasswordMinLength = 8;
constexpr int kPasswordMaxLength = 32;

}  // namespace

bool isPhoneValid(const QString& text) {
  return matchesWhole(QStringLiteral("[1-9]\\d{10}"), text.trimmed());
}

bool isCodeValid(const QString& text) {
  return matchesWhole(QStringLiteral("\\d{6}"), text.trimmed());
}

bool isPasswordValid(const QString& text) {
  // Spaces inside the password count, those at the ends do not.
  const qsizetype length = text.trimmed().size();
  return length >= kPasswordMinLength && length <= kPasswordMaxLength;
}

ResendCountdown::ResendCountdown(Clock clock) : clock_(std::move(clock)) {}

void ResendCountdown::start() { sentAt_ = clock_(); }

void ResendCountdown::clear() { sentAt_.reset(); }

std::chrono::microseconds ResendCountdown::remaining() const {
  using std::chrono::microseconds;
  if (!sentAt_) return microseconds(0);
  const auto elapsed = std::chrono::duration_cast<microseconds>(clock_() - *sentAt_);
  const microseconds window(kWindow);
  // With 15 s elapsed this gives 45 s, with 70 s it gives 0. A clock that stepped back 5 s would
  // give 65 s and is held at 60 s.
  return std::clamp(window - elapsed, microseconds(0), window);
}

QString ResendCountdown::label() const {
  const auto left = remaining();
  if (left.count() == 0) return login_text::sendCode();
  // The cast drops the fraction, so 59.9 s reads "59s" and the last part of a second reads "0s"
  // while the countdown still runs.
  return QString::number(std::chrono::duration_cast<std::chrono::seconds>(left).count()) +
         QLatin1Char('s');
}

}  // namespace solvane::app
