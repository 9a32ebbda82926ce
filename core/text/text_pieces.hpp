// Cutting text into pieces at a separator.
//
// Several text formats are read piece by piece between blank lines; they all cut the same way:
// scanning from the left, without overlap, so "a\n\n\nb" cut at "\n\n" gives "a" and "\nb".
// Pure function, safe on any thread.
#pragma once

#include <string_view>
#include <vector>

namespace tovik {

// The pieces of `text` between occurrences of `separator` (not empty): n occurrences give n + 1
// pieces, some of which may be empty. The pieces point into `text`.
std::vector<std::string_view> split_pieces(std::string_view text, std::string_view separator);

}  // namespace tovik
