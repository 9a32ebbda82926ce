// ExchangeLoop: another local user exchanging two names in a folder anyone may write to, over
// and over, while a test works with one of them: what a neighbour sharing a folder can do to the
// names the program was given.
//
// Test support only. Needs root, to become that user.
#pragma once

#include <filesystem>

#include <sys/types.h>

namespace tovik::testing {

// A forked child, run as `uid` and `gid`, exchanging `a` and `b` (renameat2 with
// RENAME_EXCHANGE) until this is destroyed. Made once the first exchange has happened; the names
// are left as the last exchange left them (restore_exchanged puts them back).
class ExchangeLoop {
 public:
  ExchangeLoop(const std::filesystem::path& a, const std::filesystem::path& b, uid_t uid,
               gid_t gid);
  ExchangeLoop(const ExchangeLoop&) = delete;
  ExchangeLoop& operator=(const ExchangeLoop&) = delete;
  ~ExchangeLoop();

  bool running() const { return running_; }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  bool running_ = false;
};

// Exchanges `a` and `b` back when `a` is a link now (the loop left them swapped); true when
// they are as they were made.
bool restore_exchanged(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tovik::testing
