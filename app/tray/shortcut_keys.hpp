// The X key symbols and modifier bits of a shortcut, which are also GDK's key values and state
// bits on X11: the key grab, the menu's accelerators and the main window's own keys look their key
// up here. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "app/tray/shortcut.hpp"

namespace tovik {

// The key symbol the shortcut's key produces without Shift, or none for a key this table does
// not know.
std::optional<uint32_t> shortcut_keysym(const Shortcut& shortcut);

// The modifiers a shortcut can name, as X state bits (Shift, Control, Mod1, Mod4); the lock keys
// and the rest are left out of every match.
inline constexpr unsigned kShortcutModifierMask = 1u | 4u | 8u | 64u;

// The X state bits of a shortcut's modifiers; Alt and Super sit on Mod1 and Mod4 in every usual
// keyboard map.
unsigned shortcut_modifier_mask(uint8_t modifiers);

// Whether a key press is the shortcut: the pressed key's symbol, a letter in either case (so Caps
// Lock changes nothing), and exactly the shortcut's modifiers among those a shortcut can name.
bool key_press_matches(const Shortcut& shortcut, uint32_t keysym, unsigned state);

}  // namespace tovik
