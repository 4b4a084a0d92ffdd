#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace solvane {

// What an object hands to work that may outlive it (a coroutine across a `co_await`, a callback
// queued to the event loop, a job finishing on another thread).
//
// A member coroutine never awaits bare: it awaits through `guard`, which answers what the work
// gave, or "ended" (`std::nullopt`, or false for work without a value) when the owner is gone,
// ended or closed by the time the work is back:
//
//   auto loading = lifetime_.guard(store_.load(name));
//   const auto loaded = co_await loading;
//   if (!loaded) co_return;  // the owner is gone: touch nothing of it
//
// A callback or a job keeps a `Lifetime::Watch` and asks `ended()` before it touches the object
// again. QObjects may use the `guard(this, task)` form below instead of a member;
// `std::enable_shared_from_this` stays for objects that pending I/O must keep alive (ownership,
// not a guard).
class Lifetime final {
 public:
  class Watch final {
   public:
    Watch() = default;

    // True once the owner is gone (or `Lifetime::end` or `close` was called), and for a
    // default-made watch.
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

  // Ends every watch handed out so far, as if the owner were gone; later watches live again
  // (unless closed).
  void end() {
    if (token_) token_ = std::make_shared<const char>('\0');
  }

  // Ends every watch for good, those handed out later too: for an owner that is closed before
  // it is destroyed and must do nothing more.
  void close() { token_.reset(); }
  [[nodiscard]] bool closed() const { return !token_; }

  // Awaits `task` and answers its value, or `std::nullopt` when the owner is gone (destroyed,
  // ended or closed) once the task is done. The watch is taken here, before anything suspends.
  // The task itself runs to its end either way and must not need the owner.
  template <class T>
  [[nodiscard]] QCoro::Task<std::optional<T>> guard(QCoro::Task<T> task) const {
    return awaitWhileAlive(watch(), std::move(task));
  }
  // The same for work without a value: true when the owner still lives.
  [[nodiscard]] QCoro::Task<bool> guard(QCoro::Task<> task) const {
    return awaitWhileAlive(watch(), std::move(task));
  }
  // The same for work on another thread.
  template <class T>
  [[nodiscard]] auto guard(QFuture<T> future) const {
    return guard(finished(std::move(future)));
  }

 private:
  template <class T>
  static QCoro::Task<std::optional<T>> awaitWhileAlive(Watch alive, QCoro::Task<T> task) {
    T value = co_await std::move(task);
    if (alive.ended()) co_return std::nullopt;
    co_return std::optional<T>(std::move(value));
  }
  static QCoro::Task<bool> awaitWhileAlive(Watch alive, QCoro::Task<> task) {
    co_await std::move(task);
    co_return !alive.ended();
  }
  template <class T>
  static QCoro::Task<T> finished(QFuture<T> future) {
    if constexpr (std::is_void_v<T>) {
      co_await future;
    } else {
      co_return co_await future;
    }
  }

  std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

namespace lifetime_detail {

template <class T>
QCoro::Task<std::optional<T>> awaitWhileAlive(QPointer<const QObject> alive, QCoro::Task<T> task) {
  T value = co_await std::move(task);
  if (!alive) co_return std::nullopt;
  co_return std::optional<T>(std::move(value));
}

inline QCoro::Task<bool> awaitWhileAlive(QPointer<const QObject> alive, QCoro::Task<> task) {
  co_await std::move(task);
  co_return !alive.isNull();
}

}  // namespace lifetime_detail

// The QObject form of `Lifetime::guard`: "ended" once `owner` is destroyed. Guarded this way,
// a QObject needs no `Lifetime` member.
template <class T>
[[nodiscard]] QCoro::Task<std::optional<T>> guard(const QObject* owner, QCoro::Task<T> task) {
  return lifetime_detail::awaitWhileAlive(QPointer<const QObject>(owner), std::move(task));
}
[[nodiscard]] inline QCoro::Task<bool> guard(const QObject* owner, QCoro::Task<> task) {
  return lifetime_detail::awaitWhileAlive(QPointer<const QObject>(owner), std::move(task));
}

}  // namespace solvane
