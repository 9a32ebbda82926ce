/*
 * Copies what a caller passes into closures and posts them to the main thread, where windows and
 * pages are touched; other calls answer or forward in place. The clipboard write is the one call
 * here that waits for its posted work, through a shared block of a mutex, a condition variable and
 * an end flag. Ending the waits sets that flag, so a writer wakes with an error even when its work
 * never runs.
 */
#include "app/desktop/internal/program_host.hpp"

#include <optional>
#include <utility>

#include <glib.h>

#include "app/clipboard/gtk_clipboard.hpp"
#include "app/desktop/internal/desktop_program.hpp"
#include "app/desktop/internal/wheel_parts.hpp"
#include "app/events/events.hpp"
#include "app/pages/bridge_messages.hpp"
#include "app/windows/placement.hpp"
#include "app/windows/window_shapes.hpp"

namespace tovik {
namespace {

// True while the calling thread owns GLib's default context, as the thread running its main loop
// does. It asks about ownership, not a stored thread id, so it is false on the main thread too
// while nothing has acquired the context.
bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace

void ProgramHost::emit_to_all(std::string_view event, std::string_view payload) {
  // Built before posting, since the views may point at text that is gone when the work runs. The
  // labels are read inside the work, on the main thread.
  std::string script = event_script(event, payload);
  program_.post_to_main([this, script = std::move(script)] {
    for (const std::string& label : program_.windows().labels()) {
      program_.deliver_event(label, script);
    }
  });
}

void ProgramHost::emit_to(std::string_view window, std::string_view event,
                          std::string_view payload) {
  std::string script = event_script(event, payload);
  program_.post_to_main([this, label = std::string(window), script = std::move(script)] {
    program_.deliver_event(label, script);
  });
}

bool ProgramHost::has_window(std::string_view label) {
  // The three windows are made at start-up and never destroyed.
  return label == kMainWindow || label == kWheelWindow || label == kIslandWindow;
}

bool ProgramHost::post_to_main(std::function<void()> work) {
  return program_.post_to_main(std::move(work));
}

void ProgramHost::place_island() {
  if (ShellWindow* island = program_.windows().window(kIslandWindow)) {
    tovik::place_island(program_.desktop(), *island);
  }
}

Result<void> ProgramHost::write_clipboard_text(std::string_view text) {
  // On the main thread the clipboard answers at once; waiting there for posted work would never
  // end.
  if (on_main_thread()) return set_clipboard_text(text);
  // GTK's clipboard lives on the main thread: the text goes there and the writer waits for the
  // clipboard's own answer, or for the program's end.
  auto no_display = [] { return fail(CoreError::message("No display to hold the clipboard.")); };
  // An empty optional means not answered yet; a filled one holds success or the clipboard's error.
  // It is shared, so work that runs after its writer gave up still has a place to write.
  auto answer = std::make_shared<std::optional<Result<void>>>();
  {
    std::lock_guard lock(waits_->mutex);
    if (waits_->ended) return no_display();
  }
  // Captures the shared block and a copy of the text, not `this` or the view: a writer released by
  // the program's end may return before this work runs.
  const bool posted = program_.post_to_main([waits = waits_, answer, text = std::string(text)] {
    Result<void> written = set_clipboard_text(text);
    // Taken after the clipboard call, so the mutex is held just to store the answer, and a writer
    // between its check and its sleep cannot miss it.
    std::lock_guard lock(waits->mutex);
    *answer = std::move(written);
    // Writers share one condition variable but have an answer each; waking a single one could wake
    // the wrong writer.
    waits->answered.notify_all();
  });
  if (!posted) return no_display();
  std::unique_lock lock(waits_->mutex);
  waits_->answered.wait(lock, [&] { return answer->has_value() || waits_->ended; });
  // When an answer and the end have both arrived, the answer wins, so a finished write reports its
  // own result.
  if (!answer->has_value()) return no_display();
  return std::move(**answer);
}

void ProgramHost::end_main_thread_waits() {
  std::lock_guard lock(waits_->mutex);
  waits_->ended = true;
  waits_->answered.notify_all();
}

bool ProgramHost::parses_shortcut(std::string_view text) {
  return program_.shortcuts().parses_shortcut(text);
}

void ProgramHost::unregister_shortcut(std::string_view text) {
  program_.shortcuts().unregister_shortcut(text);
}

Result<void> ProgramHost::register_shortcut(std::string_view text) {
  return program_.shortcuts().register_shortcut(text);
}

// Before start-up has built the state there is no wheel to change.
void ProgramShell::set_wheel_mode(std::string_view mode) {
  if (auto services = wheel_services(program_)) tovik::set_wheel_mode(*services, mode);
}

void ProgramShell::hide_wheel() {
  if (auto services = wheel_services(program_)) tovik::hide_wheel(*services);
}

void ProgramShell::show_main_window() {
  program_.post_to_main([this] { tovik::show_main_window(program_.windows()); });
}

void ProgramShell::resize_island(double width, double height) {
  program_.post_to_main([this, width, height] {
    if (ShellWindow* island = program_.windows().window(kIslandWindow)) {
      // Size and region come from the same numbers in one piece of work, so no other posted work
      // runs between them.
      island->set_size(width, height);
      island->set_drawn_region(island_region(width, height));
    }
  });
}

void ProgramShell::hide_island() {
  program_.post_to_main([this] {
    if (ShellWindow* island = program_.windows().window(kIslandWindow)) island->hide();
  });
}

void ProgramShell::show_island() {
  program_.post_to_main([this] {
    ShellWindow* island = program_.windows().window(kIslandWindow);
    if (island != nullptr && !island->is_shown()) tovik::place_island(program_.desktop(), *island);
  });
}

}  // namespace tovik
