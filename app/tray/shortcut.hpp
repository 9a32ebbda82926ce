// The global shortcut's text: modifier names and one key joined by "+" ("Ctrl+Alt+Space",
// "CmdOrCtrl+Shift+K", "F9").
//
// Names are matched without regard to case and may have white space around them. The modifiers
// are Shift, Ctrl (Control), Alt (Option), Super (Meta, Cmd, Command) and CmdOrCtrl
// (CommandOrControl, CmdOrControl, CommandOrCtrl), which is Ctrl here as on every system but one;
// naming one twice is the same as naming it once. The key comes last: a letter, a digit, one of
// the characters , . / ; ' [ ] \ ` - =, the names of those characters (Comma, Period, Slash,
// Semicolon, Quote, BracketLeft, BracketRight, Backslash, Backquote, Minus, Equal) or Plus, F1 to
// F24, or a named key (Space, Tab, Enter, Escape, Backspace, Delete, Insert, Home, End, PageUp,
// PageDown, the arrows, PrintScreen, the keypad's Num0 to Num9 and NumAdd, NumSubtract,
// NumMultiply, NumDivide, NumDecimal, and the media keys). Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace tovik {

// Bits of Shortcut::modifiers.
inline constexpr uint8_t kShiftModifier = 1;
inline constexpr uint8_t kControlModifier = 2;
inline constexpr uint8_t kAltModifier = 4;
inline constexpr uint8_t kSuperModifier = 8;

struct Shortcut {
  uint8_t modifiers = 0;
  // The key in one spelling: an upper-case letter, a digit or a punctuation character ("K",
  // "5", ","), "F1" to "F24", or a named key as listed above ("Space", "PageUp", "Num5",
  // "VolumeUp").
  std::string key;

  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// The shortcut a text names, or why it names none.
Result<Shortcut> parse_shortcut(std::string_view text);

}  // namespace tovik
