#include "app/state/apply_settings.hpp"

#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "app/events/events.hpp"
#include "app/settings/settings_file.hpp"

namespace tovik {
namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

}  // namespace

Result<AppSettings> apply_settings(State& state, Host& host, AppSettings next) {
  // Two changes at once would write the same temporary file together.
  std::lock_guard change(state.settings_change_mutex());
  AppSettings old = state.settings().exchange(next);
  if (auto saved = save_settings(next, state.settings_path()); !saved) {
    return fail(CoreError::message(error_text(saved.error())));
  }
  if (next.parallel != old.parallel) state.jobs()->set_parallel(next.parallel);
  if (next.shortcut != old.shortcut) {
    if (host.parses_shortcut(old.shortcut)) host.unregister_shortcut(old.shortcut);
    if (!is_blank(next.shortcut)) {
      if (auto registered = host.register_shortcut(next.shortcut); !registered) {
        return fail(CoreError::message(
            fmt::format("That shortcut can't be used: {}", error_text(registered.error()))));
      }
    }
  }
  // Saving has already written the same record, so it is known to be writable.
  if (auto text = serialize_settings(next)) host.emit_to_all(kSettingsEvent, *text);
  return next;
}

}  // namespace tovik
