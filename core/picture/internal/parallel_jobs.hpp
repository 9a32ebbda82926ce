// Spreading the picture operations' independent jobs over the machine's cores.
//
// A large picture is cut into jobs (bands of rows, strips of columns) that share nothing but
// read-only input and disjoint parts of the output; run_jobs hands them to a few short-lived
// threads. Small work stays on the calling thread, where starting threads would cost more than it
// saves. Safe to call from many threads at once; each call has its own threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tovik::picture_internal {

// How many threads work of `cost` units (roughly one multiply-add each) deserves: 1 below a few
// milliseconds of work, else up to the number of cores.
size_t threads_for(double cost);

// Calls job(i) once for every i in [0, count), on up to `threads` threads, the calling thread
// among them. Jobs must be independent. When a job throws, the jobs not yet started are skipped
// and the first exception is rethrown on the calling thread once every thread has stopped. When
// no thread can be started, the calling thread does all the jobs.
void run_jobs(size_t count, size_t threads, const std::function<void(size_t)>& job);

// Calls rows(y0, y1) over [0, height) in bands spread over the cores, for work that costs about
// `cost_per_row` multiply-adds a row.
template <class Rows>
void for_row_bands(uint32_t height, double cost_per_row, Rows&& rows) {
  const size_t threads = threads_for(cost_per_row * height);
  const size_t band = std::max<size_t>(1, (height + threads * 4 - 1) / (threads * 4));
  const size_t bands = (size_t{height} + band - 1) / band;
  run_jobs(bands, threads, [&](size_t b) {
    rows(static_cast<uint32_t>(b * band),
         static_cast<uint32_t>(std::min<size_t>(height, (b + 1) * band)));
  });
}

}  // namespace tovik::picture_internal
