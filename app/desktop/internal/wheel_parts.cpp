/*
 * Bundles the program's state, host, desktop, windows and threads into the services the wheel code
 * takes, and passes focus loss, file drags and selection requests on to it. Each entry point asks
 * for the services anew, so a call made before the state exists has no effect. The gesture loop
 * runs on its own thread with a copy of those services.
 */
#include "app/desktop/internal/wheel_parts.hpp"

#include <cstdio>
#include <cstdlib>

#include <pthread.h>

#include "app/desktop/internal/desktop_program.hpp"
#include "app/events/events.hpp"
#include "app/wheel/gesture.hpp"
#include "app/wheel/selection.hpp"
#include "app/x11/x11_pointer_probe.hpp"

namespace tovik {
namespace {

gboolean on_wheel_focus_out(GtkWidget*, GdkEvent*, gpointer program) {
  if (auto services = wheel_services(*static_cast<DesktopProgram*>(program))) {
    wheel_focus_lost(*services);
  }
  // FALSE lets GTK's own focus handling run as well.
  return FALSE;
}

}  // namespace

std::optional<WheelServices> wheel_services(DesktopProgram& program) {
  State* state = program.state();
  if (state == nullptr) return std::nullopt;
  return WheelServices{*state, program.host(), program.desktop(), program.windows(),
                       program.threads()};
}

void open_program_given_selection(DesktopProgram& program,
                                  std::vector<std::filesystem::path> files) {
  if (auto services = wheel_services(program)) open_given_selection(*services, std::move(files));
}

void wheel_file_drag(DesktopProgram& program, std::string_view label, DropKind kind,
                     const std::vector<std::filesystem::path>& paths) {
  // All three must hold: the wheel's window, an enter, and at least one path. An enter whose list
  // is empty changes nothing.
  if (label != kWheelWindow || kind != DropKind::Enter || paths.empty()) return;
  if (auto services = wheel_services(program)) wheel_files_entered(*services, paths);
}

void open_program_selection_wheel(DesktopProgram& program) {
  // No Linux file manager tells its selection; the source lives as long as the program.
  static NoSelectionSource source;
  if (auto services = wheel_services(program)) open_selection_wheel(*services, source);
}

Result<void> start_program_gesture_thread(DesktopProgram& program) {
  auto services = wheel_services(program);
  if (!services) return {};
  if (GtkWebWindow* wheel = program.windows().find(kWheelWindow)) {
    g_signal_connect(wheel->gtk_window(), "focus-out-event", G_CALLBACK(on_wheel_focus_out),
                     &program);
  }
  // The probe's display connection is kept for the life of the process; the thread, joined when
  // the program shuts down, owns its clock.
  static X11PointerProbe* probe = X11PointerProbe::open().release();
  // The static is set once, so a later call would find the same probe or the same null. Null still
  // returns success, because an error here would end start-up.
  if (probe == nullptr) {
    std::fprintf(stderr, "tovik: drag gestures are off: the display cannot be opened twice\n");
    return {};
  }
  follow_toolkit_drag_distance(*probe);
  // The services are copied into the thread's closure, since the local optional is gone once this
  // function returns; the static probe needs no capture.
  auto started = program.threads().spawn([services = *services] {
    // Linux allows 15 characters in a thread name; this one has 13.
    pthread_setname_np(pthread_self(), "tovik-gesture");
    ThreadGroupClock clock(services.threads);
    gesture_loop(services, *probe, clock);
  });
  // A refused spawn is expected while the threads are stopping; any other failure ends the
  // process.
  if (!started && !program.threads().stopping()) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", started.error().text().c_str());
    std::abort();
  }
  return {};
}

}  // namespace tovik
