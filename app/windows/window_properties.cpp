#include "app/windows/window_properties.hpp"

#include "app/events/events.hpp"

namespace tovik {
namespace {

// The wheel and the island float over whatever the user is working in and never take its place.
// The wheel takes the keys when it opens for a selection; the island never does, so the window
// the user works in keeps them while jobs come and go.
WindowProperties floating(std::string_view label, std::string_view page, std::string_view title,
                          LogicalSize size, bool accepts_focus) {
  return {.label = label,
          .page = page,
          .title = title,
          .size = size,
          .min_size = std::nullopt,
          .visible = false,
          .resizable = false,
          .always_on_top = true,
          .decorated = false,
          .transparent = true,
          .focus_on_show = false,
          .accepts_focus = accepts_focus,
          .shadow = false,
          .in_taskbar = false,
          .on_all_workspaces = true};
}

}  // namespace

std::array<WindowProperties, 3> window_properties(bool open_at_launch) {
  WindowProperties main{.label = kMainWindow,
                        .page = "index.html",
                        .title = "Tovik",
                        .size = {1040, 720},
                        .min_size = LogicalSize{780, 560},
                        .visible = open_at_launch};
  return {main, floating(kWheelWindow, "index.html?view=wheel", "Tovik Wheel", {396, 396}, true),
          floating(kIslandWindow, "index.html?view=island", "Tovik Activity", {400, 96}, false)};
}

}  // namespace tovik
