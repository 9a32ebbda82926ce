/*
 * Checks the key symbols and the matching of key presses, both from shortcut texts run through
 * parse_shortcut, so the spellings of the parser and the symbol table are tested together.
 */
#include "app/tray/shortcut_keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace tovik {
namespace {

// The cases cover the separate routes to a symbol: single characters, keypad digits, function keys
// and table names. Aliases such as "Esc" and "ArrowLeft" show that the parser's one spelling is
// what gets looked up.
TEST(ShortcutKeysTest, EveryKindOfKeyHasItsSymbol) {
  struct {
    const char* text;
    uint32_t keysym;
  } cases[] = {
      {"Ctrl+Alt+Space", XK_space},
      {"K", XK_k},
      {"7", XK_7},
      {"Comma", XK_comma},
      {"Plus", XK_plus},
      {"Backslash", XK_backslash},
      {"F1", XK_F1},
      {"F12", XK_F12},
      {"F24", XK_F24},
      {"Num0", XK_KP_0},
      {"Num9", XK_KP_9},
      {"NumDecimal", XK_KP_Decimal},
      {"PageUp", XK_Prior},
      {"Enter", XK_Return},
      {"ArrowLeft", XK_Left},
      {"Esc", XK_Escape},
      {"VolumeUp", XF86XK_AudioRaiseVolume},
      {"MediaPreviousTrack", XF86XK_AudioPrev},
  };
  for (const auto& c : cases) {
    auto shortcut = parse_shortcut(c.text);
    // Stops the test before a failed parse is dereferenced.
    ASSERT_TRUE(shortcut) << c.text;
    EXPECT_EQ(shortcut_keysym(*shortcut), c.keysym) << c.text;
  }
}

TEST(ShortcutKeysTest, AKeyPressMatchesByItsSymbolAndExactlyTheNamedModifiers) {
  // X's state bits: X.h's own names collide with the test framework's.
  constexpr unsigned kShiftMask = 1, kLockMask = 2, kControlMask = 4, kMod1Mask = 8, kMod2Mask = 16,
                     kMod4Mask = 64;
  // Lock bits in `state` are ignored, but an extra Shift, Alt or Super refuses the match. XK_Q
  // with Control and Shift therefore fails for "CmdOrCtrl+Q" and passes for "Ctrl+Shift+Q", though
  // the symbol is the same.
  struct {
    const char* shortcut;
    uint32_t keysym;
    unsigned state;
    bool matches;
  } cases[] = {
      {"CmdOrCtrl+Q", XK_q, kControlMask, true},
      // Caps Lock gives the capital's symbol and its own bit; Num Lock its bit alone.
      {"CmdOrCtrl+Q", XK_Q, kControlMask | kLockMask, true},
      {"CmdOrCtrl+Q", XK_q, kControlMask | kMod2Mask, true},
      {"CmdOrCtrl+Q", XK_q, 0, false},
      {"CmdOrCtrl+Q", XK_Q, kControlMask | kShiftMask, false},
      {"CmdOrCtrl+Q", XK_q, kControlMask | kMod1Mask, false},
      {"CmdOrCtrl+Q", XK_w, kControlMask, false},
      {"Ctrl+Shift+Q", XK_Q, kControlMask | kShiftMask, true},
      {"Super+F9", XK_F9, kMod4Mask, true},
      {"Alt+Space", XK_space, kMod1Mask, true},
      {"Alt+Space", XK_space, kMod1Mask | kMod4Mask, false},
  };
  for (const auto& c : cases) {
    auto shortcut = parse_shortcut(c.shortcut);
    ASSERT_TRUE(shortcut) << c.shortcut;
    EXPECT_EQ(key_press_matches(*shortcut, c.keysym, c.state), c.matches)
        << c.shortcut << " " << c.keysym << " " << c.state;
  }
}

}  // namespace
}  // namespace tovik
