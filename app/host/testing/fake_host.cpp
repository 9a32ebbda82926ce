/*
 * Stands in for the desktop shell in tests by keeping windows, events, posted work, clipboard and
 * shortcuts in memory under one mutex. Both emit calls go through `record`, which runs the test's
 * hook first and then stores the event or drops it for an unknown window. Posted work does not run
 * by itself: a test must call `run_posted`. The readers return copies, so a test can examine a
 * result while other threads go on sending.
 */
#include "app/host/testing/fake_host.hpp"

#include <utility>

namespace tovik::testing {

void FakeHost::emit_to_all(std::string_view event, std::string_view payload) {
  record({"", std::string(event), std::string(payload)});
}

void FakeHost::emit_to(std::string_view window, std::string_view event, std::string_view payload) {
  record({std::string(window), std::string(event), std::string(payload)});
}

void FakeHost::record(SentEvent event) {
  std::function<void(const SentEvent&)> hook;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied under the lock and called after it is released. The mutex is not
    // recursive, so a hook that calls back into this host would otherwise deadlock, and one that
    // blocks would hold up other callers.
    hook = before_emit_;
  }
  if (hook) hook(event);
  std::lock_guard lock(mutex_);
  // Checked after the hook, so a window the hook adds still receives this event, and the hook also
  // sees events that are then dropped. An empty label means every window and skips the check.
  if (!event.window.empty() && !windows_.contains(event.window)) return;
  events_.push_back(std::move(event));
}

bool FakeHost::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

bool FakeHost::post_to_main(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(work));
  return true;
}

void FakeHost::place_island() {
  std::lock_guard lock(mutex_);
  ++island_placements_;
}

Result<void> FakeHost::write_clipboard_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  // A refused write leaves the earlier clipboard text in place.
  if (clipboard_refusal_) return fail(CoreError::message(*clipboard_refusal_));
  clipboard_ = std::string(text);
  return {};
}

bool FakeHost::parses_shortcut(std::string_view text) {
  // Any text with at least one character other than blanks, tabs and line breaks passes, so " a "
  // is accepted and " " is not.
  return text.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

void FakeHost::unregister_shortcut(std::string_view text) {
  std::lock_guard lock(mutex_);
  shortcut_calls_.push_back("unregister " + std::string(text));
  shortcuts_.erase(std::string(text));
}

Result<void> FakeHost::register_shortcut(std::string_view text) {
  std::lock_guard lock(mutex_);
  // Logged before the refusal is looked up, so a refused attempt shows in `shortcut_calls` but not
  // in `shortcuts`.
  shortcut_calls_.push_back("register " + std::string(text));
  if (auto refused = refused_shortcuts_.find(text); refused != refused_shortcuts_.end()) {
    return fail(CoreError::message(refused->second));
  }
  shortcuts_.insert(std::string(text));
  return {};
}

void FakeHost::add_window(std::string label) {
  std::lock_guard lock(mutex_);
  windows_.insert(std::move(label));
}

void FakeHost::set_before_emit(std::function<void(const SentEvent&)> hook) {
  std::lock_guard lock(mutex_);
  before_emit_ = std::move(hook);
}

void FakeHost::refuse_clipboard(std::string message) {
  std::lock_guard lock(mutex_);
  clipboard_refusal_ = std::move(message);
}

void FakeHost::refuse_shortcut(std::string text, std::string message) {
  std::lock_guard lock(mutex_);
  refused_shortcuts_[std::move(text)] = std::move(message);
}

std::vector<SentEvent> FakeHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeHost::payloads(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_)
    if (e.event == event) out.push_back(e.payload);
  return out;
}

void FakeHost::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

size_t FakeHost::run_posted() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole list lets the work run without the lock and post more. If two tasks are
    // waiting and the first posts a third, this call runs two, returns 2 and leaves the third for
    // the next call.
    work.swap(posted_);
  }
  for (auto& w : work)
    w();
  return work.size();
}

int FakeHost::island_placements() const {
  std::lock_guard lock(mutex_);
  return island_placements_;
}

std::optional<std::string> FakeHost::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

std::set<std::string> FakeHost::shortcuts() const {
  std::lock_guard lock(mutex_);
  return shortcuts_;
}

std::vector<std::string> FakeHost::shortcut_calls() const {
  std::lock_guard lock(mutex_);
  return shortcut_calls_;
}

}  // namespace tovik::testing
