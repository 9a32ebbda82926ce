// The program holds many descriptors at once (its web processes' sockets and pipes, the file
// server's connections, the jobs' files); the usual soft limit of 1024 is far below what the
// system allows it, so it takes its hard limit at start.
#pragma once

#include <sys/resource.h>

namespace tovik {

// Raises the soft limit on open descriptors to the hard one; gives the soft limit in force after.
rlim_t raise_descriptor_limit();

}  // namespace tovik
