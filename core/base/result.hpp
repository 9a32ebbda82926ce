// Result<T>: the value of every engine operation that can fail.
//
// An operation gives either its value or a CoreError; exceptions never cross a module's public
// interface. Build failures with the CoreError helpers and `std::unexpected`, or with `fail(...)`.
#pragma once

#include "core/base/core_error.hpp"
#include "core/base/expected.hpp"

namespace tovik {

template <class T>
using Result = std::expected<T, CoreError>;

// The failure form of any Result: `return fail(error_from_message("..."));`.
inline std::unexpected<CoreError> fail(CoreError error) {
  return std::unexpected<CoreError>(std::move(error));
}

}  // namespace tovik
