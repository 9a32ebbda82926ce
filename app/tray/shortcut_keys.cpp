/*
 * Maps a parsed shortcut onto X: shortcut_keysym finds the key's symbol by arithmetic where
 * symbols run in sequence and by table otherwise, and shortcut_modifier_mask translates the bits.
 * key_press_matches joins the two to test a key event.
 */
#include "app/tray/shortcut_keys.hpp"

#include <array>
#include <string_view>

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace tovik {
namespace {

struct NamedKey {
  std::string_view name;
  uint32_t keysym;
};

// Names are compared exactly, case included, so they must equal the key strings parse_shortcut
// produces; a name missing here yields no symbol.
constexpr auto kNamedKeys = std::to_array<NamedKey>({
    {"Space", XK_space},
    {"Tab", XK_Tab},
    {"Enter", XK_Return},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Prior},
    {"PageDown", XK_Next},
    {"Up", XK_Up},
    {"Down", XK_Down},
    {"Left", XK_Left},
    {"Right", XK_Right},
    {"PrintScreen", XK_Print},
    {"NumAdd", XK_KP_Add},
    {"NumSubtract", XK_KP_Subtract},
    {"NumMultiply", XK_KP_Multiply},
    {"NumDivide", XK_KP_Divide},
    {"NumDecimal", XK_KP_Decimal},
    {"VolumeUp", XF86XK_AudioRaiseVolume},
    {"VolumeDown", XF86XK_AudioLowerVolume},
    {"VolumeMute", XF86XK_AudioMute},
    {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaStop", XF86XK_AudioStop},
    {"MediaNextTrack", XF86XK_AudioNext},
    {"MediaPreviousTrack", XF86XK_AudioPrev},
});

// The header spells the mask in plain numbers and does not include X.h; this ties them to X's own
// names.
static_assert(kShortcutModifierMask == (ShiftMask | ControlMask | Mod1Mask | Mod4Mask));

}  // namespace

std::optional<uint32_t> shortcut_keysym(const Shortcut& shortcut) {
  std::string_view key = shortcut.key;
  if (key.size() == 1) {
    char c = key[0];
    // The keysyms of the printable ASCII characters are their codes; letters are lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return static_cast<uint32_t>(static_cast<unsigned char>(c));
  }
  if (key.size() == 4 && key.starts_with("Num") && key[3] >= '0' && key[3] <= '9') {
    return XK_KP_0 + static_cast<uint32_t>(key[3] - '0');
  }
  // The letter "F" was handled above as a single character. For "F12" the sum is XK_F1 + 12 - 1,
  // which is XK_F12.
  if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    uint32_t number = 0;
    for (char c : key.substr(1))
      number = number * 10 + static_cast<uint32_t>(c - '0');
    return XK_F1 + number - 1;
  }
  for (const NamedKey& named : kNamedKeys)
    if (named.name == key) return named.keysym;
  return std::nullopt;
}

unsigned shortcut_modifier_mask(uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kShiftModifier) mask |= ShiftMask;
  if (modifiers & kControlModifier) mask |= ControlMask;
  if (modifiers & kAltModifier) mask |= Mod1Mask;
  if (modifiers & kSuperModifier) mask |= Mod4Mask;
  return mask;
}

bool key_press_matches(const Shortcut& shortcut, uint32_t keysym, unsigned state) {
  auto wanted = shortcut_keysym(shortcut);
  if (!wanted) return false;
  // shortcut_keysym gives letters in lower case, so the pressed symbol is folded the same way
  // before comparing. Shift still counts, through `state`.
  if (keysym >= XK_A && keysym <= XK_Z) keysym = keysym - XK_A + XK_a;
  return keysym == *wanted &&
         (state & kShortcutModifierMask) == shortcut_modifier_mask(shortcut.modifiers);
}

}  // namespace tovik
