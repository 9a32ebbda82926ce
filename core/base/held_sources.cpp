/*
 * Keeps a process-wide table from source names to the files found under them, so that readers and
 * permission limits agree on one file. A SourceHold first holds the folders, then enters its
 * sources in the table, and takes them out when it ends. In between, the lookup functions answer
 * from the table, and limits placed on results are remembered there so that files counted later
 * can tighten them. One mutex guards the table and the contents of its entries.
 */
#include "core/base/held_sources.hpp"

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "core/base/paths.hpp"
#include "core/base/publishing.hpp"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// One entry per held name, shared by its holders. A null file means the lookup failed with the
// code in error.
struct Hold {
  std::shared_ptr<const HeldFile> file;
  int error = 0;
  int holders = 0;
  // What the results made from the source may allow, narrowed by the files it makes its reader
  // read, and the results reserved so far, which a file counted later narrows too.
  mode_t allowed = 0777;
  std::vector<fs::path> results;
};

struct Holds {
  std::mutex lock;
  std::map<fs::path, Hold> by_name;
};

Holds& holds() {
  static Holds* all = new Holds;  // never destroyed: holds may end while the process exits
  return *all;
}

}  // namespace

Result<HeldFile> HeldFile::find(const fs::path& path) {
  return find_in(AT_FDCWD, path, path);
}

Result<HeldFile> HeldFile::find_in(int folder, const fs::path& name, const fs::path& path) {
  HeldFile file;
  file.fd_ = ::openat(folder, name.c_str(), O_PATH | O_CLOEXEC);
  // When fstat fails after a successful open, the destructor of file closes the descriptor, after
  // errno has been taken for the error.
  if (file.fd_ < 0 || ::fstat(file.fd_, &file.status_) != 0) {
    return fail(CoreError::io(std::error_code(errno, std::system_category()), FileStep::read,
                              display_name(path)));
  }
  return file;
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path HeldFile::path() const {
  return descriptor_path(fd_);
}

fs::path HeldFile::location() const {
  std::error_code ec;
  fs::path where = fs::read_symlink(fmt::format("/proc/self/fd/{}", fd_), ec);
  return ec ? fs::path() : where;
}

namespace {

std::vector<fs::path> folders_of(std::span<const fs::path> sources,
                                 std::span<const fs::path> output_folders) {
  std::vector<fs::path> folders;
  for (const fs::path& source : sources)
    folders.push_back(source_folder(source));
  folders.insert(folders.end(), output_folders.begin(), output_folders.end());
  return folders;
}

// The source found inside its held folder, so that it is read from the folder its results
// beside it go to.
Result<HeldFile> find_source(const fs::path& source) {
  // A path ending in a separator has no filename to look up inside a folder, so it is found by its
  // whole path instead.
  std::optional<HeldFolderState> folder =
      source.has_filename() ? held_folder_state(source_folder(source)) : std::nullopt;
  if (!folder) return HeldFile::find(source);
  // The folder is held as a failure, so the source fails with the folder's code, reported under
  // the source's own name.
  if (!folder->folder) {
    return fail(CoreError::io(std::error_code(folder->error, std::system_category()),
                              FileStep::read, display_name(source)));
  }
  return HeldFile::find_in(folder->folder->fd(), source.filename(), source);
}

}  // namespace

// folders_ is declared before held_ and initialised before this body runs, so find_source can
// already see the held folders.
SourceHold::SourceHold(std::span<const fs::path> sources, std::span<const fs::path> output_folders)
    : folders_(folders_of(sources, output_folders)) {
  Holds& all = holds();
  std::lock_guard guard(all.lock);
  for (const fs::path& source : sources) {
    Hold& hold = all.by_name[source];
    // Only the first holder looks the name up; later ones share its file or its failure. A name
    // given twice counts twice here and appears twice in held_, so the destructor's decrements
    // balance.
    if (hold.holders++ == 0) {
      Result<HeldFile> found = find_source(source);
      if (found) {
        hold.allowed = found->status().st_mode & 0777;
        hold.file = std::make_shared<const HeldFile>(std::move(*found));
      } else {
        hold.error = found.error().io_code().value();
      }
    }
    held_.push_back(source);
  }
}

// The entries go first; folders_ is released after this body, so the folders outlast the sources
// found in them.
SourceHold::~SourceHold() {
  Holds& all = holds();
  std::lock_guard guard(all.lock);
  for (const fs::path& source : held_) {
    auto found = all.by_name.find(source);
    if (found != all.by_name.end() && --found->second.holders == 0) all.by_name.erase(found);
  }
}

std::optional<HeldSource> held_source(const fs::path& path) {
  Holds& all = holds();
  std::lock_guard guard(all.lock);
  auto found = all.by_name.find(path);
  if (found == all.by_name.end()) return std::nullopt;
  // Copying the shared pointer under the lock keeps the file open for the caller even if the last
  // hold ends right afterwards.
  return HeldSource{found->second.file, found->second.error};
}

std::optional<fs::path> held_source_path(const fs::path& path) {
  std::optional<HeldSource> held = held_source(path);
  if (!held || !held->file) return std::nullopt;
  return held->file->path();
}

std::optional<fs::path> held_source_name(std::string_view given) {
  std::optional<DescriptorPath> split = split_descriptor_path(fs::path(given));
  // A path that continues below the descriptor names something other than the held file itself.
  if (!split || !split->rest.empty()) return std::nullopt;
  Holds& all = holds();
  std::lock_guard guard(all.lock);
  for (const auto& [name, hold] : all.by_name) {
    if (hold.file && hold.file->fd() == split->fd) return name;
  }
  return std::nullopt;
}

void limit_result_to_source(const fs::path& reserved, const fs::path& source) {
  {
    Holds& all = holds();
    std::lock_guard guard(all.lock);
    auto found = all.by_name.find(source);
    if (found != all.by_name.end()) {
      Hold& hold = found->second;
      // A name held as a failure narrows nothing, and the return below keeps it from being looked
      // up again.
      if (hold.file) {
        limit_result_mode(reserved, hold.allowed);
        // Remembered so that count_among_sources can still narrow this result later.
        hold.results.push_back(reserved);
      }
      return;
    }
  }
  // Reached for names not held, with the lock already released, so this lookup does not keep other
  // threads waiting.
  if (Result<HeldFile> file = HeldFile::find(source)) {
    limit_result_mode(reserved, file->status().st_mode & 0777);
  }
}

void count_among_sources(const fs::path& source, mode_t mode) {
  Holds& all = holds();
  std::lock_guard guard(all.lock);
  auto found = all.by_name.find(source);
  if (found == all.by_name.end()) return;
  Hold& hold = found->second;
  // Bits are only ever removed: 0644 counted with 0600 leaves 0600, and counting 0644 afterwards
  // still leaves 0600.
  hold.allowed &= mode & 0777;
  for (const fs::path& result : hold.results)
    limit_result_mode(result, mode & 0777);
}

}  // namespace tovik
