// InputFile: a source file opened for reading, and whole-file reads.
//
// Only regular files are read. The name is looked up once (HeldFile::find, or the hold of a
// SourceHold that holds it, held_sources.hpp), without reading or acting on what it finds; a
// folder, a named pipe, a socket or a device is refused then, before anything opens it for reading
// (opening a pipe waits for a writer; opening a device can act), and the file read is the one
// found, through its descriptor, whatever has become of the name since.
// Whole-file reads take a size cap: a file above it is refused before any memory is taken, and
// memory that cannot be had is a message, never an exception. They read in blocks and test the
// cancellation token between blocks, so a cancel ends a long read promptly.
//
// An InputFile belongs to one thread at a time; the functions share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <stop_token>
#include <string>

#include <sys/types.h>

#include "core/base/result.hpp"

namespace tovik {

class HeldFile;

class InputFile {
 public:
  // Opens a regular file (links followed), the held one while a SourceHold holds `path`. Anything
  // else fails with an Io error naming the file ("Couldn't read {name}: ..."): EISDIR for a
  // folder, ENODEV for pipes, sockets and devices, or what the system said (when it was held).
  static Result<InputFile> open(const std::filesystem::path& path);
  // Opens the file `held` holds for reading, named `name` in messages; refused as above.
  static Result<InputFile> open_held(const HeldFile& held, const std::filesystem::path& name);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  int fd() const { return fd_; }
  // What the file system said when the file was opened.
  uint64_t size() const { return size_; }
  mode_t mode() const { return mode_; }
  const timespec& accessed() const { return accessed_; }
  const timespec& modified() const { return modified_; }

  // One read of up to `size` bytes (0 at the end of the file), retried when interrupted; a
  // failure names the file.
  Result<size_t> read_some(void* buffer, size_t size);

  // Hands the descriptor over to the caller, who closes it.
  int release();

 private:
  InputFile() = default;

  std::filesystem::path path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  mode_t mode_ = 0;
  timespec accessed_{};
  timespec modified_{};
};

// The whole content of the regular file at `path`, read in blocks with `stop` tested between
// them. Fails with the Io errors of InputFile::open and of reading, naming the file; with the
// Message "{name} is too large to open." when the file holds more than `max_bytes`; with the
// Message "There isn't enough memory to open {name}." when its bytes cannot be held; and with
// CoreError::cancelled() when `stop` fires. A file that grows while it is read is refused the
// same way once it passes the cap; one that shrinks is taken as far as reading reaches.
Result<std::string> read_whole_file(const std::filesystem::path& path, uint64_t max_bytes,
                                    const std::stop_token& stop = {});

}  // namespace tovik
