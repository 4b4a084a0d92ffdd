/*
 * Splits a duration into days, hours, minutes and seconds for the caption.
 */
#include "app/classroom/lesson_countdown.h"

namespace solvane::app {

QString formatCountdown(std::chrono::milliseconds duration) {
  const auto totalSeconds =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  const std::int64_t days = totalSeconds / 86400;
  // 93784 seconds give 1 day, 26 % 24 = 2 hours, 1563 % 60 = 3 minutes and 4 seconds.
  const std::int64_t hours = totalSeconds / 3600 % 24;
  const std::int64_t minutes = totalSeconds / 60 % 60;
  const std::int64_t seconds = totalSeconds % 60;
  auto twoDigits = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QChar('0')); };
  QString text;
  if (days > 0) text += QString::number(days) + QStringLiteral("天");
  // Zero hours are left out even after days: exactly one day reads 1天00分00秒.
  if (hours > 0) text += twoDigits(hours) + QStringLiteral("小时");
  return text + twoDigits(minutes) + QStringLiteral("分") + twoDigits(seconds) +
         QStringLiteral("秒");
}

}  // namespace solvane::app
