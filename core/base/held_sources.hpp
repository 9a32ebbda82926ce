// Held sources: every file a piece of work reads, found once by its name and from then on reached
// only through the descriptor that found it.
//
// Another user who may write to a source's folder can swap the source's name for a link to one of
// the user's private files, or for a named pipe, at any moment. Whatever looked at the name
// before (a check of its kind, the permission bits its results may have) would then speak of
// another file than the one read after. So an item of work holds its sources (`SourceHold`) before
// it looks at them: each name is opened once, links in it followed as given, with O_PATH, which
// neither reads the file nor acts on it (a pipe cannot make it wait, a device is not touched),
// and what that descriptor's fstat says is what every later step goes by. While a name is held,
// InputFile::open reads the held file, programs are handed its descriptor's path
// (`/proc/{pid}/fd/{n}`, held_source_path), and its results' permission limit comes from the held
// descriptor (limit_result_to_source), so a name swapped after the hold changes nothing. A name
// that could not be found when it was held stays held as that failure: its readers fail with it
// rather than look the name up again.
//
// A file that a source makes its reader read too (a drawing's linked pictures and texts) counts
// among the sources of the results made from it: count_among_sources narrows their limit to what
// that file allows, for the results already reserved and for those reserved later.
//
// Everything here is safe to call from any thread. Two items holding one name share one hold.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "core/base/held_folders.hpp"
#include "core/base/result.hpp"

namespace tovik {

// One file found by its name and held by an O_PATH descriptor. Belongs to one thread at a time.
class HeldFile {
 public:
  // Opens `path` (links followed) without reading it, and takes its fstat. Fails with the Io
  // error naming the file ("Couldn't read {name}: ...") when it cannot be found.
  static Result<HeldFile> find(const std::filesystem::path& path);
  // The same for `name` inside the folder open as `folder`, failing with the error naming `path`.
  static Result<HeldFile> find_in(int folder, const std::filesystem::path& name,
                                  const std::filesystem::path& path);

  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

  int fd() const { return fd_; }
  // What the descriptor's fstat said when the file was found.
  const struct stat& status() const { return status_; }
  bool regular() const { return S_ISREG(status_.st_mode); }
  // The path that reaches this file for this process and the programs it starts, whatever has
  // become of the name it was found by.
  std::filesystem::path path() const;
  // Where the file lies now, as the system tells it for the descriptor; empty when it cannot.
  std::filesystem::path location() const;

 private:
  HeldFile() = default;
  int fd_ = -1;
  struct stat status_ {};
};

// Holds `sources` for as long as it lives, and the folders their results may go to: each
// source's own folder (source_folder, held_folders.hpp), held first and the source found inside
// it, and `output_folders`, the folders the output setting chooses. Names that cannot be found
// are held as that failure.
class SourceHold {
 public:
  explicit SourceHold(std::span<const std::filesystem::path> sources,
                      std::span<const std::filesystem::path> output_folders = {});
  SourceHold(const SourceHold&) = delete;
  SourceHold& operator=(const SourceHold&) = delete;
  ~SourceHold();

 private:
  FolderHold folders_;
  std::vector<std::filesystem::path> held_;
};

// What `path` is held as while some SourceHold holds it: the file (kept open while this lives), or
// the system's code for why it could not be found. Nothing when the name is not held.
struct HeldSource {
  std::shared_ptr<const HeldFile> file;
  int error = 0;
};
std::optional<HeldSource> held_source(const std::filesystem::path& path);

// The held file's path (HeldFile::path) when `path` is held and was found; nothing otherwise.
std::optional<std::filesystem::path> held_source_path(const std::filesystem::path& path);

// The name a held file was found by, when `given` is the path held_source_path gave for it (as a
// program quoting its input in a message would): nothing for any other path.
std::optional<std::filesystem::path> held_source_name(std::string_view given);

// Narrows the permission bits of the result reserved as `reserved` (publishing.hpp) to what
// `source` allows: the held descriptor's bits, lowered later by count_among_sources; for a name
// not held, those of a descriptor found for the purpose. A source that cannot be found narrows
// nothing: its reader fails anyway.
void limit_result_to_source(const std::filesystem::path& reserved,
                            const std::filesystem::path& source);

// Counts a file that the held `source` makes its reader read, whose permission bits are `mode`,
// among the sources of every result made from `source`. Nothing when `source` is not held.
void count_among_sources(const std::filesystem::path& source, mode_t mode);

}  // namespace tovik
