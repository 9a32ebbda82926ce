// ThreadGroup: the threads the program starts for itself (the gesture thread, the hiding after a
// gesture, the selection worker, the launch files), stopped and joined before what they use is
// destroyed.
//
// A thread's waits go through `sleep_for`, which `stop_and_join` cuts short: it gives false, and
// the thread is to end without touching the program any more. `stop_and_join` then waits for
// every thread, so it must not be called from one of them, and the work it waits for must never
// wait for the caller's thread (a main-thread call gives up once the program ends). Threads that
// have ended are joined as new ones start, so a long life of short threads keeps none. Safe for
// concurrent use; the destructor stops and joins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "core/base/result.hpp"

namespace tovik {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup();

  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `work` on a new thread of the group; an error, with `work` not run, once the group is
  // stopping or when the system refuses a thread.
  Result<void> spawn(std::function<void()> work);

  // Waits `period`; false, at once, when the group is stopping.
  bool sleep_for(std::chrono::milliseconds period);
  bool stopping() const;

  // Wakes every wait, refuses new threads and joins those started. Idempotent.
  void stop_and_join();

 private:
  struct Member {
    std::thread thread;
    bool ended = false;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::list<Member> members_;
};

}  // namespace tovik
