// Outcome<T, E>: a success value or a failure value of a kind of its own (a reply class, a
// sign-in error, a lock failure), for the operations whose callers sort failures by kind.
#pragma once
#include <utility>
#include <variant>

namespace tolve::signin {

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

}  // namespace tolve::signin
