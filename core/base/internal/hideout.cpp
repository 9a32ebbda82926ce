#include "core/base/internal/hideout.hpp"

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/held_folders.hpp"
#include "core/base/publishing.hpp"

namespace tovik::base_internal {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

int open_destination_folder(const std::filesystem::path& folder) {
  if (std::optional<HeldFolderState> held = held_folder_state(folder)) {
    if (!held->folder) {
      errno = held->error;
      return -1;
    }
    const int fd = ::openat(held->folder->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder this user may write to but not list is still written to through the held one.
    if (fd >= 0 || errno != EACCES) return fd;
    return ::fcntl(held->folder->fd(), F_DUPFD_CLOEXEC, 0);
  }
  return ::open(folder.empty() ? "." : folder.c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
}

Result<Hideout> Hideout::create(const std::filesystem::path& folder) {
  int folder_fd = open_destination_folder(folder);
  if (folder_fd < 0) return fail(CoreError::last_io());
  // Another process may have taken a name in the meantime; a few tries find a free one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = temporary_name(std::filesystem::path());
    if (::mkdirat(folder_fd, name.c_str(), 0700) != 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      const CoreError error = CoreError::last_io();
      close_fd(folder_fd);
      return fail(error);
    }
    // Between the mkdir and this open someone may have put a link or a folder of their own in
    // its place: only a folder that is ours and closed to others will do.
    int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0) {
      // Held for as long as the hideout lives, and let go by the system however this process
      // ends: a later run sweeping the folder sees that the hideout is in use (publishing.hpp).
      // Refused only while such a sweep is removing it; a file system without locks leaves it
      // unlocked.
      if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close_fd(fd);
        continue;
      }
      return Hideout(folder_fd, fd, std::move(name));
    }
    close_fd(fd);
    close_fd(folder_fd);
    return fail(CoreError::io(std::make_error_code(std::errc::operation_not_permitted)));
  }
  close_fd(folder_fd);
  return fail(CoreError::io(std::make_error_code(std::errc::file_exists)));
}

Result<Hideout> Hideout::borrow(const std::filesystem::path& folder) {
  // A folder reached through one of this process's descriptors is opened from that descriptor,
  // which is what the kernel would do for the path, without the walk through /proc: a folder of
  // results opens one a result.
  const std::optional<DescriptorPath> held = split_descriptor_path(folder);
  const int fd = held ? ::openat(held->fd, held->rest.empty() ? "." : held->rest.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)
                      : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(CoreError::last_io());
  // Nothing is made inside it, so the destination's folder and the hideout are one descriptor.
  return Hideout(fd, fd, std::string());
}

Hideout::Hideout(Hideout&& other) noexcept
    : folder_fd_(std::exchange(other.folder_fd_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)) {}

Hideout& Hideout::operator=(Hideout&& other) noexcept {
  if (this != &other) {
    remove();
    folder_fd_ = std::exchange(other.folder_fd_, -1);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

Hideout::~Hideout() {
  remove();
}

std::filesystem::path Hideout::path_of(const std::string& name) const {
  return descriptor_path(fd_) / name;
}

void Hideout::remove() {
  if (fd_ >= 0 && !name_.empty()) {
    remove_entries_at(fd_);
    // Whatever is at the name now: only an empty folder goes, so what someone put there in
    // place of ours loses nothing but an empty folder.
    ::unlinkat(folder_fd_, name_.c_str(), AT_REMOVEDIR);
  }
  if (fd_ == folder_fd_) fd_ = -1;  // borrowed: one descriptor for both
  close_fd(fd_);
  close_fd(folder_fd_);
}

void remove_entries_at(int fd) {
  const int listing_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
    if (errno != EISDIR && errno != EPERM) continue;
    const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    remove_entries_at(inner);
    ::close(inner);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace tovik::base_internal
