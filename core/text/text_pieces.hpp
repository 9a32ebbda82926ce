// Cutting text into pieces at a separator.
//
// Several text formats are read piece by piece between blank lines; they all cut the same way:
// scanning from the left, without overlap, so "a\n\n\nb" cut at "\n\n" gives "a" and "\nb".
// Pure function, safe on any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tovik {

// The pieces of `text` between occurrences of `separator` (not empty): n occurrences give n + 1
// pieces, some of which may be empty. The pieces point into `text`.
std::vector<std::string_view> split_pieces(std::string_view text, std::string_view separator);

// The same pieces handed to `each` one at a time, in order, with no list of them all: for text
// that may hold millions of pieces (a file of line feeds alone).
template <class Each>
void for_each_piece(std::string_view text, std::string_view separator, Each&& each) {
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    each(text.substr(start, at - start));
    start = at + separator.size();
  }
  each(text.substr(start));
}

}  // namespace tovik
