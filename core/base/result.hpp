// Result<T>: the value of every engine operation that can fail.
//
// An operation gives either its value or a CoreError; exceptions never cross a module's public
// interface. Build failures with the CoreError helpers and `Unexpected` (core/base/expected.hpp),
// or with `fail(...)`.
#pragma once

#include "core/base/core_error.hpp"
#include "core/base/expected.hpp"

namespace tovik {

template <class T>
using Result = Expected<T, CoreError>;

// The failure form of any Result: `return fail(error_from_message("..."));`.
inline Unexpected<CoreError> fail(CoreError error) {
  return Unexpected<CoreError>(std::move(error));
}

}  // namespace tovik
