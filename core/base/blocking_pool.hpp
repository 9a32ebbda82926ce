// BlockingPool: the threads where work that blocks runs: job items, the interface's task
// commands, the engine's blocking steps (decoding, rendering, writing, waiting for a child
// program) and the short continuations around them.
//
// A pool starts a thread whenever a task arrives and none of its threads is idle, so a task never
// waits behind others that block, however many there are; it is bounded only by what the system
// allows. A thread left idle for a while ends; the next post or the destructor joins it. When the
// system refuses a new thread the task waits in a FIFO queue for the next thread that comes free;
// when the pool has no thread at all, `post` says so and leaves the task with its caller.
//
// Every task is run inside the pool's one edge, `run_caught`: an exception it throws ends the
// task with the pool's report, "task {id} panicked with message {text}" (the text quoted and
// escaped) or "task {id} panicked" for an exception without text, with the pool's own number for
// the task. The report goes to the task's fault handler, or else to standard error; nothing a
// task throws leaves a pool thread.
//
// `run_blocking` is how the engine runs one blocking step: on the calling thread when that is
// already a pool thread (so one job item holds one thread, not one waiting on another), else on
// the process's pool while the caller waits. Either way a step that throws becomes the Message
// "Worker stopped: {report}".
//
// Not the Executor, which spreads the pieces of one operation over a few fixed workers. Safe for
// concurrent use from any thread; a pool's destructor runs every task still queued and joins its
// threads, so none of them is left running, and must not run on one of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/base/result.hpp"

namespace tovik {

using PoolTask = std::move_only_function<void()>;
// Told the report of a task that threw; must not throw itself.
using FaultHandler = std::move_only_function<void(std::string report)>;

// The pool's account of a task that ended without a result.
std::string panic_report(uint64_t task, std::optional<std::string_view> message);

// Runs `task` on this thread inside the pool's edge, as a pool thread runs its tasks: gives the
// report of the exception it threw, or nothing when it returned. The task gets a number of the
// same series as the pools' tasks.
std::optional<std::string> run_caught(PoolTask& task);

class BlockingPool {
 public:
  struct Options {
    // How long a thread stays without work before it ends.
    std::chrono::milliseconds idle_life = std::chrono::seconds(10);
    // At most this many threads: where the system would refuse the next one (0: refuses every
    // one). For tests of what happens then; the program's pools have no limit of their own.
    size_t max_threads = std::numeric_limits<size_t>::max();
  };

  BlockingPool() : BlockingPool(Options{}) {}
  explicit BlockingPool(Options options);
  ~BlockingPool();

  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `task` (moving it out) and starts a thread for it unless one is idle; never runs it
  // inside the call. Fails with "OS can't spawn worker thread: {}" (the system's reason) only when
  // the pool has no thread and the system refuses one; `task` is then left as it was, unqueued.
  Result<void> post(PoolTask&& task, FaultHandler on_fault = nullptr);

  // The threads running now, idle or busy.
  size_t thread_count() const;

  // Blocks until no task is queued or running and every thread is idle.
  void wait_idle();

 private:
  struct Queued {
    uint64_t id;
    PoolTask task;
    FaultHandler on_fault;
  };
  using Threads = std::list<std::thread>;

  void serve(Threads::iterator self);
  // Joins the threads that have left; outside the lock.
  void join_ended();

  const Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // A thread went idle or ended.
  std::condition_variable settled_;
  std::deque<Queued> queue_;
  Threads threads_;
  // Threads that have left their loop, to be joined.
  Threads ended_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// The process's pool, never destroyed (a detached task may still run while the process exits).
BlockingPool& blocking_pool();

// Runs `step` as described above and waits for its end. Fails with "Worker stopped: {}" when
// the step threw, and with "OS can't spawn worker thread: {}" when it could not start at all.
Result<void> run_on_blocking_pool(std::function<void()> step);

// Runs `work` (a callable giving a Result) as a blocking step and gives its result, or the
// failure of run_on_blocking_pool when it ended without one. Since the caller waits for the end,
// `work` may refer to the caller's values.
template <class Work>
auto run_blocking(Work work) -> decltype(work()) {
  using R = decltype(work());
  std::optional<R> result;
  Result<void> ran = run_on_blocking_pool([&] { result.emplace(work()); });
  if (!ran) return fail(std::move(ran.error()));
  return std::move(*result);
}

}  // namespace tovik
