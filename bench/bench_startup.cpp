// Cold start of the desktop program beside the web view's own floor: a bare WebKitGTK window
// (this benchmark run again as that window) loading the same built pages.
//
//   bench_startup <tovik> [<pages folder>]
//
// The pages folder is the built web interface the program serves from a build folder (the source
// tree's ui/dist, made by `bash scripts/ui.sh build`).
//
// Each side's end point is the same work seen from the native side: the main page's load has
// finished (WebKit's load-finished, after the page's script and style sheet have run) and the
// page's first message over the bridge has been answered.
//  - Ours: the program's own line on standard error (TOVIK_PRINT_READY), written once its main
//    page has loaded and the first command the page sent is answered; everything the program
//    does before (its session-bus name, settings, job registry, the three windows, the tray, the
//    gesture thread, the local file server) counts.
//  - The bare window: a GTK window of the main window's size holding one web view, over a web
//    context of its own that serves the same folder through the same scheme, with the same
//    bridge script injected at document start (so the page's script runs the same path); it
//    answers each message at once with a refusal, as a page without a back end gets, and writes
//    its line once its load has finished and the first message is answered.
// The bench's clock runs from spawning each process to its line; the process and every child
// it started (WebKit's web and network processes) are then ended and reaped before the next.
//
// Runs under its own session bus (so the program never hands over to a copy the user is
// running) and, without a display, under a virtual X server with no window manager. Every start
// has fresh settings, cache and data folders (XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME),
// the bare window's as well as ours; one unmeasured start of each comes first, so that both find
// the same files in the page cache. Then the two alternate, pair by pair. The goal is the web
// view's floor: the median of the pairs' ratios (ours over the bare window's) at most 1.4.
//
// A second row is a first start for a file manager's selection (`tovik --select <file>`), timed
// to the program's "tovik: wheel ready" line: the wheel's page has loaded and its slices are
// answered. Its floor is what the same selection costs when a copy is already running, plus the
// page's load: the hand-over (spawning `tovik --select <file>` beside a running copy until that
// second process has handed over and ended) and a bare window of the wheel's size loading the
// wheel's page, drawn through WebKit's compositor as the wheel's is. The goal: at most that sum,
// a ratio of 1.0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "app/pages/bridge_messages.hpp"
#include "app/pages/page_files.hpp"
#include "app/web/web_renderer.hpp"
#include "bench/bench_support.hpp"

extern char** environ;

namespace {

constexpr size_t kPairs = 7;
constexpr double kMostRatio = 1.4;
constexpr double kMostWheelRatio = 1.0;
constexpr const char* kBareReady = "bare: ready";

// What the bare window waits for before it says it is ready.
struct BareWindow {
  std::filesystem::path pages;
  std::chrono::steady_clock::time_point started;
  bool loaded = false;
  bool answered = false;
  bool told = false;
  double loaded_ms = 0;
  double answered_ms = 0;

  double since_start() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
        .count();
  }
  void note() {
    if (!loaded || !answered || told) return;
    told = true;
    std::fprintf(stderr, "%s: page loaded %.1f ms, first message answered %.1f ms\n", kBareReady,
                 loaded_ms, answered_ms);
    std::fflush(stderr);
  }
};

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto& bare = *static_cast<BareWindow*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = tovik::page_file(bare.pages, path != nullptr ? path : "/");
  gchar* bytes = nullptr;
  gsize length = 0;
  if (!file || !g_file_get_contents(file->c_str(), &bytes, &length, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), g_free);
  const std::string type(tovik::mime_type_for(*file));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length),
                                   type.substr(0, type.find(';')).c_str());
  g_object_unref(stream);
}

gboolean answer_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
  auto& bare = *static_cast<BareWindow*>(data);
  const std::string text = tovik::bridge_reply(false, "\"No back end.\"");
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  if (!bare.answered) {
    bare.answered = true;
    bare.answered_ms = bare.since_start();
    bare.note();
  }
  return TRUE;
}

// The floor: one window, one web view, the same pages through the same scheme and bridge script,
// drawn as the program draws that page (`see_through` for the wheel's).
int bare_web_view(int argc, char** argv, const char* pages, const char* page, int width, int height,
                  bool see_through) {
  BareWindow bare{.pages = pages, .started = std::chrono::steady_clock::now()};
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 1;

  WebKitWebContext* context = webkit_web_context_new();
  const std::string scheme(tovik::kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page, &bare, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = tovik::bridge_script(false, std::nullopt, {});
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  const std::string channel(tovik::kBridgeChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(),
                                                                         nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(),
                   G_CALLBACK(answer_message), &bare);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  WebKitSettings* settings = webkit_settings_new();
  tovik::choose_page_drawing(settings, see_through);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto& b = *static_cast<BareWindow*>(data);
                     if (event != WEBKIT_LOAD_FINISHED || b.loaded) return;
                     b.loaded = true;
                     b.loaded_ms = b.since_start();
                     b.note();
                   }),
                   &bare);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), tovik::page_address(page, {}).c_str());
  gtk_main();
  return 0;
}

// A process whose standard error comes through a pipe; the others go to /dev/null.
struct Spawned {
  pid_t pid = -1;
  int err = -1;
};

Spawned spawn_reading_errors(std::vector<std::string> args) {
  Spawned out;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&out.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    out.pid = -1;
    return out;
  }
  out.err = pipe_fds[0];
  return out;
}

// Reads `from` until a line starting with `marker`; that line, or nothing when the pipe ends
// first (then what was read goes to our standard error).
std::optional<std::string> read_to_line(int from, const char* marker) {
  std::string seen;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(from, buffer, sizeof(buffer));
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
    for (size_t at = 0; at < seen.size();) {
      size_t end = seen.find('\n', at);
      if (end == std::string::npos) break;
      if (seen.compare(at, std::strlen(marker), marker) == 0) return seen.substr(at, end - at);
      at = end + 1;
    }
  }
  std::fprintf(stderr, "%s", seen.c_str());
  return std::nullopt;
}

// Ends `process` and waits for it and every process it started (this process is their
// subreaper), so that nothing of one start runs on into the next.
void end_all(const Spawned& process) {
  ::kill(process.pid, SIGTERM);
  ::close(process.err);
  int status = 0;
  while (::waitpid(-1, &status, 0) > 0) {
  }
}

// Milliseconds from spawning `args` until that process has ended successfully; negative when it
// failed. Beside a running copy of the program, the hand-over of a second start.
double time_to_exit(std::vector<std::string> args) {
  const auto start = std::chrono::steady_clock::now();
  Spawned second = spawn_reading_errors(std::move(args));
  if (second.pid < 0) return -1;
  ::close(second.err);
  int status = 0;
  if (::waitpid(second.pid, &status, 0) != second.pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// One start: milliseconds from spawning `args` until a line starting with `marker` appears on
// its standard error, and that line; the process and all it started are then ended. Negative
// milliseconds when the line never appears.
struct Start {
  double ms = -1;
  std::string line;
};

Start time_to_line(std::vector<std::string> args, const char* marker) {
  Start out;
  const auto start = std::chrono::steady_clock::now();
  Spawned process = spawn_reading_errors(std::move(args));
  if (process.pid < 0) return out;
  if (auto line = read_to_line(process.err, marker)) {
    out.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    out.line = std::move(*line);
  }
  // The web processes end when the process that started them has.
  end_all(process);
  return out;
}

double median_of(std::vector<double> values) {
  return tovik::bench::PairedRatios{std::move(values)}.median();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bare-web-view") == 0) {
    return bare_web_view(1, argv, argv[2], "index.html", 1040, 720, false);
  }
  if (argc == 6 && std::strcmp(argv[1], "--bare-web-view") == 0) {
    return bare_web_view(1, argv, argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), true);
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: bench_startup <tovik> [<pages folder>]\n");
    return 2;
  }
  const std::filesystem::path pages =
      argc == 3 ? std::filesystem::path(argv[2])
                : std::filesystem::path(TOVIK_SOURCE_TREE) / "ui" / "dist";
  if (!std::filesystem::is_regular_file(pages / "index.html")) {
    std::fprintf(stderr, "bench_startup: no built pages in %s (bash scripts/ui.sh build)\n",
                 pages.c_str());
    return 1;
  }
  // A bus of our own, and a display when there is none.
  if (std::getenv("TOVIK_BENCH_INSIDE") == nullptr) {
    ::setenv("TOVIK_BENCH_INSIDE", "1", 1);
    std::vector<std::string> args;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      args = {"xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp"};
    }
    for (const char* a : {"dbus-run-session", "--"})
      args.emplace_back(a);
    for (int i = 0; i < argc; ++i)
      args.emplace_back(argv[i]);
    std::vector<char*> exec_args;
    for (auto& a : args)
      exec_args.push_back(a.data());
    exec_args.push_back(nullptr);
    ::execvp(exec_args[0], exec_args.data());
    std::perror("bench_startup: cannot start xvfb-run or dbus-run-session");
    return 1;
  }
  ::setenv("TOVIK_PRINT_READY", "1", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::string self = tovik::bench::own_program();
  const std::string program = argv[1];

  // Fresh settings, cache and data folders for one start, whichever side it is; they go with the
  // returned folder.
  auto fresh_home = [] {
    auto home = std::make_unique<tovik::bench::Scratch>();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
      std::filesystem::create_directories(*home / name);
      ::setenv(name, (*home / name).c_str(), 1);
    }
    return home;
  };
  auto cold = [&](const std::vector<std::string>& args, const char* marker) {
    const auto home = fresh_home();
    Start start = time_to_line(args, marker);
    if (start.ms < 0) {
      std::fprintf(stderr, "bench_startup: %s never reported that it was ready\n",
                   args.front().c_str());
      std::exit(1);
    }
    return start;
  };
  // One side's starts: their times, and the last one's own line.
  struct Side {
    std::vector<double> ms;
    std::string line;
    double median() const { return median_of(ms); }
    double least() const { return *std::ranges::min_element(ms); }
    double most() const { return *std::ranges::max_element(ms); }
  };
  auto timed = [&](const std::vector<std::string>& args, const char* marker, Side& side) {
    Start s = cold(args, marker);
    side.ms.push_back(s.ms);
    side.line = s.line;
    return s.ms;
  };

  const std::vector<std::string> ours_args{program};
  const std::vector<std::string> bare_args{self, "--bare-web-view", pages.string()};
  cold(ours_args, "tovik: ready");
  cold(bare_args, kBareReady);
  Side ours;
  Side bare;
  const tovik::bench::PairedRatios ratios = tovik::bench::compare_alternating(
      kPairs, [&] { return timed(ours_args, "tovik: ready", ours); },
      [&] { return timed(bare_args, kBareReady, bare); });
  tovik::bench::report_paired(
      "cold start to the main page loaded and its first command answered, ours/bare WebKitGTK "
      "window",
      ratios, "1.0 to 1.4", ratios.median() <= kMostRatio);
  std::printf("  median %.0f ms (%.0f to %.0f) vs %.0f ms (%.0f to %.0f)\n", ours.median(),
              ours.least(), ours.most(), bare.median(), bare.least(), bare.most());
  std::printf("  last start, as each side tells it from its own start: %s | %s\n",
              ours.line.c_str(), bare.line.c_str());

  // A first start for a selection beside the hand-over to a running copy plus the wheel's page.
  tovik::bench::Scratch files;
  const std::filesystem::path picture = files / "photo.png";
  tovik::bench::run("/usr/bin/convert -size 64x48 xc:orange " +
                    tovik::bench::quoted(picture.string()));
  const std::vector<std::string> wheel_args{program, "--select", picture.string()};
  const std::vector<std::string> bare_wheel_args{
      self, "--bare-web-view", pages.string(), "index.html?view=wheel", "396", "396"};
  auto hand_over = [&] {
    const auto home = fresh_home();
    Spawned running = spawn_reading_errors(ours_args);
    if (running.pid < 0 || !read_to_line(running.err, "tovik: ready")) {
      std::fprintf(stderr, "bench_startup: the running copy never reported that it was ready\n");
      std::exit(1);
    }
    const double ms = time_to_exit(wheel_args);
    end_all(running);
    if (ms < 0) {
      std::fprintf(stderr, "bench_startup: the hand-over to a running copy failed\n");
      std::exit(1);
    }
    return ms;
  };
  cold(wheel_args, "tovik: wheel ready");
  cold(bare_wheel_args, kBareReady);
  Side wheel;
  Side floor;
  std::vector<double> hand_over_ms;
  const tovik::bench::PairedRatios wheel_ratios = tovik::bench::compare_alternating(
      kPairs, [&] { return timed(wheel_args, "tovik: wheel ready", wheel); },
      [&] {
        hand_over_ms.push_back(hand_over());
        floor.ms.push_back(hand_over_ms.back() + cold(bare_wheel_args, kBareReady).ms);
        return floor.ms.back();
      });
  tovik::bench::report_paired(
      "first start for a selection to the wheel's slices, ours/(hand-over to a running copy + "
      "bare window loading the wheel's page)",
      wheel_ratios, "at most 1.0", wheel_ratios.median() <= kMostWheelRatio);
  std::printf(
      "  median %.0f ms (%.0f to %.0f) vs %.0f ms (%.0f to %.0f), of which the hand-over %.0f "
      "ms\n  last start: %s\n",
      wheel.median(), wheel.least(), wheel.most(), floor.median(), floor.least(), floor.most(),
      median_of(hand_over_ms), wheel.line.c_str());
  return 0;
}
