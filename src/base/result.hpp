// Result<T>: a value or one human-readable error sentence. No exceptions cross
// subsystem boundaries; every fallible call returns one of these.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pellix {

// A type of its own, so that in a function returning Result<std::string> a plain string means
// success and an Error means failure.
struct Error {
  std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit on purpose: `return value;` and `return fail("...");` each
  // convert to the function's return type.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  // Tests success, not the content: a Result<bool> holding false still converts to true.
  explicit operator bool() const { return ok(); }

  // Check ok() first; asking for the side that is not held trips the assert. The && overload moves
  // the value out, as in std::move(r).value().
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  // On a temporary this overload is chosen, so the reference dies with the temporary.
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { assert(!ok()); return std::get<1>(v_).text; }
  Error take_error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  // Copies the held value, since it works on a const Result.
  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // Default construction means success, which is what `return {};` yields in a Status function.
  Result() = default;
  Result(Error e) : err_(std::move(e.text)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { assert(failed_); return err_; }
  Error take_error() && { return Error{std::move(err_)}; }

 private:
  std::string err_;
  // Kept apart from the text so that an error with an empty sentence still counts as a failure.
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace pellix

#define PELLIX_CONCAT_INNER(a, b) a##b
// The extra level lets __LINE__ expand before pasting; pasted directly, every temporary would
// share one name and two uses in a scope would clash.
#define PELLIX_CONCAT(a, b) PELLIX_CONCAT_INNER(a, b)

// PELLIX_TRY(auto x, expr): binds the value or returns the error from the enclosing function.
#define PELLIX_TRY(decl, expr) PELLIX_TRY_IMPL(decl, expr, PELLIX_CONCAT(pellix_try_, __LINE__))
// Expands to several statements so that `decl` stays visible afterwards, hence it cannot be the
// body of an unbraced if. Passing on a bare Error lets the enclosing function return a Result of
// another type.
#define PELLIX_TRY_IMPL(decl, expr, tmp)                          \
  auto tmp = (expr);                                              \
  if (!tmp.ok()) return std::move(tmp).take_error();              \
  decl = std::move(tmp).value()

// PELLIX_TRY_VOID(expr): returns the error of a Result<void> from the enclosing function.
#define PELLIX_TRY_VOID(expr) PELLIX_TRY_VOID_IMPL(expr, PELLIX_CONCAT(pellix_try_, __LINE__))
// The do/while makes it one statement, so it can follow an unbraced if.
#define PELLIX_TRY_VOID_IMPL(expr, tmp)                           \
  do {                                                            \
    auto tmp = (expr);                                            \
    if (!tmp.ok()) return std::move(tmp).take_error();            \
  } while (0)

// Coroutine variants.
#define PELLIX_CO_TRY(decl, expr) PELLIX_CO_TRY_IMPL(decl, expr, PELLIX_CONCAT(pellix_try_, __LINE__))
// A coroutine may not contain a plain return, so the error leaves through co_return.
#define PELLIX_CO_TRY_IMPL(decl, expr, tmp)                       \
  auto tmp = (expr);                                              \
  if (!tmp.ok()) co_return std::move(tmp).take_error();           \
  decl = std::move(tmp).value()
