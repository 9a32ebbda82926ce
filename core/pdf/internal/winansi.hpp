// Text as the standard PDF fonts see it: WinAnsi bytes and the literal strings that carry them.
//
// Every text this program draws into a PDF goes through here. Each character becomes one byte of
// the Windows-1252 code page; carriage returns and line feeds become nothing, a tab and the thin
// spaces a space, the minus sign a hyphen, and whatever has no place in the code page a "?". The
// bytes are then written as the body of a PDF literal string, escaped so that the body is plain
// printable ASCII. Text is UTF-8; a byte that does not begin a valid sequence counts as one
// character outside the code page. All functions are pure and safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The WinAnsi byte of the next character of `rest`, which is advanced past it (and past any
// carriage returns and line feeds before it); nothing once only those, or nothing, remain.
std::optional<uint8_t> next_winansi_byte(std::string_view& rest);

// All WinAnsi bytes of `text`, in order: one per character except carriage returns and line feeds.
std::string winansi_bytes(std::string_view text);

// The literal string body of `text`: its WinAnsi bytes, escaped, without the parentheses.
std::string pdf_literal(std::string_view text);

// The literal string body of bytes taken as they are: "(", ")" and "\" get a backslash before
// them, other printable ASCII stays, and every other byte becomes a backslash and three octal
// digits.
std::string escape_pdf_literal(std::string_view bytes);

}  // namespace tovik
