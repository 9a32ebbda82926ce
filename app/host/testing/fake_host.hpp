// FakeHost: a Host for tests that records what it is asked and can be told to refuse.
//
// Events are recorded in the order they are handed over; posted main-thread work waits until
// `run_posted`. Safe for concurrent use, like a real host.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/host/host.hpp"

namespace tovik::testing {

struct SentEvent {
  std::string window;  // empty: every window
  std::string event;
  std::string payload;

  friend bool operator==(const SentEvent&, const SentEvent&) = default;
};

class FakeHost final : public Host {
 public:
  void emit_to_all(std::string_view event, std::string_view payload) override;
  void emit_to(std::string_view window, std::string_view event, std::string_view payload) override;
  bool has_window(std::string_view label) override;
  bool post_to_main(std::function<void()> work) override;
  void place_island() override;
  Result<void> write_clipboard_text(std::string_view text) override;
  bool parses_shortcut(std::string_view text) override;
  void unregister_shortcut(std::string_view text) override;
  Result<void> register_shortcut(std::string_view text) override;

  // ---- Set-up ----
  void add_window(std::string label);
  // Called with every event before it is recorded, outside the host's lock: a test may block
  // here to hold a sender back.
  void set_before_emit(std::function<void(const SentEvent&)> hook);
  void refuse_clipboard(std::string message);
  // A shortcut text the service refuses to register, with its message.
  void refuse_shortcut(std::string text, std::string message);

  // ---- What happened ----
  std::vector<SentEvent> events() const;
  // The payloads of the recorded events of one name, in order.
  std::vector<std::string> payloads(std::string_view event) const;
  void clear_events();
  // Runs the main-thread work posted so far; gives how many ran.
  size_t run_posted();
  int island_placements() const;
  std::optional<std::string> clipboard() const;
  // The shortcuts registered now, and every call of the service in order ("register X",
  // "unregister X").
  std::set<std::string> shortcuts() const;
  std::vector<std::string> shortcut_calls() const;

 private:
  void record(SentEvent event);

  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> windows_;
  std::function<void(const SentEvent&)> before_emit_;
  std::vector<SentEvent> events_;
  std::vector<std::function<void()>> posted_;
  int island_placements_ = 0;
  std::optional<std::string> clipboard_;
  std::optional<std::string> clipboard_refusal_;
  std::map<std::string, std::string, std::less<>> refused_shortcuts_;
  std::set<std::string> shortcuts_;
  std::vector<std::string> shortcut_calls_;
};

}  // namespace tovik::testing
