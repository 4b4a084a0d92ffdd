#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <string>

namespace solvane::crash {

// Logs an exception that reached a boundary (a slot, an event, a detached coroutine) at error
// level and records it with the active crash reporter. Never throws.
void reportEscapedException(std::exception_ptr exception, const std::string& where) noexcept;

// Runs `body`, turning any exception into a report instead of letting it cross the boundary.
// Returns whether `body` finished without one.
bool runGuarded(const std::function<void()>& body, const std::string& where) noexcept;

namespace detail {
QCoro::Task<> guardTask(QCoro::Task<> task, std::string where);
}

// Starts a coroutine whose result nobody awaits (from a slot, say). An exception inside it is
// reported, not rethrown into the event loop.
inline void spawn(QCoro::Task<> task, std::string where) {
  detail::guardTask(std::move(task), std::move(where));
}

}  // namespace solvane::crash
