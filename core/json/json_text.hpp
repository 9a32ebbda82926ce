// JSON text: the one way a JSON value becomes text, for the pages, the files and the lines the
// program writes.
//
// Writing never fails and never throws: in a string, bytes that are not UTF-8 (a stray byte, a
// sequence cut short) are written as U+FFFD where nlohmann's own writer would throw. Strings go
// through the program's one escaper (append_quoted in core/base), the rest as nlohmann writes
// it, so a value
// built from a file name that is not UTF-8 still reaches the page, marked, instead of ending the
// caller. A value whose strings are all UTF-8 is written exactly as nlohmann writes it. Pure,
// safe on any thread.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovik {

struct JsonTextStyle {
  // Spaces a level of nesting, each member and element on a line of its own; negative writes
  // the whole value on one line with no space at all.
  int indent = -1;
  // Every character past ASCII written as a \u escape (a pair for one past U+FFFF), for text
  // that is read as part of a script.
  bool ascii_only = false;
};

std::string json_text(const nlohmann::json& value, JsonTextStyle style = {});
std::string json_text(const nlohmann::ordered_json& value, JsonTextStyle style = {});

}  // namespace tovik
