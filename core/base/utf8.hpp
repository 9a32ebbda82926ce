// UTF-8: the one decoder of the engine, and writing characters as UTF-8.
//
// Every part of the engine that looks at the characters of UTF-8 text (path names for messages,
// white space, lower-casing, PDF text) decodes them here, so they all agree on what is valid: the
// Unicode standard's well-formed sequences, with no overlong forms, no surrogates and nothing past
// U+10FFFF. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovik {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of decoding: a character and the bytes it took.
struct Utf8Char {
  // The character, or kReplacementCharacter when the bytes are not a valid sequence.
  char32_t value = kReplacementCharacter;
  // The length of the valid sequence, or of the maximal ill-formed subpart (at least 1), which is
  // what the Unicode standard recommends replacing with one U+FFFD.
  size_t length = 1;
  bool valid = false;
};

// The character at the start of `text`, which must not be empty.
Utf8Char decode_utf8_char(std::string_view text);

// Appends `c` as UTF-8. A surrogate or a value past U+10FFFF is appended as U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Text from bytes: every maximal ill-formed subpart becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace tovik
