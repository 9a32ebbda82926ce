// The X key symbols of a shortcut's key, which are also GDK's key values on every backend: the
// key grab and the menu's accelerators both look their key up here. Pure functions, safe on any
// thread.
#pragma once

#include <cstdint>
#include <optional>

#include "app/tray/shortcut.hpp"

namespace tovik {

// The key symbol the shortcut's key produces without Shift, or none for a key this table does
// not know.
std::optional<uint32_t> shortcut_keysym(const Shortcut& shortcut);

}  // namespace tovik
