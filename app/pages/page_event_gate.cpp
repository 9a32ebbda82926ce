/*
 * Passes scripts through while the gate is open, and otherwise queues them within two limits until
 * the load ends.
 */
#include "app/pages/page_event_gate.hpp"

namespace tovik {

std::optional<std::string> PageEventGate::send(std::string script) {
  if (open_) return script;
  held_bytes_ += script.size();
  held_.push_back(std::move(script));
  // The `size() > 1` test spares the script just added, even when it exceeds the byte limit alone.
  while (held_.size() > 1 && (held_.size() > kHeldEventLimit || held_bytes_ > kHeldByteLimit)) {
    held_bytes_ -= held_.front().size();
    held_.pop_front();
  }
  return std::nullopt;
}

std::vector<std::string> PageEventGate::page_loaded() {
  open_ = true;
  std::vector<std::string> ready(std::make_move_iterator(held_.begin()),
                                 std::make_move_iterator(held_.end()));
  held_.clear();
  held_bytes_ = 0;
  return ready;
}

void PageEventGate::page_loading() {
  open_ = false;
}

}  // namespace tovik
