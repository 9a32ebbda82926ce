// Unicode white space, for trimming and splitting text.
//
// "White space" is every character that the Unicode White_Space property marks (space, tab, line
// feed, vertical tab, form feed, carriage return, next line, no-break space, the typographic
// spaces of U+2000 to U+200A, the line and paragraph separators, and a few more). "Blank" text is
// empty or made only of such characters. Text is UTF-8; bytes that are not valid UTF-8 (a stray
// or cut sequence, an overlong form, an encoded surrogate) are never white space. All functions
// are pure and safe on any thread.
#pragma once

#include <string_view>

namespace tovik {

bool is_white_space(char32_t c);

// True when `text` is empty or holds only white space.
bool is_blank(std::string_view text);

// `text` without the white space at its start, at its end, or at both ends.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// The first word of `text`: what stands between its leading white space and the white space
// after it; empty when `text` is blank.
std::string_view first_word(std::string_view text);

}  // namespace tovik
