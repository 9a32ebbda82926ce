#include "app/desktop/internal/shell_parts.hpp"

#include "app/desktop/internal/desktop_program.hpp"
#include "app/desktop/internal/wheel_parts.hpp"
#include "app/events/events.hpp"
#include "app/tray/ayatana_tray.hpp"
#include "app/tray/shortcut_keys.hpp"
#include "app/tray/tray_menu.hpp"
#include "app/x11/x11_shortcuts.hpp"

namespace tovik {
namespace {

// The tray icon and what its menu's choices act on, kept as long as the program's parts.
struct TrayParts {
  std::unique_ptr<AyatanaTray> tray;
  std::function<void(std::string_view id)> choose;
  std::optional<Shortcut> quit_keys;
};

// The tray's "Quit Tovik" shows its accelerator; in the main window the keys do what it says,
// so the program can be quit where no tray shows the menu.
gboolean on_main_key(GtkWidget*, GdkEventKey* key, gpointer data) {
  auto* parts = static_cast<TrayParts*>(data);
  if (!parts->quit_keys || !key_press_matches(*parts->quit_keys, key->keyval, key->state)) {
    return FALSE;
  }
  parts->choose("quit");
  return TRUE;
}

std::optional<Shortcut> quit_keys() {
  for (const TrayEntry& entry : tray_menu_entries()) {
    if (entry.id != "quit") continue;
    if (auto shortcut = parse_shortcut(entry.accelerator)) return *shortcut;
  }
  return std::nullopt;
}

// The menu's choices need the state, which start-up has built by the time the tray exists.
Result<void> build_tray(DesktopProgram& program, bool gestures_checked,
                        const std::shared_ptr<TrayParts>& parts) {
  parts->choose = [&program, parts = parts.get()](std::string_view id) {
    State* state = program.state();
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
  auto tray =
      AyatanaTray::create(icon ? icon->string() : std::string(), gestures_checked,
                          [parts = parts.get()](std::string_view id) { parts->choose(id); });
  if (!tray) return fail(tray.error());
  parts->tray = std::move(*tray);
  parts->quit_keys = quit_keys();
  if (GtkWebWindow* main = program.windows().find(kMainWindow)) {
    g_signal_connect(main->gtk_window(), "key-press-event", G_CALLBACK(on_main_key), parts.get());
  }
  return {};
}

}  // namespace

ShellParts default_shell_parts() {
  auto tray = std::make_shared<TrayParts>();
  return {
      .build_tray =
          [tray](DesktopProgram& program, bool gestures_checked) {
            return build_tray(program, gestures_checked, tray);
          },
      .tray_icon_shown = [tray] { return tray->tray && tray->tray->icon_shown(); },
      .start_gesture_thread = start_program_gesture_thread,
      .make_shortcuts = [](DesktopProgram& program) -> std::unique_ptr<ShortcutService> {
        return std::make_unique<X11Shortcuts>([&program](const Shortcut&, ShortcutState state) {
          on_shortcut(state, [&program] { open_program_selection_wheel(program); });
        });
      },
      .make_wheel = make_session_wheel,
      .on_file_drag = wheel_file_drag,
  };
}

}  // namespace tovik
