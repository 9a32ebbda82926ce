// A hideout: a folder of this user's alone (mode 0700), made new with a temporary name inside a
// result's destination folder, where a result is written until it is published.
//
// A folder others may write to lets any of them rename, remove or replace an entry of ours at
// any moment, for instance swap a temporary file for a link to one of the user's files just
// before a library or a program opens it by name. Inside a hideout nobody else can add, rename
// or replace anything, and the hideout itself is reached only through the descriptor that was
// opened (without following links, and checked to be ours) when it was made: the paths handed
// to libraries and programs are `/proc/{pid}/fd/{descriptor}/...` paths, which reach the folder
// this process holds open whatever has happened to its name since. What someone does to the
// name in the destination folder reaches nothing of ours, and a result leaves the hideout by a
// rename between descriptors, from a name only we can change. Its descriptor holds a shared lock
// (flock) on it, so a sweep of another run knows it is in use whatever its name's pid says.
//
// Belongs to one thread at a time.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

#include "core/base/result.hpp"

namespace tovik::base_internal {

class Hideout {
 public:
  // A new hideout inside `folder` (the current folder when empty). A failure is the Io error of
  // the call that failed, naming nothing yet.
  static Result<Hideout> create(const std::filesystem::path& folder);
  // `folder` itself as the hideout, for a folder that is one already (a StagedFolder's, reached
  // through a descriptor of a hideout): nothing is made, and nothing in it is removed but what
  // its holder removes itself. A new folder a result would cost a file system that has to free
  // it again (a journal's wait for every part of a folder of results).
  static Result<Hideout> borrow(const std::filesystem::path& folder);

  Hideout(Hideout&& other) noexcept;
  Hideout& operator=(Hideout&& other) noexcept;
  Hideout(const Hideout&) = delete;
  Hideout& operator=(const Hideout&) = delete;
  // Removes the hideout with whatever is still in it.
  ~Hideout();

  // The destination folder and the hideout, open.
  int folder_fd() const { return folder_fd_; }
  int fd() const { return fd_; }
  // The path of `name` inside the hideout, through its descriptor.
  std::filesystem::path path_of(const std::string& name) const;

  // Removes everything inside, then the hideout. Best effort.
  void remove();

 private:
  Hideout(int folder_fd, int fd, std::string name)
      : folder_fd_(folder_fd), fd_(fd), name_(std::move(name)) {}

  int folder_fd_ = -1;
  int fd_ = -1;
  std::string name_;  // its name in the destination folder; empty when borrowed
};

// The folder results are published into, open for reading: through its held descriptor when it is
// held (held_folders.hpp), by its name otherwise ("" is the current folder). -1 with errno set
// when it cannot be opened.
int open_destination_folder(const std::filesystem::path& folder);

// Removes every entry inside the folder open as `fd`, folders with their contents, following no
// link. Best effort.
void remove_entries_at(int fd);

}  // namespace tovik::base_internal
