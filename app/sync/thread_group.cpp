/*
 * Tracks each started thread in a list member, which the thread marks as ended under the mutex
 * once its work returns. A later spawn takes ended members out and joins them; stop_and_join sets
 * `stopping_`, wakes the sleepers and joins the rest.
 */
#include "app/sync/thread_group.hpp"

#include <system_error>

namespace tovik {

ThreadGroup::~ThreadGroup() {
  stop_and_join();
}

Result<void> ThreadGroup::spawn(std::function<void()> work) {
  std::list<Member> ended;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return fail(CoreError::message("the program is ending"));
    for (auto it = members_.begin(); it != members_.end();) {
      auto next = std::next(it);
      if (it->ended) ended.splice(ended.end(), members_, it);
      it = next;
    }
    members_.emplace_back();
    // List nodes keep their address through splices, so the thread can hold this pointer.
    Member* member = &members_.back();
    try {
      member->thread = std::thread([this, member, work = std::move(work)] {
        work();
        // Blocks until spawn releases the mutex, so `thread` is assigned before `ended` is set.
        std::lock_guard ending(mutex_);
        member->ended = true;
      });
    } catch (const std::system_error& error) {
      members_.pop_back();
      return fail(CoreError::message(error.what()));
    }
  }
  // Outside the lock: an ended thread may still be leaving its last lock.
  for (Member& member : ended)
    member.thread.join();
  return {};
}

bool ThreadGroup::sleep_for(std::chrono::milliseconds period) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, period, [this] { return stopping_; });
}

bool ThreadGroup::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void ThreadGroup::stop_and_join() {
  std::list<Member> members;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Joined outside the lock, which each ending thread still needs.
    members.splice(members.end(), members_);
  }
  changed_.notify_all();
  for (Member& member : members)
    if (member.thread.joinable()) member.thread.join();
}

}  // namespace tovik
