// The events on their way to one window's page, held while the page cannot take them.
//
// A page hears an event through the function its bridge script defines; a script run before the
// page's document exists, or while another document is replacing it, reaches nobody. So from
// the window's creation until its page has loaded, and again from a new load's start until it
// has finished, events are kept, in the order sent, and handed over once the page is there. What
// is kept is bounded, so a page that never loads holds no growing queue: beyond
// `kHeldEventLimit` events or `kHeldByteLimit` bytes the oldest go first, but the newest event is
// always kept, however large. Not thread-safe: the program's main thread owns every gate.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tovik {

inline constexpr size_t kHeldEventLimit = 64;
inline constexpr size_t kHeldByteLimit = size_t{4} << 20;

class PageEventGate {
 public:
  // The event's script to run now, or none when the page cannot take it yet and it is kept.
  std::optional<std::string> send(std::string script);

  // The page has loaded: the kept scripts, oldest first, to run now; later sends pass straight
  // through.
  std::vector<std::string> page_loaded();

  // A new document is loading in place of the page: sends are kept again.
  void page_loading();

  size_t held_count() const { return held_.size(); }

 private:
  bool open_ = false;
  std::deque<std::string> held_;
  size_t held_bytes_ = 0;
};

}  // namespace tovik
