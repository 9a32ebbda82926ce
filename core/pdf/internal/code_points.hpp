// Characters of UTF-8 text and their WinAnsi bytes, one at a time, for the PDF module's own use.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik::pdf_internal {

// Takes the next character off the front of `rest`, which must not be empty. A byte that does not
// begin a valid sequence (bad lead byte, missing or bad continuation, overlong form, surrogate,
// beyond U+10FFFF) is taken alone and gives U+FFFD.
char32_t take_code_point(std::string_view& rest);

// The WinAnsi byte of one character; nothing for a carriage return or a line feed.
std::optional<uint8_t> winansi_byte(char32_t c);

}  // namespace tovik::pdf_internal
