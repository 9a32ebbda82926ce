/*
 * Turns the text of a page-range request into groups of 0-based indices, and an index back into a
 * page number for messages. parse_page_ranges first refuses counts that are too large, then leaves
 * the work to parse_within_bounds and turns its memory exceptions into ordinary errors. The parser
 * cuts the text piece by piece, reads the numbers through parse_number, and checks each piece
 * completely before allocating its group. The first piece that fails ends the whole request.
 */
#include "core/pdf/page_ranges.hpp"

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "core/pdf/open_pdf.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// An unsigned decimal with at most one leading "+"; nothing for anything else, including a
// value beyond 64 bits.
std::optional<uint64_t> parse_number(std::string_view text) {
  // Only one sign is dropped, so in "++1" the second plus fails the digit test, and a lone "+" is
  // empty by the next line.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since the product could wrap unnoticed. With 1844674407370955161
    // read so far, a 5 still fits and gives 2^64 - 1, while a 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

CoreError not_a_range(std::string_view piece) {
  return error_from_message(
      fmt::format("\u201c{}\u201d isn't a page range. Use something like 1-3, 5, 8-.", piece));
}

// Expects a count already held to kMostPdfPages; the loops and the additions below rely on that
// bound.
Result<std::vector<PageGroup>> parse_within_bounds(std::string_view text, size_t count) {
  std::vector<PageGroup> groups;
  size_t chosen = 0;
  text = trim_white_space(text);
  if (text.empty()) {
    groups.reserve(count);
    for (size_t i = 0; i < count; ++i)
      groups.push_back({i});
    return groups;
  }

  while (!text.empty()) {
    const size_t cut = text.find_first_of(",;");
    const std::string_view piece = trim_white_space(text.substr(0, cut));
    text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    // Skipped pieces make ", ;," a success without groups, unlike a blank text, which gives one
    // group per page.
    if (piece.empty()) continue;

    std::optional<uint64_t> start, end;
    // Splits at the first dash only. In "1-2-3" the right side is "2-3", which is no number, so
    // the piece is refused.
    if (const size_t dash = piece.find('-'); dash != std::string_view::npos) {
      const std::string_view left = trim_white_space(piece.substr(0, dash));
      const std::string_view right = trim_white_space(piece.substr(dash + 1));
      start = left.empty() ? std::optional<uint64_t>(1) : parse_number(left);
      end = right.empty() ? std::optional<uint64_t>(count) : parse_number(right);
    } else {
      start = end = parse_number(piece);
    }
    if (!start || !end) return fail(not_a_range(piece));
    // Together these also keep the start within the count. For an empty document "-" becomes 1 to
    // 0 and fails as running backwards.
    if (*start < 1 || *start > *end || *end > count) {
      return fail(error_from_message(fmt::format("Pages {} are outside 1\u2013{}.", piece, count)));
    }

    // Can't wrap: the total was within the limit before, and one piece adds at most count. It is
    // tested before the group is reserved, so an excessive request costs no further memory.
    chosen += static_cast<size_t>(*end - *start + 1);
    if (chosen > kMostChosenPages) {
      return fail(error_from_message(
          fmt::format("The page ranges choose more than {} pages in all.", kMostChosenPages)));
    }
    PageGroup group;
    group.reserve(static_cast<size_t>(*end - *start + 1));
    for (uint64_t page = *start; page <= *end; ++page)
      group.push_back(static_cast<size_t>(page - 1));
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace

Result<std::vector<PageGroup>> parse_page_ranges(std::string_view text, size_t count) {
  // No document opened here has more pages, so no larger count may reach the loops.
  if (count > kMostPdfPages) {
    return fail(error_from_message(fmt::format(
        "A PDF of {} pages has more than the {} pages that can be split.", count, kMostPdfPages)));
  }
  try {
    return parse_within_bounds(text, count);
  } catch (const std::bad_alloc&) {
    return fail(error_from_message("There isn't enough memory for the page ranges."));
  } catch (const std::length_error&) {
    return fail(error_from_message("There isn't enough memory for the page ranges."));
  }
}

std::string page_number(uint64_t index) {
  // index + 1 written digit by digit from index / 10 and index % 10, which cannot wrap.
  const uint64_t tens = index / 10;
  const uint64_t last = index % 10 + 1;
  if (last < 10) return tens == 0 ? fmt::format("{}", last) : fmt::format("{}{}", tens, last);
  // The last digit was 9 and carries: index 99 has tens 9 and last 10, which gives "100".
  return fmt::format("{}0", tens + 1);
}

}  // namespace tovik
