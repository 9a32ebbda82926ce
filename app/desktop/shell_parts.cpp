#include "app/desktop/shell_parts.hpp"

#include "app/desktop/desktop_program.hpp"
#include "app/events/events.hpp"

namespace tovik {
namespace {

class NoShortcuts final : public ShortcutService {
 public:
  bool parses_shortcut(std::string_view) override { return false; }
  void unregister_shortcut(std::string_view) override {}
  Result<void> register_shortcut(std::string_view) override {
    return fail(CoreError::message("Global shortcuts are not available in this build."));
  }
};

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
      .build_tray = [](DesktopProgram&, bool) -> Result<void> { return {}; },
      .start_gesture_thread = [](DesktopProgram&) -> Result<void> { return {}; },
      .make_shortcuts = [](DesktopProgram&) -> std::unique_ptr<ShortcutService> {
        return std::make_unique<NoShortcuts>();
      },
      .make_wheel = [](DesktopProgram& program) -> std::unique_ptr<WheelService> {
        return std::make_unique<EmptyWheel>(program);
      },
      .on_file_drag = [](DesktopProgram&, std::string_view, DropKind) {},
  };
}

}  // namespace tovik
