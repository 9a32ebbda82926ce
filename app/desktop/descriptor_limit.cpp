/*
 * Lifts the process's soft descriptor limit with one getrlimit and setrlimit pair.
 */
#include "app/desktop/descriptor_limit.hpp"

namespace tovik {

rlim_t raise_descriptor_limit() {
  rlimit limit{};
  // 0 means the limit could not be read.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
  }
  return limit.rlim_cur;
}

}  // namespace tovik
