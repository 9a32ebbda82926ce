// OutputFile: one result file, written out of sight and then published under its reserved name
// without ever replacing anything.
//
// Every engine writes its results through this. `create` makes a new, empty file with a hidden
// temporary name inside a hideout (internal/hideout.hpp): a new folder of this user's alone in
// the destination's folder, held open by its descriptor. The engine writes through `write`,
// `stream()` or the descriptor, or hands `temporary_path()` to a library or program that opens a
// path itself: that path goes through the hideout's descriptor (`/proc/{pid}/fd/{n}/...`), so
// whatever another user does to names in a folder others may write to (swapping the temporary
// or the hideout for a link, say) never leads a write anywhere but into this file. `publish`
// flushes the file to the disk and moves it out of the hideout to its reserved name with a
// rename between the two folders' descriptors that fails rather than replace (renameat2 with
// RENAME_NOREPLACE, or a hard link and an unlink where the file system lacks that flag). The
// file published is therefore always the one this object created: its old name lies in a folder
// nobody else can change. So:
// - a file that appears at the reserved name after it was reserved is never replaced: it stays as
//   it is, and the result takes the next free name of its reservation (see publishing.hpp), or
//   publishing fails with the Io error EEXIST when the name was not reserved by this process;
// - a power cut never leaves a published result without its bytes (a result inside a
//   StagedFolder is made durable with the whole folder when that is published, in one wait);
// - nobody sees a half-written result under its final name, nor can anyone else open it before
//   it is published;
// - a failure, a cancel or an exception leaves nothing behind: an OutputFile that goes away
//   unpublished removes its temporary file and its hideout.
// The file is created with the permission bits `mode`, within what the result's sources allow
// (`result_mode_limit`, publishing.hpp), less the umask.
// The temporary names are those of publishing.hpp: ".tovik-{pid}-{16 hex digits}.part" for the
// hideout, the same followed by the destination's extension for the file (so a program that
// picks its output format by the extension still picks the right one).
// Every failure is an Io error naming the result by the display name of its reserved name
// ("Couldn't write cat resized.png: No space left on device."), never by the temporary one.
//
// An OutputFile belongs to one thread at a time; distinct ones are independent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "core/base/publishing.hpp"
#include "core/base/result.hpp"

namespace tovik {

namespace base_internal {
class Hideout;
}

class OutputFile {
 public:
  // A new temporary file beside `destination`, with the permission bits `mode` less the umask.
  // Fails with an Io error when the folder cannot take one.
  static Result<OutputFile> create(std::filesystem::path destination, mode_t mode = 0666);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless it was published.
  ~OutputFile();

  // The reserved name the file is published under; once published, the name it took.
  const std::filesystem::path& destination() const { return destination_; }
  // Where the bytes go until then, through the hideout's descriptor: good for this process and
  // for the programs it starts while this object lives.
  const std::filesystem::path& temporary_path() const { return temporary_; }

  // The open descriptor of the temporary file, for reading and writing (-1 once published or
  // discarded). Writes through it and through `stream()` must not be mixed.
  int fd() const { return fd_; }
  // A buffered stream over the descriptor, made on first use and closed by `publish`; null when
  // the system cannot make one (errno says why).
  std::FILE* stream();

  // The system's code for the first write into the file that failed, through `write` or the
  // stream (a full disk: ENOSPC); 0 while none has. A codec that reports a failure of its own
  // after its stream failed is then reported as this failure, naming the file.
  int write_error() const;

  // Appends all of `bytes`, through the stream when one was made. An Io error on failure.
  Result<void> write(std::span<const uint8_t> bytes);
  Result<void> write(std::string_view bytes);

  // Flushes the stream, the file to the disk and closes it (any of which failing means written
  // data may be lost, and fails), then gives it its reserved name (or the next free one) without
  // replacing anything there, and gives the name it took (`destination()` from then on). On any
  // failure the temporary file is removed and nothing is at the reserved name that was not there
  // before.
  Result<std::filesystem::path> publish();

  // Removes the temporary file now.
  void discard();

 private:
  OutputFile(std::filesystem::path destination, std::unique_ptr<base_internal::Hideout> hideout,
             std::string name, int fd);
  void close_quietly();

  std::filesystem::path destination_;
  std::unique_ptr<base_internal::Hideout> hideout_;
  std::string name_;  // the temporary file's name in the hideout
  std::filesystem::path temporary_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  // What the stream writes through; apart from the object, which moves.
  struct Sink;
  std::unique_ptr<Sink> sink_;
  bool pending_ = false;  // the temporary file exists and is this object's to remove
};

// The whole of `bytes` written as a new file at `destination` through an OutputFile; gives the
// name it was published under (see publish).
Result<std::filesystem::path> write_new_file(const std::filesystem::path& destination,
                                             std::span<const uint8_t> bytes);
Result<std::filesystem::path> write_new_file(const std::filesystem::path& destination,
                                             std::string_view bytes);

}  // namespace tovik
