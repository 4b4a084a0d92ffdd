/*
 * Carries either a value or an error out of a fallible call. `Result<T>` records its case as the
 * variant's index, 0 for a value and 1 for an error, while `Result<void>` keeps just the error
 * pointer and reads null as success. The accessors assert the matching case, so callers test the
 * outcome first.
 */
#pragma once

#include "toolkit/core/app_error.h"
#include "toolkit/core/type_name.h"

#include <cassert>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace solvane {

// The outcome of a fallible operation: a value, or an error. Callers branch on the case; an
// outcome nobody looks at does not compile.
template <class T>
class [[nodiscard]] Result {
 public:
  using ValueType = T;

  static Result ok(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result error(AppErrorPtr error) {
    assert(error && "an error Result needs an error");
    return Result(std::in_place_index<1>, std::move(error));
  }

  bool isOk() const { return state_.index() == 0; }
  bool isError() const { return !isOk(); }
  // Tells the outcome, not the value: `Result<bool>::ok(false)` converts to true.
  explicit operator bool() const { return isOk(); }

  const T& value() const& {
    assert(isOk());
    // With asserts compiled out, `std::get` still throws `std::bad_variant_access` on an error.
    return std::get<0>(state_);
  }
  // The reference points into this Result, so the value must be moved out before the Result goes
  // away.
  T&& value() && {
    assert(isOk());
    return std::get<0>(std::move(state_));
  }
  const AppErrorPtr& error() const {
    assert(isError());
    return std::get<1>(state_);
  }
  // The error as a subtype, or null when it is another kind of error (or no error at all).
  template <class E>
  std::shared_ptr<const E> errorAs() const {
    return isError() ? std::dynamic_pointer_cast<const E>(error()) : nullptr;
  }

  // `Result<int>::ok(5)` gives "Result<int>.ok(5)".
  std::string toString() const {
    const std::string prefix = "Result<" + typeNameOf<T>() + ">.";
    if (isOk()) return prefix + "ok(" + textOf(value()) + ")";
    return prefix + "error(" + error()->toString() + ")";
  }

 private:
  template <std::size_t I, class... Args>
  explicit Result(std::in_place_index_t<I> index, Args&&... args)
      : state_(index, std::forward<Args>(args)...) {}

  std::variant<T, AppErrorPtr> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using ValueType = void;

  static Result ok() { return Result(nullptr); }
  static Result error(AppErrorPtr error) {
    // A null error would be indistinguishable from success here.
    assert(error && "an error Result needs an error");
    return Result(std::move(error));
  }

  bool isOk() const { return error_ == nullptr; }
  bool isError() const { return !isOk(); }
  explicit operator bool() const { return isOk(); }

  const AppErrorPtr& error() const {
    assert(isError());
    return error_;
  }
  template <class E>
  std::shared_ptr<const E> errorAs() const {
    // Casting a null pointer gives null, so success needs no separate test.
    return std::dynamic_pointer_cast<const E>(error_);
  }

  std::string toString() const {
    return isOk() ? "Result<void>.ok(null)" : "Result<void>.error(" + error_->toString() + ")";
  }

 private:
  explicit Result(AppErrorPtr error) : error_(std::move(error)) {}
  AppErrorPtr error_;
};

using VoidResult = Result<void>;

}  // namespace solvane
