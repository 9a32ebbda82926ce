// The program's Host and Shell: events to the windows' pages, work posted to the main thread, the
// island, the clipboard and the shortcut service; and the window work the commands ask for.
//
// Host may be called from any thread: an event or a window operation is handed to the main
// thread and done there, in the order sent. Once the program is ending, nothing more is posted.
// A clipboard write off the main thread waits there for the clipboard's answer.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/commands/shell.hpp"
#include "app/host/host.hpp"

namespace tovik {

class DesktopProgram;

class ProgramHost final : public Host {
 public:
  explicit ProgramHost(DesktopProgram& program) : program_(program) {}

  void emit_to_all(std::string_view event, std::string_view payload) override;
  void emit_to(std::string_view window, std::string_view event, std::string_view payload) override;
  bool has_window(std::string_view label) override;
  bool post_to_main(std::function<void()> work) override;
  void place_island() override;
  Result<void> write_clipboard_text(std::string_view text) override;
  bool parses_shortcut(std::string_view text) override;
  void unregister_shortcut(std::string_view text) override;
  Result<void> register_shortcut(std::string_view text) override;

  // Releases the writers waiting for the main thread's answer, which its loop no longer gives
  // once the program is ending; later writes fail at once. Called as the program ends, before it
  // waits for its pool.
  void end_main_thread_waits();

 private:
  struct MainThreadWaits {
    std::mutex mutex;
    std::condition_variable answered;
    bool ended = false;
  };

  DesktopProgram& program_;
  std::shared_ptr<MainThreadWaits> waits_ = std::make_shared<MainThreadWaits>();
};

class ProgramShell final : public Shell {
 public:
  explicit ProgramShell(DesktopProgram& program) : program_(program) {}

  void set_wheel_mode(std::string_view mode) override;
  void hide_wheel() override;
  void show_main_window() override;
  void resize_island(double width, double height) override;
  void hide_island() override;
  void show_island() override;

 private:
  DesktopProgram& program_;
};

}  // namespace tovik
