#pragma once

#include <QString>

#include <chrono>

namespace solvane::app {

// The time left before a lesson as the caption shows it: whole days ("1天") when there are
// any, zero-padded hours ("02小时") when there are any, then always minutes and seconds
// ("03分04秒"). Parts are truncated toward zero; a negative duration reads as zero.
QString formatCountdown(std::chrono::milliseconds duration);

}  // namespace solvane::app
