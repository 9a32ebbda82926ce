// The few file-system calls the file tools make, kept in one place so that another platform can
// supply its own.
//
// Inputs are opened only when they are plain files: a folder, a named pipe, a socket or a device
// is refused before it is opened, and the opened object is checked again, so that nothing blocks
// on a pipe and nothing but a file's bytes is ever read as data. Outputs are only ever created
// new, never opened over something that exists. A FileHandle belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include <sys/types.h>

#include "core/base/result.hpp"

namespace tovik::files_internal {

// An open file, closed when the handle goes away.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  int fd() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports what closing said (a late write error on some file systems).
  Result<void> close();

 private:
  int fd_ = -1;
};

struct InputFile {
  FileHandle handle;
  uint64_t size = 0;
  mode_t mode = 0;
  timespec accessed{};
  timespec modified{};
};

// What a path is and its size, links followed; an Io error when its metadata cannot be read.
enum class PathKind { file, folder, other };
struct PathInfo {
  PathKind kind;
  uint64_t size;
};
Result<PathInfo> path_info(const std::filesystem::path& path);

// Opens a plain file (links followed) for reading; anything else fails with an Io error
// (EISDIR for a folder, ENODEV for pipes, sockets and devices).
Result<InputFile> open_input_file(const std::filesystem::path& path);

// Creates a new file for writing; fails with EEXIST when anything is there already.
Result<FileHandle> create_new_file(const std::filesystem::path& path, mode_t mode = 0666);

// Ends the writing of a file that create_new_file made: closes it and, when `written` or the
// close failed, removes it again (it is this caller's own, so nothing of anyone else's is lost).
// Gives the first failure.
Result<void> keep_or_remove(FileHandle& handle, const std::filesystem::path& path,
                            Result<void> written);

// One read of up to `size` bytes (0 at the end of the file), retried when interrupted.
Result<size_t> read_some(int fd, void* buffer, size_t size);

// Writes all bytes at `offset`, retrying short writes.
Result<void> write_all_at(int fd, const void* data, size_t size, uint64_t offset);

// The text after the last "." of the file name, as copies and archive entries keep it: empty
// when the name has no "." or starts with its only one, and when it is not valid UTF-8.
std::string extension_text(const std::filesystem::path& path);

}  // namespace tovik::files_internal
