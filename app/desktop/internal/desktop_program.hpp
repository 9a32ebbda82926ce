// The desktop program: one GtkApplication ("app.tovik.desktop") holding the three windows over
// the commands, the jobs and the engines.
//
// The first start becomes the running copy and runs start-up (`setup`) once the event loop is
// ready; a later start hands its command line and working folder to the running copy over
// GApplication's D-Bus command line and exits. The program lives in the background with its
// windows hidden until an exit request goes ahead: one with a code always, one without only while
// no job item is queued or running. Main thread unless a method says otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "app/commands/dispatcher.hpp"
#include "app/desktop/internal/program_tray.hpp"
#include "app/desktop_services/gio_desktop.hpp"
#include "app/desktop_services/gtk_file_clipboard.hpp"
#include "app/file_server/local_file_server.hpp"
#include "app/host/host.hpp"
#include "app/pages/page_event_gate.hpp"
#include "app/state/state.hpp"
#include "app/sync/pool_runner.hpp"
#include "app/sync/thread_group.hpp"
#include "app/tray/shortcut_service.hpp"
#include "app/web/bridge_handler.hpp"
#include "app/web/gdk_desktop.hpp"
#include "app/web/gtk_web_window.hpp"
#include "app/web/gtk_window_set.hpp"

namespace tovik {

struct ProgramOptions {
  std::filesystem::path pages_folder;
  // The folder holding the program's resources (resources/pdfium below it), when known.
  std::optional<std::filesystem::path> resource_folder;
  // The file of the default window icon, when it could be loaded; the tray shows it too.
  std::optional<std::filesystem::path> icon;
  // The development server the pages come from instead of the pages' folder.
  std::optional<std::string> dev_server;
  // Writes "tovik: ready ..." to standard error once the main page has loaded and its first
  // command is answered, and "tovik: wheel ready ..." once the wheel's page has
  // (TOVIK_PRINT_READY), for the start-up benchmark.
  bool print_ready = false;
  // The test build's control socket: the pages keep their events and the socket answers there.
  std::optional<std::filesystem::path> control_socket;
  // The test build's slow page (TOVIK_LATE_PAGE_MS): the main page starts loading this long after
  // start-up (the other pages' 3 s timer starts it at the latest), and every page listens to
  // events this long after its document started.
  std::chrono::milliseconds late_page{0};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

struct Readiness {
  bool page_loaded = false;
  bool command_answered = false;
  double loaded_ms = 0;
  double answered_ms = 0;
};

class ProgramHost;
class ProgramShell;
class ControlSocket;

class DesktopProgram final : private BridgeHandler {
 public:
  explicit DesktopProgram(ProgramOptions options);
  ~DesktopProgram() override;

  // Runs the application until it ends; gives the process's exit status. The arguments are
  // `split_arguments`'s carried ones.
  int run(int argc, char** argv);

  Host& host();
  std::shared_ptr<Host> shared_host();
  GtkWindowSet& windows() { return windows_; }
  Desktop& desktop() { return desktop_; }
  // The state, once start-up has built it; the command services with it.
  State* state() { return state_.get(); }
  const CommandServices* services() const { return services_.get(); }
  ShortcutService& shortcuts() { return *shortcuts_; }
  const ProgramOptions& options() const { return options_; }
  // The threads the program starts for itself; shutting down stops and joins them first.
  ThreadGroup& threads() { return threads_; }
  Readiness readiness() const { return readiness_; }

  // Ends the event loop when `exit_allowed` lets the request through; true when it does. A
  // request with a code ends the process with that code.
  bool request_exit(std::optional<int> code);

  // Runs `work` later on the main thread; false once the program is ending. Any thread.
  bool post_to_main(std::function<void()> work);

  // Hands an event's script to the page of the window `label`, or keeps it until that page has
  // loaded; a label without a window receives nothing.
  void deliver_event(std::string_view label, std::string script);

 private:
  class Framework;

  void on_command(std::string_view label, std::string command, nlohmann::json args,
                  BridgeAnswer answer) override;
  void on_page_loading(std::string_view label) override;
  void on_page_loaded(std::string_view label) override;
  void on_close_request(std::string_view label) override;
  void on_file_drag(std::string_view label, DropKind kind,
                    const std::vector<std::filesystem::path>& paths) override;
  // The events on their way to the page of `label`.
  PageEventGate& page_events(std::string_view label);
  void note_ready();
  void note_wheel_ready();
  void load_other_pages();
  // A refused close of the main window: a dialog on it says why (one at a time).
  void tell_why_main_stays();

  int on_command_line(GApplicationCommandLine* command_line);
  void shut_down();

  ProgramOptions options_;
  ProgramTray tray_;
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
  PoolRunner pool_;
  ThreadGroup threads_;
  GdkDesktop desktop_;
  GioOpener opener_;
  GtkFileClipboard file_clipboard_;
  std::shared_ptr<ProgramHost> host_;
  std::unique_ptr<ProgramShell> shell_;
  std::unique_ptr<ShortcutService> shortcuts_;
  WebViewSettings web_settings_;
  // The pages' media come from it; none when it could not start (the asset scheme serves then).
  std::unique_ptr<LocalFileServer> file_server_;
  // Released after the windows, whose views use it.
  WebContext web_context_;
  GtkWindowSet windows_;
  std::map<std::string, PageEventGate, std::less<>> page_events_;
  std::shared_ptr<State> state_;
  std::unique_ptr<CommandServices> services_;
  std::unique_ptr<ControlSocket> control_;
  GtkApplication* app_ = nullptr;
  GtkWidget* stay_notice_ = nullptr;
  bool started_ = false;
  bool ready_noted_ = false;
  Readiness readiness_;
  Readiness wheel_readiness_;
  bool wheel_ready_noted_ = false;
  std::optional<int> exit_code_;
  // The main loop's sources that call back into the program, removed when it shuts down.
  std::vector<guint> main_sources_;
};

}  // namespace tovik
