#include "app/desktop/internal/desktop_program.hpp"

#include <cstdio>

#include <fmt/format.h>
#include <glib-unix.h>

#include "app/desktop/internal/control_socket.hpp"
#include "app/desktop/internal/program_host.hpp"
#include "app/desktop/internal/wheel_parts.hpp"
#include "app/desktop/program_arguments.hpp"
#include "app/events/events.hpp"
#include "app/jobs/engine_work.hpp"
#include "app/settings/config_folder.hpp"
#include "app/startup/startup.hpp"
#include "app/web/main_thread_calls.hpp"
#include "app/windows/placement.hpp"
#include "app/windows/window_shapes.hpp"
#include "app/x11/x11_shortcuts.hpp"
#include "core/pdfium/pdfium.hpp"

namespace tovik {
namespace {

// What a close of the main window says when it is refused (no tray icon, work open).
constexpr std::string_view kStayNoticeTitle = "Tovik is still working";
constexpr std::string_view kStayNoticeText =
    "Without a tray icon this window is the only way back to Tovik, so it stays open while a "
    "conversion or a tool is queued or running. Stop them in Activity, or press Ctrl+Q to stop "
    "them and quit.";

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

// What start-up asks of the framework, over this program.
class DesktopProgram::Framework final : public StartupFramework {
 public:
  Framework(DesktopProgram& program, std::vector<std::string> arguments,
            std::filesystem::path working_folder)
      : program_(program),
        arguments_(std::move(arguments)),
        working_folder_(std::move(working_folder)),
        selection_start_(launch_request(arguments_, working_folder_).selection) {}

  Host& host() override { return program_.host(); }
  Result<std::filesystem::path> config_folder() override { return tovik::config_folder(); }
  std::optional<std::filesystem::path> resource_folder() override {
    return program_.options_.resource_folder;
  }
  void record_pdfium_folder(const std::filesystem::path& folder) override {
    set_pdfium_folder(folder);
  }
  std::shared_ptr<Jobs> create_jobs(std::shared_ptr<CurrentSettings> settings,
                                    uint64_t parallel) override {
    return tovik::create_jobs({program_.shared_host(), std::move(settings), &program_.pool_,
                               std::make_shared<EngineWork>()},
                              parallel);
  }
  void manage_state(std::shared_ptr<State> state) override {
    program_.state_ = state;
    program_.services_ = std::make_unique<CommandServices>(
        CommandServices{*state, program_.host(), *program_.shell_, program_.opener_,
                        program_.file_clipboard_, program_.pool_});
  }
  Result<void> create_window(const WindowProperties& window) override {
    WindowProperties wanted = window;
    // A file manager's selection asks for the wheel alone: the main window stays hidden even
    // where it opens at launch, until the tray or a later start shows it.
    if (selection_start_ && window.label == kMainWindow) wanted.visible = false;
    auto made =
        create_web_window(wanted, program_.web_context_.get(), program_.web_settings_, program_);
    if (!made) return fail(made.error());
    // The main page comes first; the hidden wheel and island load theirs once it has loaded and
    // its first command is answered, so that their web processes do not compete with it at start
    // (on two cores they held back the start-up script of the page, which asks for its first data
    // once it has loaded). A start for a file manager's selection shows the wheel alone, so its
    // page comes first instead, and the others follow once it has loaded.
    if (selection_start_) {
      if (window.label == kWheelWindow) (*made)->load_page();
    } else if (window.label == kMainWindow) {
      // The test build's slow page starts loading late.
      if (program_.options_.late_page.count() > 0) {
        program_.main_sources_.push_back(g_timeout_add(
            static_cast<guint>(program_.options_.late_page.count()),
            [](gpointer self) -> gboolean {
              auto* program = static_cast<DesktopProgram*>(self);
              if (GtkWebWindow* main = program->windows_.find(kMainWindow)) main->load_page();
              return G_SOURCE_REMOVE;
            },
            &program_));
      } else {
        (*made)->load_page();
      }
    }
    // Until their pages say what they draw: the wheel's hub, the island's panel.
    if (window.label == kWheelWindow) (*made)->set_drawn_region(wheel_region(window.size.width, 0));
    if (window.label == kIslandWindow) {
      (*made)->set_drawn_region(island_region(window.size.width, window.size.height));
    }
    program_.windows_.add(std::move(*made));
    return {};
  }
  Result<void> build_tray(bool gestures_checked) override {
    return program_.tray_.build(program_, gestures_checked);
  }
  void warn(std::string_view target, std::string_view message) override {
    std::fprintf(stderr, "[WARN %.*s] %.*s\n", static_cast<int>(target.size()), target.data(),
                 static_cast<int>(message.size()), message.data());
  }
  Result<void> start_gesture_thread() override { return start_program_gesture_thread(program_); }
  std::vector<std::string> command_line() override { return arguments_; }
  std::filesystem::path working_folder() override { return working_folder_; }
  Result<void> start_launch_files(std::vector<std::filesystem::path> files) override {
    ThreadGroup& threads = program_.threads_;
    return threads.spawn([&threads, host = program_.shared_host(), files = std::move(files)] {
      if (threads.sleep_for(kLaunchFilesDelay)) {
        deliver_launch_files(*host, files, std::chrono::milliseconds(0));
      }
    });
  }
  void open_selection(std::vector<std::filesystem::path> files) override {
    open_program_given_selection(program_, std::move(files));
  }

 private:
  DesktopProgram& program_;
  std::vector<std::string> arguments_;
  std::filesystem::path working_folder_;
  bool selection_start_;
};

DesktopProgram::DesktopProgram(ProgramOptions options) : options_(std::move(options)) {
  host_ = std::make_shared<ProgramHost>(*this);
  shell_ = std::make_unique<ProgramShell>(*this);
  shortcuts_ = std::make_unique<X11Shortcuts>([this](const Shortcut&, ShortcutState state) {
    on_shortcut(state, [this] { open_program_selection_wheel(*this); });
  });
  web_settings_.pages_folder = options_.pages_folder;
  web_settings_.dev_server = options_.dev_server;
  web_settings_.record_events = options_.control_socket.has_value();
  web_settings_.late_listening = options_.late_page;
}

DesktopProgram::~DesktopProgram() {
  shut_down();
  if (stay_notice_ != nullptr) gtk_widget_destroy(stay_notice_);
  if (app_ != nullptr) g_object_unref(app_);
}

Host& DesktopProgram::host() {
  return *host_;
}

std::shared_ptr<Host> DesktopProgram::shared_host() {
  return host_;
}

bool DesktopProgram::post_to_main(std::function<void()> work) {
  if (!open_->load()) return false;
  struct Posted {
    std::shared_ptr<std::atomic<bool>> open;
    std::function<void()> work;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        if (posted->open->load()) posted->work();
        return G_SOURCE_REMOVE;
      },
      new Posted{open_, std::move(work)}, [](gpointer data) { delete static_cast<Posted*>(data); });
  return true;
}

bool DesktopProgram::request_exit(std::optional<int> code) {
  if (state_ && !exit_allowed(*state_->jobs(), code)) return false;
  exit_code_ = code.value_or(0);
  if (app_ != nullptr) g_application_quit(G_APPLICATION(app_));
  return true;
}

void DesktopProgram::on_command(std::string_view label, std::string command, nlohmann::json args,
                                BridgeAnswer answer) {
  const bool from_main = label == kMainWindow;
  const bool from_wheel = label == kWheelWindow;
  auto respond = [this, from_main, from_wheel, answer = std::move(answer)](CommandAnswer result) {
    const bool ok = result.ok;
    answer(ok, std::move(result.json));
    // The wheel is ready once it has its slices, which a refusal does not bring.
    if (from_main || (from_wheel && ok)) {
      post_to_main([this, from_main] {
        Readiness& readiness = from_main ? readiness_ : wheel_readiness_;
        if (readiness.command_answered) return;
        readiness.command_answered = true;
        readiness.answered_ms = ms_since(options_.started);
        if (from_main) {
          note_ready();
        } else {
          note_wheel_ready();
        }
      });
    }
  };
  if (!services_) {
    respond(error_answer("The program is still starting."));
    return;
  }
  // The responder may be kept by a task that ends on another thread; it only posts back here.
  auto shared = std::make_shared<decltype(respond)>(std::move(respond));
  dispatch_command(*services_, command, args,
                   [shared](CommandAnswer result) { (*shared)(result); });
}

void DesktopProgram::load_other_pages() {
  for (const std::string& label : windows_.labels())
    windows_.find(label)->load_page();
}

PageEventGate& DesktopProgram::page_events(std::string_view label) {
  return page_events_.try_emplace(std::string(label)).first->second;
}

void DesktopProgram::deliver_event(std::string_view label, std::string script) {
  GtkWebWindow* window = windows_.find(label);
  if (window == nullptr) return;
  if (auto now = page_events(label).send(std::move(script))) window->run_script(*now);
}

void DesktopProgram::on_page_loading(std::string_view label) {
  page_events(label).page_loading();
}

void DesktopProgram::on_page_loaded(std::string_view label) {
  if (GtkWebWindow* window = windows_.find(label)) {
    for (const std::string& script : page_events(label).page_loaded())
      window->run_script(script);
    window->page_loaded();
  }
  if (label == kWheelWindow && !wheel_readiness_.page_loaded) {
    wheel_readiness_.page_loaded = true;
    wheel_readiness_.loaded_ms = ms_since(options_.started);
    note_wheel_ready();
  }
  // The wheel loaded first (a start for a file manager's selection): the other pages now.
  if (label == kWheelWindow) load_other_pages();
  if (label != kMainWindow || readiness_.page_loaded) return;
  readiness_.page_loaded = true;
  readiness_.loaded_ms = ms_since(options_.started);
  note_ready();
}

void DesktopProgram::note_ready() {
  if (ready_noted_ || !readiness_.page_loaded || !readiness_.command_answered) return;
  ready_noted_ = true;
  if (options_.print_ready) {
    std::fprintf(stderr, "tovik: ready: page loaded %.1f ms, first command answered %.1f ms\n",
                 readiness_.loaded_ms, readiness_.answered_ms);
  }
  load_other_pages();
}

void DesktopProgram::note_wheel_ready() {
  if (wheel_ready_noted_ || !wheel_readiness_.page_loaded || !wheel_readiness_.command_answered)
    return;
  wheel_ready_noted_ = true;
  if (options_.print_ready) {
    std::fprintf(stderr,
                 "tovik: wheel ready: page loaded %.1f ms, first command answered %.1f ms\n",
                 wheel_readiness_.loaded_ms, wheel_readiness_.answered_ms);
  }
}

void DesktopProgram::on_close_request(std::string_view label) {
  const bool tray_shown = tray_.icon_shown();
  CloseEffect effect =
      state_ ? close_effect(label, tray_shown, *state_->jobs()) : CloseEffect::hide;
  switch (effect) {
    case CloseEffect::hide:
      hide_on_close(windows_, label);
      break;
    case CloseEffect::exit:
      request_exit(std::nullopt);
      break;
    case CloseEffect::stay:
      // Refused as every exit without a code is while work is open; the window is the only way
      // back to the program, so it stays, and says why.
      tell_why_main_stays();
      break;
  }
}

void DesktopProgram::tell_why_main_stays() {
  if (stay_notice_ != nullptr) {
    gtk_window_present(GTK_WINDOW(stay_notice_));
    return;
  }
  GtkWebWindow* main = windows_.find(kMainWindow);
  GtkWidget* notice = gtk_message_dialog_new(
      main != nullptr ? main->gtk_window() : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
      GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", std::string(kStayNoticeTitle).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(notice), "%s",
                                           std::string(kStayNoticeText).c_str());
  gtk_window_set_title(GTK_WINDOW(notice), std::string(kStayNoticeTitle).c_str());
  g_signal_connect(notice, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  stay_notice_ = notice;
  g_object_add_weak_pointer(G_OBJECT(notice), reinterpret_cast<gpointer*>(&stay_notice_));
  gtk_widget_show(notice);
}

void DesktopProgram::on_file_drag(std::string_view label, DropKind kind,
                                  const std::vector<std::filesystem::path>& paths) {
  wheel_file_drag(*this, label, kind, paths);
}

int DesktopProgram::on_command_line(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  // The arguments come marked past the application's option parser (program_arguments.hpp).
  std::vector<std::string> arguments =
      received_arguments(std::vector<std::string>(argv, argv + argc));
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  std::filesystem::path working_folder =
      cwd != nullptr ? std::filesystem::path(cwd) : std::filesystem::current_path();

  if (g_application_command_line_get_is_remote(command_line)) {
    on_second_instance(windows_, *host_, arguments, working_folder,
                       [this](std::vector<std::filesystem::path> files) {
                         open_program_given_selection(*this, std::move(files));
                       });
    return 0;
  }
  if (started_) return 0;
  started_ = true;
  // The web view's players load only http(s) addresses, never the asset scheme.
  if (auto server = start_local_file_server(); server) {
    file_server_ = std::move(*server);
    web_settings_.file_origin = file_server_->origin();
    web_settings_.file_address_base = file_server_->address_base();
  } else {
    std::fprintf(stderr,
                 "tovik: no local file server (%s): pictures come through the asset scheme, and "
                 "sound and movies cannot be previewed\n",
                 server.error().text().c_str());
  }
  web_context_ = create_web_context(web_settings_);
  Framework framework(*this, std::move(arguments), std::move(working_folder));
  auto state = setup(framework);
  if (!state) {
    std::fprintf(stderr, "Failed to setup app: %s\n", state.error().text().c_str());
    exit_code_ = 1;
    g_application_quit(G_APPLICATION(app_));
    return 1;
  }
  // The windows are hidden, not closed: the program lives on until an exit request.
  g_application_hold(G_APPLICATION(app_));
  // A main page that never finishes loading (no development server) keeps no page from loading.
  main_sources_.push_back(g_timeout_add_seconds(
      3,
      [](gpointer self) -> gboolean {
        static_cast<DesktopProgram*>(self)->load_other_pages();
        return G_SOURCE_REMOVE;
      },
      this));
  if (options_.control_socket) {
    auto control = ControlSocket::open(*this, *options_.control_socket);
    if (!control) {
      std::fprintf(stderr, "control socket: %s\n", control.error().text().c_str());
    } else {
      control_ = std::move(*control);
    }
  }
  return 0;
}

int DesktopProgram::run(int argc, char** argv) {
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  const std::string identifier(kAppIdentifier);
  app_ = gtk_application_new(identifier.c_str(), flags);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    // Without a session bus there is no second start to hand over to: run alone.
    std::fprintf(stderr, "tovik: running without single-instance hand-over: %s\n",
                 error != nullptr ? error->message : "no session bus");
    if (error != nullptr) g_error_free(error);
    g_object_unref(app_);
    app_ = gtk_application_new(identifier.c_str(),
                               static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE));
  }
  g_signal_connect(app_, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer self) {
                     return static_cast<DesktopProgram*>(self)->on_command_line(line);
                   }),
                   this);
  for (int signal : {SIGINT, SIGTERM}) {
    main_sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          auto* program = static_cast<DesktopProgram*>(self);
          if (program->state_) program->state_->jobs()->cancel_jobs(std::nullopt);
          program->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  const int status = g_application_run(G_APPLICATION(app_), argc, argv);
  shut_down();
  return exit_code_.value_or(status);
}

void DesktopProgram::shut_down() {
  if (!open_->exchange(false)) return;
  // A thread waiting for the main thread would hold up the joins and the pool's wait below.
  host_->end_main_thread_waits();
  main_thread_calls().end();
  // The gesture thread, its hidings, the selection worker and the launch files use the state,
  // the host, the desktop and the windows: they end before any of those goes.
  threads_.stop_and_join();
  // The main loop's timers and signal watches that call back into the program.
  for (guint source : main_sources_) {
    if (GSource* found = g_main_context_find_source_by_id(nullptr, source)) g_source_destroy(found);
  }
  main_sources_.clear();
  control_.reset();
  if (state_) state_->jobs()->cancel_jobs(std::nullopt);
  pool_.wait_idle();
  services_.reset();
  file_server_.reset();
}

}  // namespace tovik
