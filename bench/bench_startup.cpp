// Cold start of the desktop program: from exec to the main page loaded and its first command
// answered, as the program reports it on standard error when TOVIK_PRINT_READY is set, beside
// the floor of a bare GTK window mapping (this benchmark run again as that window).
//
//   bench_startup <tovik>
//
// Runs under its own session bus (so the program never hands over to a copy the user is
// running) and, without a display, under a virtual X server. Each start has a fresh settings
// folder; the median of several starts is printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_support.hpp"

extern char** environ;

namespace {

constexpr int kRuns = 7;
constexpr double kGoalMs = 400;

// The floor: a bare window that says so once it is mapped.
int bare_window(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 720);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     std::fputs("mapped\n", stderr);
                     std::fflush(stderr);
                     gtk_main_quit();
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show(window);
  gtk_main();
  return 0;
}

// Milliseconds from spawning `argv` until a line starting with `marker` appears on its standard
// error; the process is then ended. Negative when it never appears.
double time_to_line(std::vector<std::string> args, const char* marker) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return -1;
  }
  double elapsed = -1;
  std::string seen;
  char buffer[4096];
  while (elapsed < 0) {
    ssize_t got = ::read(pipe_fds[0], buffer, sizeof(buffer));
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
    for (size_t at = 0; at < seen.size();) {
      size_t end = seen.find('\n', at);
      if (end == std::string::npos) break;
      if (seen.compare(at, std::strlen(marker), marker) == 0) {
        elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        break;
      }
      at = end + 1;
    }
  }
  ::kill(pid, SIGTERM);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--bare-window") == 0) return bare_window(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_startup <tovik>\n");
    return 2;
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
    args.emplace_back(argv[0]);
    args.emplace_back(argv[1]);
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
  std::string self = std::filesystem::read_symlink("/proc/self/exe").native();

  std::vector<double> floor;
  std::vector<double> program;
  for (int i = 0; i < kRuns; ++i) {
    floor.push_back(time_to_line({self, "--bare-window"}, "mapped"));
    tovik::bench::Scratch config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    program.push_back(time_to_line({argv[1]}, "tovik: ready"));
  }
  if (*std::min_element(program.begin(), program.end()) < 0 ||
      *std::min_element(floor.begin(), floor.end()) < 0) {
    std::fprintf(stderr, "bench_startup: a start never reported that it was ready\n");
    return 1;
  }
  const double ours = median(program);
  std::printf(
      "cold start to the main page drawn and its first command answered: %.0f ms "
      "(median of %d; goal %.0f ms)\n",
      ours, kRuns, kGoalMs);
  std::printf("bare GTK window mapped (the floor):                          %.0f ms\n",
              median(floor));
  return 0;
}
