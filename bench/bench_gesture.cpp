// The drag-gesture thread's cost while nobody touches the mouse: the watcher polls the pointer
// over its own X11 connection every 50 ms for 10 s, and its thread's CPU time (getrusage of the
// thread) is reported as a share of one core. Goal: under 1 %.
//
// It needs an X display; without one it runs itself again under xvfb-run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "app/jobs/engine_work.hpp"
#include "app/state/state.hpp"
#include "app/sync/pool_runner.hpp"
#include "app/sync/thread_group.hpp"
#include "app/wheel/gesture.hpp"
#include "app/x11/x11_pointer_probe.hpp"

using namespace tovik;

namespace {

// An idle watcher sends nothing and touches no window.
class QuietHost final : public Host {
 public:
  void emit_to_all(std::string_view, std::string_view) override {}
  void emit_to(std::string_view, std::string_view, std::string_view) override {}
  bool has_window(std::string_view) override { return false; }
  bool post_to_main(std::function<void()>) override { return false; }
  void place_island() override {}
  Result<void> write_clipboard_text(std::string_view) override { return {}; }
  bool parses_shortcut(std::string_view) override { return false; }
  void unregister_shortcut(std::string_view) override {}
  Result<void> register_shortcut(std::string_view) override { return {}; }
};

class NoDesktop final : public Desktop {
 public:
  std::optional<PhysicalPoint> cursor_position() override { return std::nullopt; }
  std::optional<std::vector<Monitor>> monitors() override { return std::nullopt; }
  std::optional<Monitor> primary_monitor() override { return std::nullopt; }
};

class NoWindows final : public WindowSet {
 public:
  ShellWindow* window(std::string_view) override { return nullptr; }
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int main(int, char** argv) {
  if (std::getenv("DISPLAY") == nullptr) {
    char xvfb[] = "/usr/bin/xvfb-run";
    char automatic[] = "-a";
    char* args[] = {xvfb, automatic, argv[0], nullptr};
    execv(xvfb, args);
    std::fprintf(stderr, "bench_gesture: no display, and xvfb-run could not be started\n");
    return 1;
  }
  auto probe = X11PointerProbe::open();
  if (!probe) {
    std::fprintf(stderr, "bench_gesture: the display cannot be opened\n");
    return 1;
  }
  auto host = std::make_shared<QuietHost>();
  auto settings = std::make_shared<CurrentSettings>(default_settings());
  PoolRunner pool;
  auto jobs = create_jobs({host, settings, &pool, std::make_shared<EngineWork>()}, 1);
  State state("/nonexistent/settings.json", jobs, settings);
  NoDesktop desktop;
  NoWindows windows;
  ThreadGroup threads;
  WheelServices services{state, *host, desktop, windows, threads};

  constexpr auto kSpan = std::chrono::seconds(10);
  double cpu = 0;
  long polls = 0;
  std::thread watcher_thread([&] {
    ThreadGroupClock clock(threads);
    GestureWatcher watcher(services, *probe, clock);
    auto end = std::chrono::steady_clock::now() + kSpan;
    while (std::chrono::steady_clock::now() < end) {
      clock.sleep_for(watcher.poll());
      ++polls;
    }
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  });
  watcher_thread.join();
  double share = 100 * cpu / std::chrono::duration<double>(kSpan).count();
  std::printf(
      "gesture watcher idle for 10 s: %ld polls, %.1f ms of CPU, %.3f %% of one core "
      "(goal: under 1 %%)\n",
      polls, cpu * 1000, share);
  return 0;
}
