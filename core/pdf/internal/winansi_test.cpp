/*
 * Checks the two stages of text conversion through tables of input and expected output: characters
 * to WinAnsi bytes, then bytes to an escaped literal body. A separate test follows the cursor
 * between calls, which the whole-text functions hide.
 */
#include "core/pdf/internal/winansi.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(WinAnsiTest, Bytes) {
  // The euro case splits its expected string because "\x805" would be read as one hexadecimal
  // escape. Among the control characters, five map to the byte of their own number while others
  // become "?".
  struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"plain", "plain"},
      {"caf\u00e9", "caf\xe9"},
      {"\u20ac5",
       "\x80"
       "5"},
      {"a\tb", "a b"},
      {"\u2212", "-"},
      {"x\u2009y\u202fz", "x y z"},
      {"\u00a0", "\xa0"},
      {"\u00ff\u00a1", "\xff\xa1"},
      {"\u2022 \u201cq\u201d \u2014 \u0178", "\x95 \x93q\x94 \x97 \x9f"},
      {"\u0081\u008d\u008f\u0090\u009d", "\x81\x8d\x8f\x90\x9d"},
      {"\u0080\u0082\u009f", "???"},
      {"\U0001F600", "?"},
      {"\u4e2d\u6587", "??"},
      {"\x0c", "\x0c"},
      {"a\r\nb\n", "ab"},
      {"\r\n\n\r", ""},
      {"", ""},
      // A broken sequence is one character per byte that cannot start one.
      {"a\xc3", "a?"},
      {"\xe2\x82z", "??z"},
      {"\xed\xa0\x80", "???"},
      {"\xc0\xaf", "??"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(winansi_bytes(c.text), c.bytes) << c.text;
  }
}

TEST(WinAnsiTest, CursorSkipsLineBreaksBeforeEachCharacter) {
  std::string_view rest = "\r\na\n\n";
  EXPECT_EQ(next_winansi_byte(rest), uint8_t{'a'});
  // Line breaks after a character stay until the next call, which uses them up and returns
  // nothing.
  EXPECT_EQ(rest, "\n\n");
  EXPECT_EQ(next_winansi_byte(rest), std::nullopt);
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(next_winansi_byte(rest), std::nullopt);
}

TEST(WinAnsiTest, LiteralBody) {
  // In the euro case the body is the escape \200 followed by the digit 5.
  struct {
    const char* text;
    const char* body;
  } cases[] = {
      {"caf\u00e9", "caf\\351"},
      {"\u20ac5", "\\2005"},
      {"a(b)", "a\\(b\\)"},
      {"back\\slash", "back\\\\slash"},
      {"\r\n", ""},
      {"\u00a0", "\\240"},
      {"\x0c", "\\014"},
      {"\x01\x7f", "\\001\\177"},
      {"\u2022", "\\225"},
      {"~ok~", "~ok~"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_literal(c.text), c.body) << c.text;
  }
}

}  // namespace
}  // namespace tovik
