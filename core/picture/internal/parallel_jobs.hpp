// Spreading the picture operations' independent jobs over the context's executor.
//
// A large picture is cut into jobs (bands of rows, strips of columns) that share nothing but
// read-only input and disjoint parts of the output, and the jobs run on the executor that the
// TaskContext carries, so that many operations at once share its workers. Large work is cut into
// several jobs even when one thread does them all, because the cancellation token is tested
// before every job: a cancel stops the work within one job per thread. Small work stays one job
// on the calling thread. Safe to call from many threads at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/base/executor.hpp"
#include "core/base/task_context.hpp"

namespace tovik::picture_internal {

// How many threads work of `cost` units (roughly one multiply-add each) deserves on the context.
inline size_t threads_for(const TaskContext& context, double cost) {
  return parallelism_for(context.executor(), cost);
}

// How many jobs to cut such work into: a few per thread, so the load evens out and a cancel is
// seen soon; one when the work is too small to share.
inline size_t pieces_for(const TaskContext& context, double cost) {
  return parallelism_for(context.executor(), cost) > 1 || cost > 4.0e6
             ? 4 * std::max<size_t>(threads_for(context, cost), 2)
             : 1;
}

// Calls rows(y0, y1) over [0, height) in bands spread over the context's executor, for work that
// costs about `cost_per_row` multiply-adds a row. CoreError::cancelled() when the token fired
// before every band had started; a band's exception is rethrown here.
template <class Rows>
Result<void> for_row_bands(const TaskContext& context, uint32_t height, double cost_per_row,
                           Rows&& rows) {
  const double cost = cost_per_row * height;
  const size_t threads = threads_for(context, cost);
  const size_t pieces = std::max<size_t>(1, std::min<size_t>(pieces_for(context, cost), height));
  const size_t band = (size_t{height} + pieces - 1) / pieces;
  const size_t bands = band == 0 ? 0 : (size_t{height} + band - 1) / band;
  return context.run_jobs(bands, threads, [&](size_t b) {
    rows(static_cast<uint32_t>(b * band),
         static_cast<uint32_t>(std::min<size_t>(height, (b + 1) * band)));
  });
}

}  // namespace tovik::picture_internal
