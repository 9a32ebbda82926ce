// Text quoted for a message: in double quotes, with quotes, backslashes and control characters
// escaped, the way the reader's refusals and the blocking pool's reports show a string. Pure;
// safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// `raw` in double quotes; bytes that are not UTF-8 become U+FFFD first. Quotes and backslashes
// get a backslash, line feed, carriage return, tab and NUL are written \n, \r, \t and \0, and
// the other control characters (U+0000 to U+001F, U+007F to U+009F) as \u{hex}.
std::string quoted_text(std::string_view raw);

}  // namespace tovik
