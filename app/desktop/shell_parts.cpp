#include "app/desktop/shell_parts.hpp"

#include "app/desktop/desktop_program.hpp"
#include "app/events/events.hpp"
#include "app/platform/ayatana_tray.hpp"
#include "app/platform/x11_shortcuts.hpp"
#include "app/tray/tray_menu.hpp"
#include "app/wheel/selection.hpp"

namespace tovik {
namespace {

// The tray's "wheel" item and the shortcut's press: the wheel for the file manager's selection,
// which no Linux file manager tells, so the main window shows instead.
void open_wheel(DesktopProgram& program) {
  State* state = program.state();
  if (!state) return;
  static NoSelectionSource source;
  open_selection_wheel({*state, program.host(), program.desktop(), program.windows()}, source);
}

// The tray icon lives as long as the program's parts; its menu's choices need the state, which
// start-up has built by the time the tray exists.
Result<void> build_tray(DesktopProgram& program, bool gestures_checked,
                        std::shared_ptr<std::unique_ptr<AyatanaTray>> holder) {
  auto on_choice = [&program, holder](std::string_view id) {
    State* state = program.state();
    if (!state || !*holder) return;
    TrayMenuContext context{*state,
                            program.host(),
                            program.windows(),
                            **holder,
                            [&program] { open_wheel(program); },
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

// Offers nothing and hides the wheel window when asked.
class EmptyWheel final : public WheelService {
 public:
  explicit EmptyWheel(DesktopProgram& program) : program_(program) {}
  WheelContent wheel_content(const std::vector<std::filesystem::path>&, std::string_view) override {
    return {};
  }
  void set_wheel_mode(std::string_view) override {}
  void hide_wheel() override {
    if (ShellWindow* wheel = program_.windows().window(kWheelWindow)) wheel->hide();
  }

 private:
  DesktopProgram& program_;
};

}  // namespace

ShellParts default_shell_parts() {
  return {
      .build_tray =
          [holder = std::make_shared<std::unique_ptr<AyatanaTray>>()](DesktopProgram& program,
                                                                      bool gestures_checked) {
            return build_tray(program, gestures_checked, holder);
          },
      .start_gesture_thread = [](DesktopProgram&) -> Result<void> { return {}; },
      .make_shortcuts = [](DesktopProgram& program) -> std::unique_ptr<ShortcutService> {
        return std::make_unique<X11Shortcuts>([&program](const Shortcut&, ShortcutState state) {
          on_shortcut(state, [&program] { open_wheel(program); });
        });
      },
      .make_wheel = [](DesktopProgram& program) -> std::unique_ptr<WheelService> {
        return std::make_unique<EmptyWheel>(program);
      },
      .on_file_drag = [](DesktopProgram&, std::string_view, DropKind) {},
  };
}

}  // namespace tovik
