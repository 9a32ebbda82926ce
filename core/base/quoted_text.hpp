// Text in double quotes with its quotes, backslashes and control characters escaped: the one
// escaper of strings, by JSON's rules for JSON text (json_text and the job list, which writes
// its lines directly), or by a message's for the reader's refusals, the blocking pool's reports
// and the like. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

enum class QuoteRules {
  // A JSON string: \" \\ \n \r \t \b \f, the other characters below U+0020 as \u00xx (lower-case
  // hex), everything else as it is.
  json,
  // A JSON string as `json`, with every character past ASCII as a \u escape too (a pair of
  // them past U+FFFF), for text read as part of a script.
  json_ascii,
  // A string in a message: \" \\ \n \r \t, NUL as \0, and the other control characters (U+0000
  // to U+001F, U+007F to U+009F) as \u{hex}.
  message,
};

// Appends `text` in double quotes escaped by `rules`. Fails, having appended part of it, when
// the text is not valid UTF-8. Text that is mostly plain ASCII, as paths and names are, is
// passed eight bytes at a time and needs no UTF-8 check.
bool append_quoted(std::string& out, std::string_view text, QuoteRules rules);

// `raw` in double quotes by the message rules; bytes that are not UTF-8 become U+FFFD first.
std::string quoted_text(std::string_view raw);

}  // namespace tovik
