// The project's own implementation of the part of std::expected the code uses, for the compilers
// whose standard library lacks it: clang 14, which builds the fuzz targets, cannot compile
// libstdc++ 12's <expected> (it needs conditionally trivial special members). Standard names
// become PascalCase, the behaviour is the standard's, and like g++ 12's std::expected it has no
// monadic members (and_then, transform, or_else, transform_error). Its tests build it with g++
// too and hold it to the same cases as std::expected. Code names it through
// core/base/expected.hpp only.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tovik::base_internal {

// Wraps an error so that Expected's constructors can tell it from a value, even where both have
// the same type: Expected<int, int>(5) holds a value, Expected<int, int>(Unexpected(5)) an error.
template <class E>
class Unexpected {
 public:
  // Unexpected itself is ruled out so that copying or moving one goes to the implicit constructors
  // instead of being taken here as an error to wrap.
  template <class Err = E>
  requires(!std::is_same_v<std::remove_cvref_t<Err>, Unexpected> &&
           std::is_constructible_v<E, Err>) constexpr explicit Unexpected(Err&& e)
      : error_(std::forward<Err>(e)) {}

  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  // A named member is an lvalue even in an rvalue-qualified method, so without the std::move this
  // would not bind to E&&.
  constexpr E&& error() && noexcept { return std::move(error_); }

  friend constexpr bool operator==(const Unexpected& a, const Unexpected& b) {
    return a.error_ == b.error_;
  }

 private:
  E error_;
};

// E can't be deduced through the constructor's own parameter Err. Taking E by value here also
// decays it: Unexpected("x") is an Unexpected<const char*>, not one of an array.
template <class E>
Unexpected(E) -> Unexpected<E>;

// Not a template, so one handler can catch a failed value() whatever the error type.
class BadExpectedAccessBase : public std::exception {
 public:
  const char* what() const noexcept override { return "bad access to an Expected without value"; }
};

template <class E>
class BadExpectedAccess : public BadExpectedAccessBase {
 public:
  explicit BadExpectedAccess(E e) : error_(std::move(e)) {}
  const E& error() const& noexcept { return error_; }

 private:
  E error_;
};

// Declared ahead because is_expected below is specialised on it.
template <class T, class E>
class Expected;

// Matches the exact type only: const or a reference gives false, so qualifiers have to be stripped
// before asking.
template <class X>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<Expected<T, E>> : std::true_type {};
template <class X>
struct is_unexpected : std::false_type {};
template <class E>
struct is_unexpected<Unexpected<E>> : std::true_type {};

template <class T, class E>
class Expected {
 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = Unexpected<E>;

  constexpr Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}

  // The exclusions leave in_place_t, Expected itself and Unexpected to their own constructors;
  // otherwise a T constructible from nearly anything would swallow them as values. The conversion
  // is implicit only where U converts implicitly to T.
  template <class U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> &&
           !std::is_same_v<std::remove_cvref_t<U>, Expected> &&
           !is_unexpected<std::remove_cvref_t<U>>::value &&
           std::is_constructible_v<T, U>) constexpr explicit(!std::is_convertible_v<U, T>)
      Expected(U&& v)
      : v_(std::in_place_index<0>, std::forward<U>(v)) {}

  template <class G>
  requires std::is_constructible_v<E, const G&>
  constexpr explicit(!std::is_convertible_v<const G&, E>) Expected(const Unexpected<G>& u)
      : v_(std::in_place_index<1>, u.error()) {}

  // The error is moved out and may change type on the way: an Unexpected<const char*> can fill an
  // Expected whose E is std::string.
  template <class G>
  requires std::is_constructible_v<E, G>
  constexpr explicit(!std::is_convertible_v<G, E>) Expected(Unexpected<G>&& u)
      : v_(std::in_place_index<1>, std::move(u).error()) {}

  template <class... Args>
  constexpr explicit Expected(std::in_place_t, Args&&... args)
      : v_(std::in_place_index<0>, std::forward<Args>(args)...) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  // Needs a value: std::get throws on the other alternative, and a throw out of a noexcept
  // function ends the program. value() is the checked way in.
  constexpr const T* operator->() const noexcept { return &std::get<0>(v_); }
  constexpr T* operator->() noexcept { return &std::get<0>(v_); }
  constexpr const T& operator*() const& noexcept { return std::get<0>(v_); }
  constexpr T& operator*() & noexcept { return std::get<0>(v_); }
  constexpr T&& operator*() && noexcept { return std::get<0>(std::move(v_)); }

  constexpr const T& value() const& {
    check();
    return std::get<0>(v_);
  }
  constexpr T& value() & {
    check();
    return std::get<0>(v_);
  }
  constexpr T&& value() && {
    check();
    return std::get<0>(std::move(v_));
  }

  // The mirror of operator*: call it only when has_value() is false.
  constexpr const E& error() const& noexcept { return std::get<1>(v_); }
  constexpr E& error() & noexcept { return std::get<1>(v_); }
  constexpr E&& error() && noexcept { return std::get<1>(std::move(v_)); }

  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  constexpr T value_or(U&& fallback) && {
    // Inside the method *this is an lvalue, so **this gives a T&; the std::move is what lets the
    // result be moved out rather than copied.
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
  }

  // Replaces a value or an error alike. The old content is destroyed before the new is built, so
  // the arguments must not refer into it.
  template <class... Args>
  constexpr T& emplace(Args&&... args) {
    return v_.template emplace<0>(std::forward<Args>(args)...);
  }

  // The variant compares which alternative is held before its content, so a value 3 and an error 3
  // are unequal even when T and E are both int.
  friend constexpr bool operator==(const Expected& a, const Expected& b) { return a.v_ == b.v_; }
  // Without the constraint this would compete with the comparison of two Expecteds. An Expected
  // holding an error equals no plain value.
  template <class U>
  requires(!is_expected<U>::value) friend constexpr bool operator==(const Expected& a, const U& b) {
    return a.has_value() && *a == b;
  }
  template <class G>
  friend constexpr bool operator==(const Expected& a, const Unexpected<G>& b) {
    return !a.has_value() && a.error() == b.error();
  }

 private:
  // Being const, this picks the const error() and copies it into the exception, so the Expected
  // still holds its error after the throw.
  constexpr void check() const {
    if (!has_value()) throw BadExpectedAccess<E>(error());
  }

  // Index 0 is the value and 1 the error. Access goes by index throughout, since access by type
  // would not compile when T and E are the same.
  std::variant<T, E> v_;
};

// A variant can't hold void, so success is kept as the absence of an error: a default-made one has
// succeeded.
template <class E>
class Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  using unexpected_type = Unexpected<E>;

  constexpr Expected() noexcept = default;
  constexpr explicit Expected(std::in_place_t) noexcept {}

  template <class G>
  requires std::is_constructible_v<E, const G&>
  constexpr explicit(!std::is_convertible_v<const G&, E>) Expected(const Unexpected<G>& u)
      : error_(std::in_place, u.error()) {}

  template <class G>
  requires std::is_constructible_v<E, G>
  constexpr explicit(!std::is_convertible_v<G, E>) Expected(Unexpected<G>&& u)
      : error_(std::in_place, std::move(u).error()) {}

  constexpr bool has_value() const noexcept { return !error_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr void operator*() const noexcept {}

  constexpr void value() const& {
    if (!has_value()) throw BadExpectedAccess<E>(error());
  }
  constexpr void value() && {
    // The error is moved into the exception but the optional stays engaged, so has_value() is
    // still false afterwards.
    if (!has_value()) throw BadExpectedAccess<E>(std::move(*error_));
  }

  // Needs a held error: dereferencing an empty optional is undefined, and nothing checks here.
  constexpr const E& error() const& noexcept { return *error_; }
  constexpr E& error() & noexcept { return *error_; }
  constexpr E&& error() && noexcept { return std::move(*error_); }

  // Turns a failure into success by destroying the error; on a success it changes nothing.
  constexpr void emplace() noexcept { error_.reset(); }

  friend constexpr bool operator==(const Expected& a, const Expected& b) {
    // Two successes compare equal as two empty optionals; a success and a failure never do.
    return a.error_ == b.error_;
  }
  template <class G>
  friend constexpr bool operator==(const Expected& a, const Unexpected<G>& b) {
    // The has_value() test comes first because error() may not be read on a success.
    return !a.has_value() && a.error() == b.error();
  }

 private:
  std::optional<E> error_;
};

}  // namespace tovik::base_internal
