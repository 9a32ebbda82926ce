// UTF-16 to UTF-8, and writing one character as UTF-8.
//
// Used for UTF-16 text files and for readers whose formats spell characters as UTF-16 code units.
// Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// Appends `c` as UTF-8. A surrogate or a value past U+10FFFF is appended as U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Decodes UTF-16 code units: a surrogate pair gives one character, and every unpaired surrogate
// gives U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace tovik
