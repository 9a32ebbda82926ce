// The tray icon and its menu as data, and what each choice in the menu does.
//
// The menu is a fixed table of eight entries (six items and two separators); a toolkit builds its
// own menu from it and hands every choice back to `on_tray_menu` by the item's id. The handler
// reaches the windows, the pages, the settings and the jobs only through what it is given, so it
// is tested without a tray. Main thread only, like every choice a tray delivers.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "app/host/host.hpp"
#include "app/state/state.hpp"
#include "app/windows/desktop.hpp"

namespace tovik {

inline constexpr std::string_view kTrayIdentifier = "tovik";
inline constexpr std::string_view kTrayTooltip = "Tovik";

enum class TrayEntryKind { item, check_item, separator };

struct TrayEntry {
  // Empty for a separator.
  std::string_view id;
  std::string_view label;
  TrayEntryKind kind = TrayEntryKind::item;
  // In the global shortcut's syntax, shown beside the label; empty for none.
  std::string_view accelerator;
};

// The menu's entries in their order; every item is enabled.
std::span<const TrayEntry> tray_menu_entries();

// The one check item of the menu, "Drag Gestures", as the toolkit holds it.
class TrayCheckItem {
 public:
  virtual ~TrayCheckItem() = default;
  // Sets the check mark without counting as a choice; a failure is the toolkit's to ignore.
  virtual void set_checked(bool checked) = 0;
};

// What the menu's choices act on. `open_selection_wheel` opens the wheel for the selection of
// the file manager in front (or the main window when there is none) and returns at once;
// `exit` ends the event loop with the code, a request that is never refused.
struct TrayMenuContext {
  State& state;
  Host& host;
  WindowSet& windows;
  TrayCheckItem& gestures;
  std::function<void()> open_selection_wheel;
  std::function<void(int)> exit;
};

// Acts on the choice of the item with this id (compared exactly); an unknown id does nothing.
// "gestures" sets the mark and the setting to the opposite of the stored setting and applies it,
// ignoring a failure to save; "quit" cancels every job before it asks to exit with code 0.
void on_tray_menu(TrayMenuContext& context, std::string_view id);

}  // namespace tovik
