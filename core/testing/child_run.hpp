// ChildRun: a piece of work run in a forked child process, so that its peak memory and processor
// time can be measured apart from the rest of a test process, and a hang ends at a limit of
// processor time (not of the clock) instead of stalling the run.
//
// Test support only. Call it from the test's own thread while no other thread of the test process
// holds a lock the work needs (the child has only the calling thread).
#pragma once

#include <functional>
#include <string>

#include <sys/resource.h>

namespace tovik::testing {

struct ChildRun {
  bool finished = false;   // the work returned within the processor time
  std::string report;      // what the work returned
  long start_kib = 0;      // the child's resident size when the work began (what it inherited)
  long peak_kib = 0;       // the child's largest resident size
  double cpu_seconds = 0;  // the child's processor time, user and system
  long grown_kib() const { return peak_kib - start_kib; }
};

// Runs `work` in a child limited to `cpu_seconds` of processor time and gives its report.
ChildRun run_in_child(const std::function<std::string()>& work, rlim_t cpu_seconds);

}  // namespace tovik::testing
