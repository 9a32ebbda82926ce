/*
 * Fills ShellParts with the parts of a real desktop: the tray, the gesture thread, X11 shortcuts
 * and the session wheel. The tray and shortcut callbacks keep a reference to the DesktopProgram
 * and ask it for what they need when they fire, so the program must outlive them. A tray choice
 * and a shortcut can both lead to open_program_selection_wheel.
 */
#include "app/desktop/shell_parts.hpp"

#include "app/desktop/desktop_program.hpp"
#include "app/desktop/wheel_parts.hpp"
#include "app/platform/ayatana_tray.hpp"
#include "app/platform/x11_shortcuts.hpp"
#include "app/tray/tray_menu.hpp"

namespace tovik {
namespace {

// The tray icon lives as long as the program's parts; its menu's choices need the state, which
// start-up has built by the time the tray exists.
Result<void> build_tray(DesktopProgram& program, bool gestures_checked,
                        std::shared_ptr<std::unique_ptr<AyatanaTray>> holder) {
  // create needs the callback before there is a tray to refer to, so the callback shares the
  // holder, which is filled only once create succeeds.
  auto on_choice = [&program, holder](std::string_view id) {
    State* state = program.state();
    // A choice that comes while the state or the tray is absent is dropped.
    if (!state || !*holder) return;
    TrayMenuContext context{*state,
                            program.host(),
                            program.windows(),
                            **holder,
                            [&program] { open_program_selection_wheel(program); },
                            [&program](int code) { program.request_exit(code); }};
    on_tray_menu(context, id);
  };
  const auto& icon = program.options().icon;
  auto tray = AyatanaTray::create(icon ? icon->string() : std::string(), gestures_checked,
                                  std::move(on_choice));
  if (!tray) return fail(tray.error());
  *holder = std::move(*tray);
  return {};
}

}  // namespace

ShellParts default_shell_parts() {
  return {
      .build_tray =
          [holder = std::make_shared<std::unique_ptr<AyatanaTray>>()](DesktopProgram& program,
                                                                      bool gestures_checked) {
            return build_tray(program, gestures_checked, holder);
          },
      .start_gesture_thread = start_program_gesture_thread,
      .make_shortcuts = [](DesktopProgram& program) -> std::unique_ptr<ShortcutService> {
        // Which shortcut fired is ignored; only its state goes on to on_shortcut.
        return std::make_unique<X11Shortcuts>([&program](const Shortcut&, ShortcutState state) {
          on_shortcut(state, [&program] { open_program_selection_wheel(program); });
        });
      },
      .make_wheel = make_session_wheel,
      .on_file_drag = wheel_file_drag,
  };
}

}  // namespace tovik
