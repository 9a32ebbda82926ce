// Page ranges as the user types them for a split: "1-3, 5, 8-".
//
// Pieces are separated by commas or semicolons; each is a page number or a range "a-b" whose
// ends may be left out (from the first page, to the last). Pages are counted from 1 in the text
// and from 0 in the result. A pure function, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

// The most page indices the groups of one text may hold together, so that a short text naming
// every page again and again stays within memory.
inline constexpr size_t kMostChosenPages = 1'000'000;

// One contiguous run of 0-based page indices, ascending, never empty.
using PageGroup = std::vector<size_t>;

// The groups of `text` for a document of `count` pages, in the order written; groups may overlap
// or repeat. A blank text gives one group per page. A piece that is not a number or a range fails
// with "“{piece}” isn't a page range. Use something like 1-3, 5, 8-."; one that starts at 0, runs
// backwards or ends past the last page with "Pages {piece} are outside 1–{count}."; a count over
// kMostPdfPages, or groups holding more than kMostChosenPages indices in all, with a sentence
// saying so.
Result<std::vector<PageGroup>> parse_page_ranges(std::string_view text, size_t count);

// The 1-based page number of the 0-based `index` as text, right at the top of 64 bits too (index
// 2^64 - 1 is page 18446744073709551616, not page 0), for messages about pages asked for.
std::string page_number(uint64_t index);

}  // namespace tovik
