// ArchiveSink: the archive file as the ZIP writer sees it, a seekable stream over a descriptor
// with a write-behind buffer. It refuses to grow past a size limit (what classic ZIP's 32-bit
// offsets reach) and keeps the first system failure, so that the caller can say why the writer
// stopped rather than repeat the writer's own code.
//
// Belongs to the one thread that drives the ZIP writer at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <minizip/ioapi.h>

#include "core/base/result.hpp"

namespace tovik::files_internal {

class ArchiveSink {
 public:
  // Writes into `fd` (which it does not own) from offset 0; `limit` is the largest archive.
  ArchiveSink(int fd, uint64_t limit) : fd_(fd), limit_(limit) {}
  ArchiveSink(const ArchiveSink&) = delete;
  ArchiveSink& operator=(const ArchiveSink&) = delete;

  // The ZIP writer's file functions over this sink, valid while it lives.
  zlib_filefunc64_def functions();

  // From now on nothing reaches the file: the writer is being taken down after a failure.
  void discard();

  // Whether a write would have passed the limit (and was refused).
  bool too_large() const { return too_large_; }
  // The first failure of the system to write, which ends all writing.
  const std::optional<CoreError>& error() const { return error_; }

 private:
  uLong write(const void* buf, uLong size);
  long seek(ZPOS64_T offset, int origin);
  bool flush();

  int fd_;
  uint64_t limit_;
  uint64_t pos_ = 0;
  uint64_t end_ = 0;
  std::string pending_;
  uint64_t pending_at_ = 0;
  std::optional<CoreError> error_;
  bool too_large_ = false;
  bool discarding_ = false;
};

}  // namespace tovik::files_internal
