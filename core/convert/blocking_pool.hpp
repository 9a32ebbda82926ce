// The pool of blocking threads: where picture, PDF, document and file work runs, so that the
// thread of a conversion or a tool run only waits for it.
//
// Threads are started when a step finds none idle and stop after a while without work, so the
// pool is as large as the blocking work running at once. Every exception is caught at the pool's
// edge: a step that throws ends as the Message "Worker stopped: task {id} panicked with message
// \"{what}\"" (or "... task {id} panicked" for an exception without a text), with the pool's own
// number for the task, and no exception ever leaves a pool thread. Safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/result.hpp"

namespace tovik {

// The pool's account of a step that ended without a result: "task {id} panicked with message
// {text}" with the text quoted and escaped, or "task {id} panicked" without one.
std::string panic_report(uint64_t task, std::optional<std::string_view> message);

// Runs `step` on a pool thread and blocks until it has ended. Fails with "Worker stopped: {}"
// when the step threw, and with "OS can't spawn worker thread: {}" when the pool has no thread
// and cannot start one.
Result<void> run_on_blocking_pool(std::function<void()> step);

// Runs `work` (a callable giving a Result) on the pool and gives its result, or the failure of
// run_on_blocking_pool when it ended without one. Since the caller waits for the end, `work` may
// refer to the caller's values.
template <class Work>
auto run_blocking(Work work) -> decltype(work()) {
  using R = decltype(work());
  std::optional<R> result;
  Result<void> ran = run_on_blocking_pool([&] { result.emplace(work()); });
  if (!ran) return fail(std::move(ran.error()));
  return std::move(*result);
}

}  // namespace tovik
