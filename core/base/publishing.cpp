#include "core/base/publishing.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".tovik-";
constexpr std::string_view kPart = ".part";
// A long or odd "extension" (a dot deep in a long name) would only risk the name's length.
constexpr size_t kLongestExtension = 16;

// A writer gone for this long has surely finished whatever it was doing to its temporary; the
// wait keeps a temporary of a copy in another pid namespace (which looks gone) while it changes.
constexpr std::time_t kGoneWriterAge = 60 * 60;
// Nothing this program writes goes this long without a change.
constexpr std::time_t kAbandonedAge = 12 * 60 * 60;

// Candidates for the published name past the first one a reservation gave.
constexpr int kMostRenames = 10000;

// This process's id, asked of the system once, and again in the child of a fork: every
// temporary's name and every path through a descriptor carries it, a few times a result.
pid_t own_pid() {
  static std::atomic<pid_t> cached{0};
  static std::once_flag forget_in_child;
  std::call_once(forget_in_child, [] {
    ::pthread_atfork(nullptr, nullptr, [] { cached.store(0, std::memory_order_relaxed); });
  });
  pid_t pid = cached.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = ::getpid();
    cached.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

// 64 bits that differ between calls and between processes.
uint64_t temporary_number() {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 bits{std::random_device{}()};
  return bits() ^ (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
}

bool all_of(std::string_view text, bool (*test)(char)) {
  for (char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f');
}

// The pid a temporary's name carries (0 for an earlier version's name without one), or nothing
// when the name is not one of ours.
std::optional<pid_t> temporary_pid(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const size_t part = name.find(kPart);
  if (part == std::string_view::npos) return std::nullopt;
  const std::string_view tail = name.substr(part + kPart.size());
  if (!tail.empty() && (tail[0] != '.' || tail.size() > kLongestExtension + 1 ||
                        tail.find('/') != std::string_view::npos)) {
    return std::nullopt;
  }
  std::string_view middle = name.substr(0, part);
  pid_t pid = 0;
  const size_t dash = middle.find('-');
  if (dash != std::string_view::npos) {
    const std::string_view digits = middle.substr(0, dash);
    if (digits.empty() || digits.size() > 9 || !all_of(digits, is_digit)) return std::nullopt;
    for (char c : digits)
      pid = pid * 10 + (c - '0');
    if (pid <= 0) return std::nullopt;
    middle.remove_prefix(dash + 1);
  }
  if (middle.size() != 16 || !all_of(middle, is_hex)) return std::nullopt;
  return pid;
}

bool writer_gone(pid_t pid) {
  if (pid <= 0 || pid == own_pid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::time_t last_change(const struct stat& st) {
  return st.st_mtim.tv_sec;
}

// A folder changes when entries come and go, not when its files are written: its newest entry
// says when it was last worked on.
std::time_t folder_last_change(int parent, const char* name, std::time_t own) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return own;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return own;
  }
  std::time_t newest = own;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      newest = std::max(newest, last_change(st));
    }
  }
  ::closedir(listing);
  return newest;
}

// What the sources of each result still to be published allow.
struct ResultModes {
  std::mutex lock;
  std::unordered_map<std::string, mode_t> modes;  // reserved name -> what its sources allow
};

ResultModes& result_modes() {
  static ResultModes* p = new ResultModes();  // never destroyed: results may be written at exit
  return *p;
}

std::atomic<TakenNameHandler> taken_name_handler{nullptr};

}  // namespace

std::string temporary_name(const fs::path& destination) {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint64_t n = temporary_number();
  std::string name(kPrefix);
  name += std::to_string(own_pid());
  name += '-';
  for (int shift = 60; shift >= 0; shift -= 4)
    name += kHex[(n >> shift) & 0xF];
  name += kPart;
  const std::string extension = destination.filename().extension().native();
  if (extension.size() > 1 && extension.size() <= kLongestExtension) name += extension;
  return name;
}

bool is_temporary_name(std::string_view name) {
  return temporary_pid(name).has_value();
}

bool is_stale_temporary(bool gone, std::time_t changed, std::time_t now) {
  const std::time_t age = now - changed;
  return (gone && age > kGoneWriterAge) || age > kAbandonedAge;
}

void sweep_stale_temporaries(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> stale_files;
  std::vector<std::string> stale_folders;
  while (const dirent* entry = ::readdir(listing)) {
    const std::optional<pid_t> pid = temporary_pid(entry->d_name);
    // This process's own temporaries are live whatever their age.
    if (!pid || *pid == own_pid()) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      if (is_stale_temporary(writer_gone(*pid), last_change(st), now)) {
        stale_files.emplace_back(entry->d_name);
      }
    } else if (S_ISDIR(st.st_mode)) {
      const std::time_t changed = folder_last_change(fd, entry->d_name, last_change(st));
      if (is_stale_temporary(writer_gone(*pid), changed, now)) {
        stale_folders.emplace_back(entry->d_name);
      }
    }
  }
  for (const std::string& name : stale_files)
    ::unlinkat(fd, name.c_str(), 0);
  ::closedir(listing);
  for (const std::string& name : stale_folders) {
    std::error_code ignored;
    fs::remove_all(folder / name, ignored);
  }
}

Result<void> flush_fd(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL) return {};
  return fail(CoreError::last_io());
}

void flush_folder_fd(int fd) {
  (void)::fsync(fd);
}

fs::path descriptor_path(int fd) {
  return fs::path(fmt::format("/proc/{}/fd/{}", own_pid(), fd));
}

bool is_inside_staged_folder(const fs::path& path) {
  return path.native().starts_with(fmt::format("/proc/{}/fd/", own_pid()));
}

std::optional<DescriptorPath> split_descriptor_path(const fs::path& path) {
  std::string_view rest = path.native();
  const std::string prefix = fmt::format("/proc/{}/fd/", own_pid());
  if (!rest.starts_with(prefix)) return std::nullopt;
  rest.remove_prefix(prefix.size());
  const std::string_view digits = rest.substr(0, rest.find('/'));
  if (digits.empty() || digits.size() > 9 || !all_of(digits, is_digit)) return std::nullopt;
  int fd = 0;
  for (char c : digits)
    fd = fd * 10 + (c - '0');
  rest.remove_prefix(digits.size());
  while (rest.starts_with('/'))
    rest.remove_prefix(1);
  return DescriptorPath{fd, fs::path(rest)};
}

Result<void> rename_no_replace(const fs::path& file, const fs::path& destination, bool use_rename) {
  return rename_no_replace_at(AT_FDCWD, file, AT_FDCWD, destination, use_rename);
}

Result<void> rename_no_replace_at(int from_folder, const fs::path& name, int to_folder,
                                  const fs::path& destination, bool use_rename) {
  if (use_rename) {
    if (::renameat2(from_folder, name.c_str(), to_folder, destination.c_str(), RENAME_NOREPLACE) ==
        0) {
      return {};
    }
    // Only a file system (or kernel) without the flag falls back; any other failure is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail(CoreError::last_io());
  }
  struct stat st {};
  if (::fstatat(from_folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    // A folder cannot be linked. A plain rename replaces only an empty folder, so after the test
    // the worst a race can do is take the place of an empty folder that appeared meanwhile.
    if (::fstatat(to_folder, destination.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return fail(CoreError::io(std::make_error_code(std::errc::file_exists)));
    }
    if (::renameat(from_folder, name.c_str(), to_folder, destination.c_str()) != 0) {
      return fail(CoreError::last_io());
    }
    return {};
  }
  // link() never replaces either: it fails with EEXIST when the name is taken.
  if (::linkat(from_folder, name.c_str(), to_folder, destination.c_str(), 0) != 0) {
    return fail(CoreError::last_io());
  }
  ::unlinkat(from_folder, name.c_str(), 0);
  return {};
}

void set_taken_name_handler(TakenNameHandler handler) {
  taken_name_handler.store(handler);
}

Result<fs::path> publish_under_free_name(const fs::path& file, const fs::path& destination) {
  return publish_under_free_name_at(AT_FDCWD, file.native(), AT_FDCWD, destination);
}

Result<fs::path> publish_under_free_name_at(int from_folder, const std::string& file, int to_folder,
                                            const fs::path& destination) {
  fs::path name = destination;
  for (int attempt = 0;; ++attempt) {
    // Into the folder open as `to_folder`, by the name alone, unless that folder is the current
    // one.
    const fs::path target = to_folder == AT_FDCWD ? name : name.filename();
    Result<void> renamed = rename_no_replace_at(from_folder, file, to_folder, target);
    if (renamed) return name;
    if (renamed.error().io_code() != std::errc::file_exists || attempt == kMostRenames) {
      return fail(std::move(renamed).error());
    }
    const TakenNameHandler handler = taken_name_handler.load();
    fs::path next = handler ? handler(name) : fs::path();
    if (next.empty()) return fail(std::move(renamed).error());
    name = std::move(next);
  }
}

void limit_result_mode(const fs::path& reserved, mode_t allowed) {
  ResultModes& p = result_modes();
  std::lock_guard guard(p.lock);
  auto [entry, added] = p.modes.try_emplace(reserved.native(), allowed & 0777);
  if (!added) entry->second &= allowed;
}

mode_t result_mode_limit(const fs::path& reserved) {
  ResultModes& p = result_modes();
  std::lock_guard guard(p.lock);
  auto found = p.modes.find(reserved.native());
  return found == p.modes.end() ? 0777 : found->second;
}

void forget_result_mode(const fs::path& reserved) {
  ResultModes& p = result_modes();
  std::lock_guard guard(p.lock);
  p.modes.erase(reserved.native());
}

}  // namespace tovik
