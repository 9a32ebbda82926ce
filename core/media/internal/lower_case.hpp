// Unicode lower-casing for metadata tag names. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovik::media_internal {

// `text` (UTF-8; invalid bytes become U+FFFD) with every character lower-cased by the Unicode
// case mapping, including the mappings that change a character's length (U+0130 becomes "i"
// and a combining dot) and the final form of sigma at the end of a word.
std::string unicode_lower(std::string_view text);

}  // namespace tovik::media_internal
