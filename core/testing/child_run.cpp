/*
 * Forks a child to do the work and brings its result back through a pipe. The child sends its
 * starting memory size on a first line, then the report; the parent reads to the end of the pipe,
 * reaps the child and takes the peak memory and processor time from the kernel's accounting.
 */
#include "core/testing/child_run.hpp"

#include <cerrno>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

namespace tovik::testing {

namespace {

// A pipe may take only part of a long text, so the rest is sent from where the last write stopped.
void write_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

ChildRun run_in_child(const std::function<std::string()>& work, rlim_t cpu_seconds) {
  ChildRun out;
  int ends[2];
  if (::pipe(ends) != 0) return out;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    // Past the soft limit the kernel sends SIGXCPU, which ends the child unreported.
    const rlimit cpu{cpu_seconds, cpu_seconds + 5};
    ::setrlimit(RLIMIT_CPU, &cpu);
    rusage start{};
    ::getrusage(RUSAGE_SELF, &start);
    const std::string report = work();
    write_all(ends[1], std::to_string(start.ru_maxrss) + "\n" + report);
    ::_exit(0);
  }
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    return out;
  }
  // Reading comes before waiting: a child with a report larger than the pipe holds would block in
  // write and never exit.
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    all.append(buffer, static_cast<size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Set before the check below, so a child ended by the limit still shows what it used.
  out.peak_kib = usage.ru_maxrss;
  out.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // Only the first newline separates the two parts; the report may hold more of them.
  const size_t line = all.find('\n');
  out.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && line != std::string::npos;
  if (!out.finished) return out;
  out.start_kib = std::stol(all.substr(0, line));
  out.report = all.substr(line + 1);
  return out;
}

}  // namespace tovik::testing
