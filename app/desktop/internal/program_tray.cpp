/*
 * Sends the tray menu's choices and the main window's quit keys through one handler, so both act
 * alike. Building stores that handler first, then creates the tray whose callback calls it, then
 * reads the quit keys and connects the key signal. The callbacks hold a plain pointer to the
 * parts, which therefore have to outlive whatever can still fire them.
 */
#include "app/desktop/internal/program_tray.hpp"

#include <functional>
#include <optional>
#include <string_view>

#include "app/desktop/internal/desktop_program.hpp"
#include "app/desktop/internal/wheel_parts.hpp"
#include "app/events/events.hpp"
#include "app/tray/ayatana_tray.hpp"
#include "app/tray/shortcut_keys.hpp"
#include "app/tray/tray_menu.hpp"

namespace tovik {

struct ProgramTray::Parts {
  std::unique_ptr<AyatanaTray> tray;
  std::function<void(std::string_view id)> choose;
  std::optional<Shortcut> quit_keys;
};

namespace {

// Takes the first "quit" entry whose accelerator parses and passes over one that does not. With no
// result the key handler matches no key.
std::optional<Shortcut> quit_keys() {
  for (const TrayEntry& entry : tray_menu_entries()) {
    if (entry.id != "quit") continue;
    if (auto shortcut = parse_shortcut(entry.accelerator)) return *shortcut;
  }
  return std::nullopt;
}

}  // namespace

ProgramTray::ProgramTray() : parts_(std::make_unique<Parts>()) {}

ProgramTray::~ProgramTray() = default;

// The menu's choices need the state, which start-up has built by the time the tray exists.
Result<void> ProgramTray::build(DesktopProgram& program, bool gestures_checked) {
  Parts* parts = parts_.get();
  parts->choose = [&program, parts](std::string_view id) {
    State* state = program.state();
    // The tray is still null while its own creation runs, so a choice arriving then is dropped.
    if (!state || !parts->tray) return;
    TrayMenuContext context{*state,
                            program.host(),
                            program.windows(),
                            *parts->tray,
                            [&program] { open_program_selection_wheel(program); },
                            [&program](int code) { program.request_exit(code); }};
    on_tray_menu(context, id);
  };
  const auto& icon = program.options().icon;
  auto tray = AyatanaTray::create(icon ? icon->string() : std::string(), gestures_checked,
                                  [parts](std::string_view id) { parts->choose(id); });
  // Returns before the key signal is connected, so a failed build leaves no key handler on the
  // main window.
  if (!tray) return fail(tray.error());
  parts->tray = std::move(*tray);
  parts->quit_keys = quit_keys();
  // The tray's "Quit Tovik" shows its accelerator; in the main window the keys do what it says.
  auto on_main_key = +[](GtkWidget*, GdkEventKey* key, gpointer data) -> gboolean {
    auto* pressed = static_cast<Parts*>(data);
    // FALSE lets GTK go on handling the key, so typing in the window still works; TRUE, for the
    // quit keys, stops it there.
    if (!pressed->quit_keys || !key_press_matches(*pressed->quit_keys, key->keyval, key->state)) {
      return FALSE;
    }
    pressed->choose("quit");
    return TRUE;
  };
  if (GtkWebWindow* main = program.windows().find(kMainWindow)) {
    g_signal_connect(main->gtk_window(), "key-press-event", G_CALLBACK(on_main_key), parts);
  }
  return {};
}

bool ProgramTray::icon_shown() const {
  return parts_->tray && parts_->tray->icon_shown();
}

}  // namespace tovik
