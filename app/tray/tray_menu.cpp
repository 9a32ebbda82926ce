/*
 * Holds the tray menu as a constant table and turns a chosen id into its effect. A page choice
 * shows the main window and then sends its page the name to go to, while the gestures choice flips
 * a stored setting. Nothing is kept here between choices; the state lives behind the context
 * passed in.
 */
#include "app/tray/tray_menu.hpp"

#include <array>

#include "app/events/events.hpp"
#include "app/state/apply_settings.hpp"
#include "app/windows/placement.hpp"

namespace tovik {
namespace {

// The ids are matched as literals in on_tray_menu, so one renamed here alone would make its choice
// do nothing.
constexpr std::array<TrayEntry, 8> kEntries{{
    {"open", "Open Tovik", TrayEntryKind::item, ""},
    {"wheel", "Convert Explorer Selection\u2026", TrayEntryKind::item, ""},
    {"activity", "Show Activity", TrayEntryKind::item, ""},
    {"", "", TrayEntryKind::separator, ""},
    {"gestures", "Drag Gestures", TrayEntryKind::check_item, ""},
    {"settings", "Settings\u2026", TrayEntryKind::item, "CmdOrCtrl+,"},
    {"", "", TrayEntryKind::separator, ""},
    {"quit", "Quit Tovik", TrayEntryKind::item, "CmdOrCtrl+Q"},
}};

void show_page(TrayMenuContext& context, std::string_view page) {
  show_main_window(context.windows);
  // A page that misses the event stays where it was; the window is shown all the same.
  (void)emit_navigate(context.host, page);
}

void toggle_gestures(TrayMenuContext& context) {
  // Works on a copy of the stored setting and never reads the mark, so a mark that has drifted is
  // brought back in line by the next choice.
  AppSettings next = context.state.settings().get();
  next.gestures = !next.gestures;
  context.gestures.set_checked(next.gestures);
  // A failed save has no place to be shown from a menu.
  (void)apply_settings(context.state, context.host, std::move(next));
}

}  // namespace

std::span<const TrayEntry> tray_menu_entries() {
  return kEntries;
}

void on_tray_menu(TrayMenuContext& context, std::string_view id) {
  if (id == "open") {
    show_main_window(context.windows);
  } else if (id == "wheel") {
    context.open_selection_wheel();
  } else if (id == "activity") {
    show_page(context, "activity");
  } else if (id == "settings") {
    show_page(context, "settings");
  } else if (id == "gestures") {
    toggle_gestures(context);
  } else if (id == "quit") {
    // Passing no job id cancels them all, and it comes first because the exit request ends the
    // event loop.
    context.state.jobs()->cancel_jobs(std::nullopt);
    context.exit(0);
  }
}

}  // namespace tovik
