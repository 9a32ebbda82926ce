#include "app/jobs/hand_off_runner.hpp"

#include <deque>
#include <utility>

namespace tovik {
namespace {

struct Kept {
  // Inside `end_item`'s step: posts are kept.
  bool keeping = false;
  // Running what was kept: a nested `end_item` leaves its tasks to this loop.
  bool draining = false;
  std::deque<PostedTask> tasks;
};

thread_local Kept t_kept;

}  // namespace

void HandOffRunner::post(PostedTask task) {
  if (t_kept.keeping) {
    t_kept.tasks.push_back(std::move(task));
    return;
  }
  runner_.post(std::move(task));
}

void HandOffRunner::end_item(const std::function<void()>& step) {
  Kept& kept = t_kept;
  kept.keeping = true;
  step();
  kept.keeping = false;
  if (kept.draining) return;
  kept.draining = true;
  while (!kept.tasks.empty()) {
    PostedTask task = std::move(kept.tasks.front());
    kept.tasks.pop_front();
    task();
  }
  kept.draining = false;
}

}  // namespace tovik
