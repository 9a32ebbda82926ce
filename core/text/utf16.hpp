// UTF-16 to UTF-8.
//
// Used for UTF-16 text files and for readers whose formats spell characters as UTF-16 code units.
// Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// Decodes UTF-16 code units: a surrogate pair gives one character, and every unpaired surrogate
// gives U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace tovik
