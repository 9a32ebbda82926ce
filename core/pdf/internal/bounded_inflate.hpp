// Flate data inflated with a ceiling on what it may grow to, so that a stream built to inflate
// without end costs bounded memory and time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::pdf_internal {

// The inflated bytes, or nothing when the data are damaged or would pass `limit` bytes.
std::optional<std::string> inflate_bounded(std::string_view deflated, size_t limit);

// How many bytes the data inflate to, counted without holding them and only as far as `limit`
// + 1 (which says "more than `limit`"; `limit` is below SIZE_MAX); nothing when they are
// damaged.
std::optional<size_t> inflated_size(std::string_view deflated, size_t limit);

}  // namespace tovik::pdf_internal
