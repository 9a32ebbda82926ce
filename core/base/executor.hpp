// Executor: the few worker threads that the engine's own parallel work shares.
//
// An operation that cuts its work into independent jobs (bands of rows, strips of columns) hands
// them to `run`, which spreads them over the executor's workers and the calling thread and
// returns once every job that started has finished. The caller always works on its own jobs too,
// so a call never waits for a worker that is busy elsewhere: many calls at once (eight jobs
// resizing eight pictures) share the same workers instead of starting threads of their own, and
// a job may itself call `run`.
//
// The cancellation token is tested before every job; once it has fired no further job starts and
// `run` ends with CoreError::cancelled(). An exception thrown by a job stops the jobs not yet
// started and is rethrown on the calling thread once the others have finished.
//
// Thread-safe: any number of threads may call `run` at once. Every TaskContext carries an
// executor; unless told otherwise it is `shared_executor()`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

class Executor {
 public:
  // An executor with `workers` threads of its own (0 runs every job on the calling thread),
  // started by the first call that has work for them, so that a process that never needs them
  // never pays for starting and ending them. When the system refuses to start some of them, it
  // keeps those it has.
  explicit Executor(size_t workers);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // How many threads can work on one call at once: the workers and the caller.
  size_t concurrency() const { return planned_ + 1; }

  // Calls job(i) once for every i in [0, count) on at most `parallel` threads at once (the
  // calling thread among them), unless `stop` fires or a job throws first. Gives nothing when
  // every job ran, CoreError::cancelled() when `stop` kept some from starting.
  Result<void> run(size_t count, size_t parallel, const std::stop_token& stop,
                   const std::function<void(size_t)>& job);

  // How many jobs have started on this executor since it was made, for tests and benchmarks.
  uint64_t jobs_started() const { return jobs_started_.load(std::memory_order_relaxed); }
  // How many of its threads have been started, for tests.
  size_t workers_started() const { return workers_started_.load(std::memory_order_acquire); }

 private:
  struct Batch;

  void work_loop();
  void work_on(Batch& batch);
  void start_workers();

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable left_;
  std::deque<Batch*> waiting_;
  bool stopping_ = false;
  std::atomic<uint64_t> jobs_started_{0};
  std::atomic<size_t> workers_started_{0};
  const size_t planned_;
  std::once_flag started_;
  std::vector<std::jthread> workers_;  // written once, under started_
};

// The process-wide executor, made on first use with one worker fewer than the machine has cores
// (the caller of `run` being the last one). Lives until the process ends.
const std::shared_ptr<Executor>& shared_executor();

// How many threads work of `cost` units (roughly one multiply-add each) deserves on `executor`:
// 1 below about a millisecond of work, else up to the executor's concurrency.
size_t parallelism_for(const Executor& executor, double cost);

}  // namespace tovik
