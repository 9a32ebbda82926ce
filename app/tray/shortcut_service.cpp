/*
 * Runs the callback on a press only, on the caller's thread.
 */
#include "app/tray/shortcut_service.hpp"

namespace tovik {

void on_shortcut(ShortcutState state, const std::function<void()>& open_selection_wheel) {
  if (state == ShortcutState::pressed) open_selection_wheel();
}

}  // namespace tovik
