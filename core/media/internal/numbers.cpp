/*
 * Wraps std::from_chars, which takes no leading plus, so one is cut off first.
 */
#include "core/media/internal/numbers.hpp"

#include <charconv>

namespace tovik::media_internal {

std::optional<double> read_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text ("12 kb") and overflow ("1e999") give nothing, while "inf" and "nan" pass.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tovik::media_internal
