// Expected<T, E>, Unexpected<E> and BadExpectedAccess<E>: std::expected under every compiler the
// project builds with.
//
// With g++ 12 they are std::expected and its companions. clang 14, which builds the fuzz targets,
// cannot compile libstdc++'s <expected> (it needs conditionally trivial special members), so
// the header comes out empty there and these names are the project's own implementation
// (internal/expected_standin.hpp), with the standard behaviour. Nothing is added to namespace
// std. Neither has monadic members (and_then, transform, or_else, transform_error). Include
// "core/base/result.hpp" rather than this header or <expected>.
#pragma once

#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
#else
#include "core/base/internal/expected_standin.hpp"
#endif

namespace tovik {

#if defined(__cpp_lib_expected)
template <class T, class E>
using Expected = std::expected<T, E>;
template <class E>
using Unexpected = std::unexpected<E>;
template <class E>
using BadExpectedAccess = std::bad_expected_access<E>;
#else
using base_internal::BadExpectedAccess;
using base_internal::Expected;
using base_internal::Unexpected;
#endif

}  // namespace tovik
