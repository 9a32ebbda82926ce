/*
 * Checks the shortcut parser against two tables, one of texts it must accept and one of texts it
 * must refuse, then checks that a release does nothing and a press acts. An accepted text is
 * compared as a whole Shortcut, a modifier mask plus the key's one settled spelling; a refused one
 * by its exact message.
 */
#include "app/tray/shortcut.hpp"

#include <gtest/gtest.h>

#include "app/tray/shortcut_service.hpp"

namespace tovik {
namespace {

constexpr uint8_t kCtrlAlt = kControlModifier | kAltModifier;

TEST(ShortcutTest, TextsThatNameAShortcut) {
  struct {
    const char* text;
    // A bit mask, so repeats and aliases collapse: "Ctrl+Ctrl+Q" sets the control bit once, and
    // four different modifiers together give 15.
    uint8_t modifiers;
    // The settled spelling, not the typed one: "z" becomes "Z" and "Return" becomes "Enter". The
    // plus key is written "Plus", since "+" separates the parts.
    const char* key;
  } cases[] = {
      {"Ctrl+Alt+Space", kCtrlAlt, "Space"},
      {"CmdOrCtrl+Shift+K", kControlModifier | kShiftModifier, "K"},
      {"commandorcontrol+k", kControlModifier, "K"},
      {"Control+Option+Meta+Shift+z", 15, "Z"},
      {"Super+Cmd+Command+1", kSuperModifier, "1"},
      {"Ctrl+Ctrl+Q", kControlModifier, "Q"},
      {" Ctrl + Alt + Space ", kCtrlAlt, "Space"},
      {"F9", 0, "F9"},
      {"Alt+f24", kAltModifier, "F24"},
      {"CmdOrCtrl+,", kControlModifier, ","},
      {"Ctrl+Comma", kControlModifier, ","},
      {"Ctrl+Plus", kControlModifier, "+"},
      {"Shift+\\", kShiftModifier, "\\"},
      {"Alt+Return", kAltModifier, "Enter"},
      {"Ctrl+ESC", kControlModifier, "Escape"},
      {"Ctrl+ArrowUp", kControlModifier, "Up"},
      {"Ctrl+PageDown", kControlModifier, "PageDown"},
      {"Ctrl+num5", kControlModifier, "Num5"},
      {"VolumeUp", 0, "VolumeUp"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_shortcut(c.text);
    // Has to stop the test on failure, as the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(*parsed, (Shortcut{c.modifiers, c.key})) << c.text;
  }
}

TEST(ShortcutTest, TextsThatNameNone) {
  struct {
    const char* text;
    // Function keys end at the accepted F24: F0, F25 and the zero-padded F01 are refused. Spaces
    // around a part are trimmed but do not split it, so "Alt Space" is one unknown name.
    const char* message;
  } cases[] = {
      {"", "the shortcut is empty"},
      {" \t", "the shortcut is empty"},
      {"Ctrl+Alt", "the shortcut names no key"},
      {"Ctrl+", "the shortcut has an empty part between its \"+\" signs"},
      {"+K", "the shortcut has an empty part between its \"+\" signs"},
      {"Ctrl++", "the shortcut has an empty part between its \"+\" signs"},
      {"Ctrl+K+L", "the shortcut names more than one key"},
      {"Ctrl+Space+F1", "the shortcut names more than one key"},
      {"K+Ctrl", "the key must come after the modifiers"},
      {"Ctrl+Foo", "\"Foo\" is neither a modifier nor a key"},
      {"Hyper+K", "\"Hyper\" is neither a modifier nor a key"},
      {"Ctrl+F0", "\"F0\" is neither a modifier nor a key"},
      {"Ctrl+F25", "\"F25\" is neither a modifier nor a key"},
      {"Ctrl+F01", "\"F01\" is neither a modifier nor a key"},
      {"Ctrl+\xC3\xA9", "\"\xC3\xA9\" is neither a modifier nor a key"},
      {"Ctrl+!", "\"!\" is neither a modifier nor a key"},
      {"Ctrl+Alt Space", "\"Alt Space\" is neither a modifier nor a key"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_shortcut(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().text(), c.message) << c.text;
  }
}

TEST(ShortcutTest, OnlyAPressOpensTheWheel) {
  int opened = 0;
  on_shortcut(ShortcutState::released, [&] { ++opened; });
  EXPECT_EQ(opened, 0);
  on_shortcut(ShortcutState::pressed, [&] { ++opened; });
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace tovik
