// Which link targets a written page may carry.
#pragma once

#include <string_view>

namespace tovik::document_internal {

// Whether a browser following `target` would run or show content the link itself carries: a
// "javascript:", "vbscript:" or "data:" target, told apart as a browser reads it, with any
// letter case, with the white space and control characters it ignores anywhere in it, and with
// character references decoded. A page written from a document leaves such a link out and
// keeps its text.
bool is_script_link(std::string_view target);

}  // namespace tovik::document_internal
