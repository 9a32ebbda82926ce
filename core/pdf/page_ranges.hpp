// Page ranges as the user types them for a split: "1-3, 5, 8-".
//
// Pieces are separated by commas or semicolons; each is a page number or a range "a-b" whose
// ends may be left out (from the first page, to the last). Pages are counted from 1 in the text
// and from 0 in the result. A pure function, safe on any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

// One contiguous run of 0-based page indices, ascending, never empty.
using PageGroup = std::vector<size_t>;

// The groups of `text` for a document of `count` pages, in the order written; groups may overlap
// or repeat. A blank text gives one group per page. A piece that is not a number or a range fails
// with "“{piece}” isn't a page range. Use something like 1-3, 5, 8-."; one that starts at 0, runs
// backwards or ends past the last page with "Pages {piece} are outside 1–{count}.".
Result<std::vector<PageGroup>> parse_page_ranges(std::string_view text, size_t count);

}  // namespace tovik
