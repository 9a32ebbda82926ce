/*
 * Runs the exchanges in a forked child, tied to its parent by two pipes. One carries a single byte
 * back after the first successful exchange, which the constructor waits for. The other carries no
 * data: the destructor closes its writing end, the child's poll sees the hang-up and the child
 * exits, to be reaped.
 */
#include "core/testing/exchange_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovik::testing {

ExchangeLoop::ExchangeLoop(const std::filesystem::path& a, const std::filesystem::path& b,
                           uid_t uid, gid_t gid) {
  int stop[2];
  int started[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) return;
  if (::pipe2(started, O_CLOEXEC) != 0) {
    ::close(stop[0]);
    ::close(stop[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(stop[1]);
    ::close(started[0]);
    // The group goes first, because once the user is no longer root the group can't be changed.
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    bool told = false;
    for (;;) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 && !told) {
        told = ::write(started[1], "x", 1) == 1;
      }
      pollfd quit{stop[0], POLLIN, 0};
      if (::poll(&quit, 1, 0) != 0) ::_exit(told ? 0 : 3);
    }
  }
  ::close(stop[0]);
  ::close(started[1]);
  stop_ = stop[1];
  char byte = 0;
  // A child that exits before its first exchange closes the pipe, so read gives 0 and this stays
  // false.
  running_ = pid_ > 0 && ::read(started[0], &byte, 1) == 1;
  ::close(started[0]);
}

ExchangeLoop::~ExchangeLoop() {
  if (stop_ >= 0) ::close(stop_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

bool restore_exchanged(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat st {};
  // lstat looks at the name itself; stat would follow the link and hide the swap.
  if (::lstat(a.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace tovik::testing
