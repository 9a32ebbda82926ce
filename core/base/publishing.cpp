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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/internal/hideout.hpp"

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".tovik-";
constexpr std::string_view kPart = ".part";
// A long or odd "extension" (a dot deep in a long name) would only risk the name's length.
constexpr size_t kLongestExtension = 16;

// A writer that looks gone while its temporary's lock cannot be tested may be a copy in another
// pid namespace: this long unchanged, it has surely finished whatever it was doing.
constexpr std::time_t kGoneWriterAge = 60 * 60;
// Nothing this program writes goes this long without a change.
constexpr std::time_t kAbandonedAge = 12 * 60 * 60;
// How far a process's start time, as the system gives it (whole seconds of boot time and clock
// ticks since), may lie from the clock a file's times were read by.
constexpr std::time_t kStartTimeSlack = 2;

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

// The whole of a small file of /proc, or nothing.
std::optional<std::string> read_proc_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > (1u << 20)) break;
  }
  ::close(fd);
  return text;
}

std::optional<uint64_t> decimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 19 || !all_of(digits, is_digit)) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits)
    value = value * 10 + static_cast<uint64_t>(c - '0');
  return value;
}

// When the system started, by the system clock, in whole seconds.
std::optional<std::time_t> boot_time() {
  const std::optional<std::string> stat = read_proc_file("/proc/stat");
  if (!stat) return std::nullopt;
  constexpr std::string_view kKey = "\nbtime ";
  const size_t at = stat->find(kKey);
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + kKey.size();
  const std::optional<uint64_t> seconds =
      decimal(std::string_view(*stat).substr(from, stat->find('\n', from) - from));
  if (!seconds) return std::nullopt;
  return static_cast<std::time_t>(*seconds);
}

// The process a temporary's name carries: gone (no such process, or one that has ended and not
// yet been reaped) or running, with its start by the system clock when /proc says.
struct WriterState {
  TemporaryWriter writer = TemporaryWriter::unnamed;
  std::optional<std::time_t> started;
};

WriterState writer_state(pid_t pid, std::optional<std::time_t>& boot) {
  if (pid <= 0) return {};
  const std::optional<std::string> stat = read_proc_file(fmt::format("/proc/{}/stat", pid).c_str());
  if (!stat) {
    const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
    return {gone ? TemporaryWriter::gone : TemporaryWriter::running, std::nullopt};
  }
  // "pid (name) state ppid ...": the name may hold anything, so the fields start after the last
  // parenthesis; the start, in clock ticks since boot, is the 22nd field.
  const size_t name_end = stat->rfind(')');
  if (name_end == std::string::npos) return {TemporaryWriter::running, std::nullopt};
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(*stat).substr(name_end + 1);
  while (fields.size() < 20) {
    while (rest.starts_with(' '))
      rest.remove_prefix(1);
    if (rest.empty()) break;
    const size_t end = std::min(rest.find(' '), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  if (!fields.empty() && (fields[0] == "Z" || fields[0] == "X")) {
    return {TemporaryWriter::gone, std::nullopt};
  }
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  const std::optional<uint64_t> ticks =
      fields.size() == 20 ? decimal(fields[19]) : std::optional<uint64_t>();
  if (!ticks || ticks_per_second <= 0) return {TemporaryWriter::running, std::nullopt};
  if (!boot) boot = boot_time();
  if (!boot) return {TemporaryWriter::running, std::nullopt};
  return {TemporaryWriter::running,
          *boot + static_cast<std::time_t>(*ticks / static_cast<uint64_t>(ticks_per_second))};
}

// When the entry was made at the latest: its birth where the file system keeps one, else its
// last status change, which no one can set back.
std::time_t made_time(int folder, const char* name, const struct stat& st) {
  struct statx sx {};
  if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME) != 0) {
    return static_cast<std::time_t>(sx.stx_btime.tv_sec);
  }
  return st.st_ctim.tv_sec;
}

// Whether a live process holds the lock of the temporary open as `fd`; when none does, this
// descriptor holds it now, until it is closed.
TemporaryLock try_lock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TemporaryLock::free;
  return errno == EWOULDBLOCK ? TemporaryLock::held : TemporaryLock::unknown;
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

bool is_stale_temporary(const TemporaryState& t, std::time_t now) {
  if (t.lock == TemporaryLock::held) return false;
  const std::time_t age = now - t.changed;
  const bool reused = t.writer == TemporaryWriter::running && t.writer_started &&
                      *t.writer_started > t.made + kStartTimeSlack;
  if (t.writer == TemporaryWriter::gone || reused) {
    return t.lock == TemporaryLock::free || age > kGoneWriterAge;
  }
  return age > kAbandonedAge;
}

void sweep_stale_temporaries(const fs::path& folder) {
  const int fd = base_internal::open_destination_folder(folder);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return;
  }
  const std::time_t now = std::time(nullptr);
  const uid_t user = ::geteuid();
  std::optional<std::time_t> boot;
  struct Candidate {
    std::string name;
    struct stat st;
    TemporaryState state;
  };
  std::vector<Candidate> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    const std::optional<pid_t> pid = temporary_pid(entry->d_name);
    // This process's own temporaries are live whatever their age.
    if (!pid || *pid == own_pid()) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Nothing another user made under our names, and no link, goes.
    if (st.st_uid != user || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
    const WriterState writer = writer_state(*pid, boot);
    TemporaryState state{.lock = TemporaryLock::unknown,
                         .writer = writer.writer,
                         .writer_started = writer.started,
                         .made = made_time(fd, entry->d_name, st),
                         .changed = S_ISDIR(st.st_mode)
                                        ? folder_last_change(fd, entry->d_name, last_change(st))
                                        : last_change(st)};
    // What the rule keeps even when nobody holds it is left alone without trying its lock, so
    // a live writer making it just now never finds it locked.
    TemporaryState unheld = state;
    unheld.lock = TemporaryLock::free;
    if (!is_stale_temporary(unheld, now)) continue;
    candidates.push_back({entry->d_name, st, state});
  }
  for (Candidate& candidate : candidates) {
    const bool is_folder = S_ISDIR(candidate.st.st_mode);
    const int entry_fd = ::openat(
        fd, candidate.name.c_str(),
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (is_folder ? O_DIRECTORY : 0));
    if (entry_fd < 0) continue;
    struct stat st {};
    // Still the entry that was looked at, and not in use by a live process.
    if (::fstat(entry_fd, &st) == 0 && st.st_dev == candidate.st.st_dev &&
        st.st_ino == candidate.st.st_ino) {
      candidate.state.lock = try_lock(entry_fd);
      if (is_stale_temporary(candidate.state, now)) {
        if (is_folder) {
          base_internal::remove_entries_at(entry_fd);
          // Whatever is at the name now: only an empty folder goes.
          ::unlinkat(fd, candidate.name.c_str(), AT_REMOVEDIR);
        } else {
          ::unlinkat(fd, candidate.name.c_str(), 0);
        }
      }
    }
    ::close(entry_fd);
  }
  ::closedir(listing);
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
