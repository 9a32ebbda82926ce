/*
 * Looks for a GPU render node, turns that and the window's transparency into one of three drawing
 * choices, and writes the choice into the WebKit settings. The decision itself touches neither the
 * disk nor WebKit, so it can be checked with plain booleans.
 */
#include "app/web/web_renderer.hpp"

#include <string_view>
#include <system_error>

namespace tovik {

bool has_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  // A missing or unreadable folder sets `error`, and a failed step does too, so either ends the
  // search and counts as having no render node.
  for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

PageDrawing page_drawing(bool see_through, bool render_node) {
  if (see_through) return PageDrawing::composited;
  return render_node ? PageDrawing::engine_default : PageDrawing::uncomposited;
}

void choose_page_drawing(WebKitSettings* settings, bool see_through) {
  switch (page_drawing(see_through, has_render_node("/dev/dri"))) {
    case PageDrawing::engine_default:
      break;
    case PageDrawing::composited:
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
      break;
    case PageDrawing::uncomposited:
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
      break;
  }
}

}  // namespace tovik
