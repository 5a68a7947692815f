// Success values and failures. Failures are returned, never thrown.
#pragma once
#include <string>
#include <utility>
#include <variant>

namespace tolve {

struct Error {
  std::string message;
};

inline Error error(std::string message) { return Error{std::move(message)}; }

// Outcome<T, E>: a success value or a failure value of a kind of its own, for operations
// whose callers sort failures by kind (a reply class, a lock failure).
template <typename T, typename E>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Outcome(E failure) : v_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// Result<T>: a success value or an error text.
template <typename T>
class [[nodiscard]] Result : public Outcome<T, Error> {
 public:
  using Outcome<T, Error>::Outcome;
  const std::string& error() const { return this->failure().message; }
};

// Result of an operation with no value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_; }

 private:
  std::string err_;
  bool failed_ = false;
};

inline Result<void> success() { return {}; }

}  // namespace tolve
