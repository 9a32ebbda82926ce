/*
 * Parses shortcut texts and compares the symbol looked up for each with the X headers' constant,
 * so parser and table are tested together.
 */
#include "app/platform/shortcut_keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace tovik {
namespace {

// "K" expects the small letter's symbol, since the lookup ignores Shift.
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
    // Stops here when the text does not parse, because the next line dereferences the result.
    ASSERT_TRUE(shortcut) << c.text;
    EXPECT_EQ(shortcut_keysym(*shortcut), c.keysym) << c.text;
  }
}

}  // namespace
}  // namespace tovik
