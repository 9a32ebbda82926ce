#include "core/base/staged_folder.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/held_folders.hpp"
#include "core/base/internal/hideout.hpp"
#include "core/base/paths.hpp"
#include "core/base/publishing.hpp"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// Files of a folder held open at once while it is flushed.
constexpr size_t kFlushBatch = 256;
// Flushes waited on side by side. Each flush asks the device to empty its cache; in turn, a
// folder of small parts waits once a file, while flushes that wait together share the device's.
constexpr size_t kFlushesAtOnce = 8;

// Flushes every file of `files`, kFlushesAtOnce at a time; the error of the first file that
// failed, in the list's order.
std::optional<CoreError> flush_together(std::span<const int> files) {
  std::vector<std::optional<CoreError>> errors(files.size());
  std::atomic<size_t> next{0};
  const auto flush_some = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();) {
      if (Result<void> flushed = flush_fd(files[i]); !flushed)
        errors[i] = std::move(flushed).error();
    }
  };
  {
    // Each slot of `errors` is written by one thread alone, and read only after they all ended.
    std::vector<std::jthread> helpers;
    const size_t count = std::min(kFlushesAtOnce, files.size());
    for (size_t h = 1; h < count; ++h) {
      // A thread the system refuses leaves its share of the files to the others.
      try {
        helpers.emplace_back(flush_some);
      } catch (const std::system_error&) {
        break;
      }
    }
    flush_some();
  }
  for (std::optional<CoreError>& error : errors) {
    if (error) return std::move(error);
  }
  return std::nullopt;
}

// The names of the regular files directly inside the folder open as `fd`; false when the folder
// cannot be listed. The listing says what each entry is on most file systems; only where it
// does not is the entry looked at.
bool regular_files_at(int fd, std::vector<std::string>& names) {
  const int listing_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return false;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return false;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_type == DT_REG) {
      names.emplace_back(entry->d_name);
      continue;
    }
    if (entry->d_type != DT_UNKNOWN) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(listing);
  return true;
}

// What a program wrote into the folder (ffmpeg's frames) was made with the umask alone: the file
// open as `file` is narrowed to what the result's sources allow.
Result<void> limit_file(int file, mode_t limit) {
  if ((limit & 0777) == 0777) return {};
  struct stat st {};
  if (::fstat(file, &st) != 0) return fail(CoreError::last_io());
  const mode_t wanted = st.st_mode & 0777 & limit;
  if (wanted != (st.st_mode & 0777) && ::fchmod(file, wanted) != 0) {
    return fail(CoreError::last_io());
  }
  return {};
}

// Every file of the folder open as `fd` narrowed to `limit` and, when `flush`, on the disk, at
// the cost of about one wait rather than one a file (a sync a file, in turn, cost a folder of
// small parts more than writing them): writeback is started for every file, then waited for, so
// that the data of all of them is written together; the flushes that follow find it written, and
// on a journalling file system the first one commits the journal for the others. A sync of the
// whole file system would wait for whatever else is being written to the disk as well. Each file
// is opened once for all of it.
Result<void> settle_files_at(int fd, mode_t limit, bool flush) {
  if (!flush && (limit & 0777) == 0777) return {};
  std::vector<std::string> names;
  if (!regular_files_at(fd, names)) return fail(CoreError::last_io());
  // A folder of thousands of frames is settled a batch at a time, within the descriptors a
  // process may hold.
  for (size_t start = 0; start < names.size(); start += kFlushBatch) {
    const size_t end = std::min(names.size(), start + kFlushBatch);
    std::vector<int> files;
    files.reserve(end - start);
    const auto close_all = [&] {
      for (int file : files)
        ::close(file);
    };
    for (size_t i = start; i < end; ++i) {
      // Only this process writes inside the hideout, so the name is still the regular file seen.
      const int file = ::openat(fd, names[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
      if (file < 0) {
        const CoreError error = CoreError::last_io();
        close_all();
        return fail(error);
      }
      files.push_back(file);
      if (Result<void> limited = limit_file(file, limit); !limited) {
        close_all();
        return limited;
      }
      if (flush) (void)::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (flush) {
      // Then the data of them all reached the disk, a wait for the slowest alone...
      for (int file : files)
        (void)::sync_file_range(
            file, 0, 0,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      // ...and the flushes, whose first commits what the others still need on a journalling
      // file system, waited on together.
      if (std::optional<CoreError> first_error = flush_together(files)) {
        close_all();
        return fail(std::move(*first_error));
      }
    }
    close_all();
  }
  return {};
}

}  // namespace

StagedFolder::StagedFolder(fs::path destination, std::unique_ptr<base_internal::Hideout> hideout,
                           std::string name, int fd)
    : destination_(std::move(destination)),
      hideout_(std::move(hideout)),
      name_(std::move(name)),
      fd_(fd),
      temporary_(hideout_->path_of(name_)),
      pending_(true) {}

Result<StagedFolder> StagedFolder::create(fs::path destination) {
  const auto failed = [&](CoreError error) {
    return fail(std::move(error).about(FileStep::create_folder, display_name(destination)));
  };
  if (!destination.has_filename()) {
    return failed(CoreError::io(std::make_error_code(std::errc::is_a_directory)));
  }
  Result<base_internal::Hideout> hideout =
      base_internal::Hideout::create(destination.parent_path());
  if (!hideout) return failed(std::move(hideout).error());
  std::string name = temporary_name(fs::path());
  // A folder's x bits follow its r bits, so a folder of a 0600 source's results is 0700.
  mode_t limit = result_mode_limit(destination) & 0777;
  limit |= (limit & 0444) >> 2;
  if (::mkdirat(hideout->fd(), name.c_str(), 0777 & limit) != 0) {
    return failed(CoreError::last_io());
  }
  const int fd =
      ::openat(hideout->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failed(CoreError::last_io());
  return StagedFolder(std::move(destination),
                      std::make_unique<base_internal::Hideout>(std::move(*hideout)),
                      std::move(name), fd);
}

StagedFolder::StagedFolder(StagedFolder&& other) noexcept
    : destination_(std::move(other.destination_)),
      hideout_(std::move(other.hideout_)),
      name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      temporary_(std::move(other.temporary_)),
      pending_(std::exchange(other.pending_, false)) {}

StagedFolder& StagedFolder::operator=(StagedFolder&& other) noexcept {
  if (this != &other) {
    discard();
    destination_ = std::move(other.destination_);
    hideout_ = std::move(other.hideout_);
    name_ = std::move(other.name_);
    fd_ = std::exchange(other.fd_, -1);
    temporary_ = std::move(other.temporary_);
    pending_ = std::exchange(other.pending_, false);
  }
  return *this;
}

StagedFolder::~StagedFolder() {
  discard();
}

void StagedFolder::close_folder() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void StagedFolder::discard() {
  close_folder();
  // With the hideout goes the temporary folder and everything in it.
  hideout_.reset();
  pending_ = false;
}

fs::path StagedFolder::published(const fs::path& inside) const {
  const fs::path relative = inside.lexically_relative(temporary_);
  if (relative.empty() || *relative.begin() == "..") return inside;
  if (relative == ".") return destination_;
  return destination_ / relative;
}

Result<fs::path> StagedFolder::publish() {
  const auto failed = [&](CoreError error) {
    discard();
    return fail(std::move(error).about(FileStep::write, display_name(destination_)));
  };
  if (!pending_) {
    return failed(CoreError::io(std::make_error_code(std::errc::bad_file_descriptor)));
  }
  // A folder inside a folder still being built is made durable with that one.
  const bool nested = is_inside_staged_folder(destination_);
  if (Result<void> settled = settle_files_at(fd_, result_mode_limit(destination_), !nested);
      !settled) {
    return failed(std::move(settled).error());
  }
  if (!nested) flush_folder_fd(fd_);
  close_folder();
  Result<fs::path> named =
      publish_under_free_name_at(hideout_->fd(), name_, hideout_->folder_fd(), destination_);
  if (!named) return failed(std::move(named).error());
  forget_result_mode(destination_);
  pending_ = false;
  destination_ = reported_name(destination_.parent_path(), *named);
  if (!is_inside_staged_folder(destination_)) flush_folder_fd(hideout_->folder_fd());
  hideout_.reset();
  return destination_;
}

}  // namespace tovik
