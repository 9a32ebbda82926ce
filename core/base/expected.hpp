// std::expected for every compiler the project builds with.
//
// g++ 12 ships std::expected. clang 14, which builds the fuzz targets, cannot compile libstdc++'s
// <expected> (it needs conditionally trivial special members), so the header comes out empty
// there. For that build only, this file supplies the part of std::expected the project uses, with
// the standard names and behaviour, so that the code reads the same under both compilers. Like
// g++ 12's, it has no monadic members (and_then, transform, or_else, transform_error).
// Include "core/base/result.hpp" rather than <expected> directly.
#pragma once

#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
#else
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <class E>
class unexpected {
 public:
  template <class Err = E>
  requires(!is_same_v<remove_cvref_t<Err>, unexpected> &&
           is_constructible_v<E, Err>) constexpr explicit unexpected(Err&& e)
      : error_(std::forward<Err>(e)) {}

  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  constexpr E&& error() && noexcept { return std::move(error_); }

  friend constexpr bool operator==(const unexpected& a, const unexpected& b) {
    return a.error_ == b.error_;
  }

 private:
  E error_;
};

template <class E>
unexpected(E) -> unexpected<E>;

class bad_expected_access_base : public exception {
 public:
  const char* what() const noexcept override { return "bad access to std::expected without value"; }
};

template <class E>
class bad_expected_access : public bad_expected_access_base {
 public:
  explicit bad_expected_access(E e) : error_(std::move(e)) {}
  const E& error() const& noexcept { return error_; }

 private:
  E error_;
};

struct unexpect_t {
  explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

template <class T, class E>
class expected;

namespace expected_detail {
template <class X>
struct is_expected : false_type {};
template <class T, class E>
struct is_expected<expected<T, E>> : true_type {};
template <class X>
struct is_unexpected : false_type {};
template <class E>
struct is_unexpected<unexpected<E>> : true_type {};
}  // namespace expected_detail

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = unexpected<E>;

  constexpr expected() requires is_default_constructible_v<T> : v_(in_place_index<0>) {}

  template <class U = T>
  requires(!is_same_v<remove_cvref_t<U>, in_place_t> && !is_same_v<remove_cvref_t<U>, expected> &&
           !expected_detail::is_unexpected<remove_cvref_t<U>>::value &&
           is_constructible_v<T, U>) constexpr explicit(!is_convertible_v<U, T>) expected(U&& v)
      : v_(in_place_index<0>, std::forward<U>(v)) {}

  template <class G>
  requires is_constructible_v<E, const G&>
  constexpr explicit(!is_convertible_v<const G&, E>) expected(const unexpected<G>& u)
      : v_(in_place_index<1>, u.error()) {}

  template <class G>
  requires is_constructible_v<E, G>
  constexpr explicit(!is_convertible_v<G, E>) expected(unexpected<G>&& u)
      : v_(in_place_index<1>, std::move(u).error()) {}

  template <class... Args>
  constexpr explicit expected(in_place_t, Args&&... args)
      : v_(in_place_index<0>, std::forward<Args>(args)...) {}

  template <class... Args>
  constexpr explicit expected(unexpect_t, Args&&... args)
      : v_(in_place_index<1>, std::forward<Args>(args)...) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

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

  constexpr const E& error() const& noexcept { return std::get<1>(v_); }
  constexpr E& error() & noexcept { return std::get<1>(v_); }
  constexpr E&& error() && noexcept { return std::get<1>(std::move(v_)); }

  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  constexpr T value_or(U&& fallback) && {
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  constexpr T& emplace(Args&&... args) {
    return v_.template emplace<0>(std::forward<Args>(args)...);
  }

  friend constexpr bool operator==(const expected& a, const expected& b) { return a.v_ == b.v_; }
  template <class U>
  requires(!expected_detail::is_expected<U>::value) friend constexpr bool operator==(
      const expected& a, const U& b) {
    return a.has_value() && *a == b;
  }
  template <class G>
  friend constexpr bool operator==(const expected& a, const unexpected<G>& b) {
    return !a.has_value() && a.error() == b.error();
  }

 private:
  constexpr void check() const {
    if (!has_value()) throw bad_expected_access<E>(error());
  }

  variant<T, E> v_;
};

template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  using unexpected_type = unexpected<E>;

  constexpr expected() noexcept = default;
  constexpr explicit expected(in_place_t) noexcept {}

  template <class G>
  requires is_constructible_v<E, const G&>
  constexpr explicit(!is_convertible_v<const G&, E>) expected(const unexpected<G>& u)
      : error_(in_place, u.error()) {}

  template <class G>
  requires is_constructible_v<E, G>
  constexpr explicit(!is_convertible_v<G, E>) expected(unexpected<G>&& u)
      : error_(in_place, std::move(u).error()) {}

  template <class... Args>
  constexpr explicit expected(unexpect_t, Args&&... args)
      : error_(in_place, std::forward<Args>(args)...) {}

  constexpr bool has_value() const noexcept { return !error_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr void operator*() const noexcept {}

  constexpr void value() const& {
    if (!has_value()) throw bad_expected_access<E>(error());
  }
  constexpr void value() && {
    if (!has_value()) throw bad_expected_access<E>(std::move(*error_));
  }

  constexpr const E& error() const& noexcept { return *error_; }
  constexpr E& error() & noexcept { return *error_; }
  constexpr E&& error() && noexcept { return std::move(*error_); }

  constexpr void emplace() noexcept { error_.reset(); }

  friend constexpr bool operator==(const expected& a, const expected& b) {
    return a.error_ == b.error_;
  }
  template <class G>
  friend constexpr bool operator==(const expected& a, const unexpected<G>& b) {
    return !a.has_value() && a.error() == b.error();
  }

 private:
  optional<E> error_;
};

}  // namespace std
#endif
