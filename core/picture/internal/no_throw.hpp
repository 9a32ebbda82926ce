// The boundary between the picture operations' insides, which may throw std::bad_alloc (and, in
// theory, std::system_error from starting threads), and their public interface, which gives
// every failure as a Result. Pure; safe on any thread.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "core/base/result.hpp"

namespace tovik::picture_internal {

inline CoreError out_of_memory() {
  return error_from_message("There isn't enough memory to work on this picture.");
}

// Runs `body` (which gives a Result) and turns an exception it throws into a Message error.
template <class Body>
auto without_exceptions(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(out_of_memory());
  } catch (const std::length_error&) {
    return fail(out_of_memory());
  } catch (const std::exception& e) {
    return fail(error_from_message(e.what()));
  }
}

}  // namespace tovik::picture_internal
