/*
 * Keeps a process-wide table of folders opened once by name, so that later steps reach each
 * through the same descriptor. A FolderHold fills the table by way of HeldFolder::find and counts
 * the holders of each name; its destructor takes the counts back and drops an entry at zero. The
 * lookups copy an entry's shared pointer out under the table's lock and go on without the lock,
 * since the copy keeps the descriptor open.
 */
#include "core/base/held_folders.hpp"

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/paths.hpp"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// Either `folder` is set or `error` holds the system's code for the failed lookup, which is not
// retried while the entry has holders.
struct FolderEntry {
  std::shared_ptr<const HeldFolder> folder;
  int error = 0;
  int holders = 0;
};

struct FolderHolds {
  std::mutex lock;
  std::map<std::string, FolderEntry> by_name;
};

FolderHolds& folder_holds() {
  static FolderHolds* all =
      new FolderHolds;  // never destroyed: holds may end while the process exits
  return *all;
}

// The name without trailing separators ("out/" is "out"); a root stays itself.
std::string held_folder_key(const fs::path& folder) {
  std::string key = folder.native();
  while (key.size() > 1 && key.back() == '/')
    key.pop_back();
  return key;
}

int open_held_folder(int at, const char* name) {
  return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The text of the link open (O_PATH, not followed) as `fd`.
std::optional<std::string> folder_link_text(int fd) {
  char text[PATH_MAX];
  const ssize_t n = ::readlinkat(fd, "", text, sizeof text);
  // readlinkat cuts a long text silently, so a count that fills the buffer may be a cut one and is
  // refused.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return std::nullopt;
  return std::string(text, static_cast<size_t>(n));
}

}  // namespace

Result<HeldFolder> HeldFolder::find(const fs::path& folder) {
  HeldFolder held;
  const fs::path name(held_folder_key(folder));
  held.name_ = name;
  const auto failed = [](int code) {
    return fail(CoreError::io(std::error_code(code, std::system_category())));
  };
  const fs::path last = name.filename();
  if (name.empty() || last.empty() || last == "." || last == "..") {
    // No link can stand at such a name itself.
    held.fd_ = open_held_folder(AT_FDCWD, name.empty() ? "." : name.c_str());
  } else {
    const fs::path parent = name.parent_path();
    const int parent_fd = open_held_folder(AT_FDCWD, parent.empty() ? "." : parent.c_str());
    if (parent_fd < 0) return failed(errno);
    // O_PATH with O_NOFOLLOW opens a link itself, not its target, so the fstat below tells folder,
    // link and anything else apart on one descriptor.
    const int at_name = ::openat(parent_fd, last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (at_name < 0 || ::fstat(at_name, &st) != 0) {
      // Saved first because close may overwrite errno.
      const int code = errno;
      if (at_name >= 0) ::close(at_name);
      ::close(parent_fd);
      return failed(code);
    }
    if (S_ISDIR(st.st_mode)) {
      held.fd_ = at_name;
    } else if (S_ISLNK(st.st_mode)) {
      // The link read is the one found at the name: what it leads to and what the results are
      // reported under come from the same look.
      const std::optional<std::string> text = folder_link_text(at_name);
      ::close(at_name);
      if (!text) {
        ::close(parent_fd);
        return failed(ENOENT);
      }
      // A relative text is resolved from the parent already opened; an absolute one ignores it.
      // With "/a/out" linking to "b", this opens b inside that parent and the reported name is
      // "/a/b".
      held.fd_ = open_held_folder(parent_fd, text->c_str());
      held.name_ = fs::path(*text).is_absolute() ? fs::path(*text) : parent / *text;
    } else {
      ::close(at_name);
      ::close(parent_fd);
      return failed(ENOTDIR);
    }
    ::close(parent_fd);
  }
  if (held.fd_ < 0 || ::fstat(held.fd_, &held.status_) != 0) return failed(errno);
  return held;
}

// The -1 left in `other` keeps its destructor from closing the descriptor that moved here.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_), name_(std::move(other.name_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
    name_ = std::move(other.name_);
  }
  return *this;
}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

FolderHold::FolderHold(std::span<const fs::path> folders) {
  FolderHolds& all = folder_holds();
  // Kept during the lookups too, so a second holder of a new name waits and shares the outcome.
  std::lock_guard guard(all.lock);
  for (const fs::path& folder : folders) {
    std::string key = held_folder_key(folder);
    FolderEntry& hold = all.by_name[key];
    if (hold.holders++ == 0) {
      Result<HeldFolder> found = HeldFolder::find(key);
      if (found) {
        hold.folder = std::make_shared<const HeldFolder>(std::move(*found));
      } else {
        hold.error = found.error().io_code().value();
      }
    }
    // A folder listed twice is counted twice and stored twice, so the destructor's steps balance.
    held_.push_back(std::move(key));
  }
}

FolderHold::~FolderHold() {
  FolderHolds& all = folder_holds();
  std::lock_guard guard(all.lock);
  for (const std::string& key : held_) {
    auto found = all.by_name.find(key);
    // Erasing drops only the table's reference; the descriptor closes once no copied pointer
    // remains.
    if (found != all.by_name.end() && --found->second.holders == 0) all.by_name.erase(found);
  }
}

std::optional<HeldFolderState> held_folder_state(const fs::path& folder) {
  FolderHolds& all = folder_holds();
  std::lock_guard guard(all.lock);
  auto found = all.by_name.find(held_folder_key(folder));
  if (found == all.by_name.end()) return std::nullopt;
  return HeldFolderState{found->second.folder, found->second.error};
}

std::shared_ptr<const HeldFolder> held_folder(const fs::path& folder) {
  std::optional<HeldFolderState> held = held_folder_state(folder);
  return held ? held->folder : nullptr;
}

fs::path source_folder(const fs::path& source) {
  return path_parent(source).value_or(".");
}

fs::path reported_name(const fs::path& folder, const fs::path& published) {
  const std::optional<HeldFolderState> held = held_folder_state(folder);
  // With "out" held and linking to "/data/x", the published "out/a.png" is reported as
  // "/data/x/a.png".
  if (!held || !held->folder || !published.has_filename()) return published;
  return held->folder->name() / published.filename();
}

namespace {

// The held folder named `folder`, or else the one whose results are reported under that name.
std::shared_ptr<const HeldFolder> held_folder_reported_as(const fs::path& folder) {
  const std::string key = held_folder_key(folder);
  FolderHolds& all = folder_holds();
  std::lock_guard guard(all.lock);
  // An exact key wins even when its lookup failed; the null then sends entry_exists to the plain
  // path.
  if (auto found = all.by_name.find(key); found != all.by_name.end()) return found->second.folder;
  for (const auto& [name, hold] : all.by_name) {
    if (hold.folder && held_folder_key(hold.folder->name()) == key) return hold.folder;
  }
  return nullptr;
}

}  // namespace

bool entry_exists(const fs::path& path) {
  struct stat st {};
  if (path.has_filename()) {
    // `folder` lives through the call below, so the descriptor stays open even if the last hold
    // ends meanwhile.
    if (std::shared_ptr<const HeldFolder> folder = held_folder_reported_as(path.parent_path())) {
      return ::fstatat(folder->fd(), path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
  }
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tovik
