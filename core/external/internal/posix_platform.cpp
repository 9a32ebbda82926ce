#include "core/external/internal/posix_platform.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tovik {

namespace external_internal {

namespace {

std::error_code last_error() {
  return std::error_code(errno, std::system_category());
}

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Keeps a new descriptor clear of 0, 1 and 2 (free when this process was started with one of them
// closed), so that the child's own dup2 onto those numbers can never close a pipe it still needs.
// Takes `fd` over in any case.
Expected<Fd, std::error_code> above_standard(int fd) {
  Fd owned(fd);
  if (fd > 2) return owned;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return Unexpected(last_error());
  return Fd(moved);
}

Expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Unexpected(last_error());
  auto read = above_standard(fds[0]);
  auto write = above_standard(fds[1]);
  if (!read) return Unexpected(read.error());
  if (!write) return Unexpected(write.error());
  return Pipe{std::move(*read), std::move(*write)};
}

// Everything the child does between fork and exec, made ready before the fork: after a fork in a
// process with other threads, only the forking thread goes on in the child, and a lock another
// thread held at that moment (the allocator's, for one) stays held there for good. So the child
// makes system calls and nothing else.
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  int stdout_fd;
  int stderr_fd;
  // The writing end of a close-on-exec pipe: an error number written to it says that the child
  // never got as far as the program; its end, that exec went through.
  int report_fd;
  pid_t parent;
};

// Closes every descriptor from `first` to `last`.
void close_descriptors(unsigned first, unsigned last) {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  // Kernels before 5.9: one at a time, as far as descriptors can go.
  struct rlimit most {};
  const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &most) == 0 && most.rlim_cur != RLIM_INFINITY
                         ? most.rlim_cur
                         : 65536;
  for (unsigned fd = first; fd <= last && fd < end; ++fd)
    ::close(static_cast<int>(fd));
}

[[noreturn]] void give_up(const ChildPlan& plan, int error) {
  ssize_t n = ::write(plan.report_fd, &error, sizeof error);
  (void)n;
  ::_exit(127);
}

[[noreturn]] void become_child(const ChildPlan& plan) {
  // Killed when the thread that started it ends. That thread waits in run_child until the child
  // has ended, so this happens only when the whole program goes, killed or crashed included:
  // no child is left reading a named pipe or writing an output for no one.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up(plan, errno);
  // A parent that was gone before that call sends no signal: the child was handed on already.
  if (::getppid() != plan.parent) ::_exit(127);
  if (::setpgid(0, 0) != 0) give_up(plan, errno);

  // The child starts with the usual dispositions, whatever this process chose for itself (an
  // ignored SIGPIPE, for one, would keep a child from ending on a closed pipe). Every signal has
  // been blocked since before the fork, so no handler of this process runs in the child.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &default_action, nullptr);
  }

  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0) give_up(plan, errno);
  if (null_fd != 0 && ::dup2(null_fd, 0) < 0) give_up(plan, errno);
  if (::dup2(plan.stdout_fd, 1) < 0 || ::dup2(plan.stderr_fd, 2) < 0) give_up(plan, errno);
  // Descriptors of ours that someone opened without close-on-exec stay ours.
  const auto report = static_cast<unsigned>(plan.report_fd);
  close_descriptors(3, report - 1);
  close_descriptors(report + 1, ~0u);

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  give_up(plan, errno);
}

// Starts the child of `plan`; its pid, or why it could not be started.
Expected<pid_t, std::error_code> start_child(ChildPlan plan) {
  auto report = make_pipe();
  if (!report) return Unexpected(report.error());
  plan.report_fd = report->write.get();
  plan.parent = ::getpid();

  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  const int fork_error = errno;
  if (pid == 0) become_child(plan);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return Unexpected(std::error_code(fork_error, std::system_category()));

  report->write.reset();
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report->read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Unexpected(std::error_code(error, std::system_category()));
  }
  return pid;
}

ChildExit exit_of(int status) {
  if (WIFSIGNALED(status)) {
    return {ChildExit::Kind::signalled, static_cast<uint32_t>(WTERMSIG(status))};
  }
  return {ChildExit::Kind::exited, static_cast<uint32_t>(WEXITSTATUS(status))};
}

Expected<int, std::error_code> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Unexpected(last_error());
  }
  return status;
}

// Kills the child and everything it started (its process group), then reaps it. The leader is
// still unreaped here, so neither number can have been reused.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  (void)reap(pid);
}

// Owns a started child until it has been reaped: whichever way the wait ends, a sink that throws
// included, the child and its group are killed and reaped rather than left running.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() {
    if (pid_ > 0) kill_and_reap(pid_);
  }

  // The child was reaped, or can no longer be waited for.
  void release() { pid_ = 0; }

 private:
  pid_t pid_;
};

// The end of a child's time, if it has one.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : end_(limit.count() > 0 ? std::optional(std::chrono::steady_clock::now() + limit)
                               : std::nullopt) {}

  bool passed() const { return end_ && std::chrono::steady_clock::now() >= *end_; }

  // How long a wait of `longest` milliseconds (-1: without end) may last before the deadline.
  int wait_ms(int longest) const {
    if (!end_) return longest;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*end_ - std::chrono::steady_clock::now());
    const auto ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
    return longest < 0 ? ms : std::min(longest, ms);
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> end_;
};

Unexpected<ChildFailure> failure(ChildFailure::Kind kind, std::error_code code = {}) {
  return Unexpected(ChildFailure{kind, code});
}

bool is_absolute_folder(std::string_view entry) {
  return !entry.empty() && entry.front() == '/';
}

}  // namespace

std::vector<std::filesystem::path> posix_program_folders(const EnvironmentLookup& environment) {
  std::vector<std::filesystem::path> folders;
  if (auto path = environment("PATH")) {
    std::string_view rest = *path;
    while (true) {
      size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (is_absolute_folder(entry)) folders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (auto home = environment("HOME"); home && is_absolute_folder(*home)) {
    folders.push_back(std::filesystem::path(*home) / ".local" / "bin");
  }
  for (const char* fixed : {"/home/linuxbrew/.linuxbrew/bin", "/snap/bin", "/opt/ffmpeg/bin",
                            "/opt/tesseract/bin", "/usr/local/bin", "/usr/bin"}) {
    folders.emplace_back(fixed);
  }
  return folders;
}

std::string PosixPlatform::program_file_name(std::string_view name) const {
  return std::string(name);
}

std::vector<std::filesystem::path> PosixPlatform::program_folders() const {
  return posix_program_folders([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

bool PosixPlatform::is_program_file(const std::filesystem::path& path) const {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

Expected<ChildExit, ChildFailure> PosixPlatform::run_child(const std::filesystem::path& program,
                                                           std::span<const std::string> args,
                                                           const std::stop_token& token,
                                                           ChildOutputSink& sink,
                                                           const ChildLimits& limits) {
  if (token.stop_requested()) return failure(ChildFailure::Kind::cancelled);
  const Deadline deadline(limits.time);

  auto out = make_pipe();
  if (!out) return failure(ChildFailure::Kind::start, out.error());
  auto err = make_pipe();
  if (!err) return failure(ChildFailure::Kind::start, err.error());
  // Written by the stop callback, so that a cancel wakes the wait below at once.
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.is_open()) return failure(ChildFailure::Kind::start, last_error());

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  auto started = start_child({.program = program.c_str(),
                              .argv = argv.data(),
                              .envp = environ,
                              .stdout_fd = out->write.get(),
                              .stderr_fd = err->write.get(),
                              .report_fd = -1,
                              .parent = 0});
  if (!started) return failure(ChildFailure::Kind::start, started.error());
  const pid_t pid = *started;
  // Only the child may hold the writing ends, or the reads below would never see their end.
  out->write.reset();
  err->write.reset();

  ChildGuard child(pid);
  std::stop_callback on_stop(token, [fd = wake.get()] {
    uint64_t one = 1;
    ssize_t n = ::write(fd, &one, sizeof one);
    (void)n;
  });

  Fd* streams[2] = {&out->read, &err->read};
  char buffer[64 * 1024];
  while (streams[0]->is_open() || streams[1]->is_open()) {
    pollfd fds[3] = {{streams[0]->get(), POLLIN, 0},  // a closed stream is -1, which poll skips
                     {streams[1]->get(), POLLIN, 0},
                     {wake.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, deadline.wait_ms(-1));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return failure(ChildFailure::Kind::wait, last_error());
    }
    if (fds[2].revents != 0) return failure(ChildFailure::Kind::cancelled);
    if (deadline.passed()) return failure(ChildFailure::Kind::timed_out);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t got = ::read(streams[i]->get(), buffer, sizeof buffer);
      if (got > 0) {
        std::string_view chunk(buffer, static_cast<size_t>(got));
        if (i == 0) {
          sink.on_stdout(chunk);
        } else {
          sink.on_stderr(chunk);
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The end of the stream, or a read error, which ends that stream's reading alike.
        streams[i]->reset();
      }
    }
  }

  // Both streams have ended, so the child is ending too; look for its end often at first, then
  // less often, and stay ready for a cancel.
  int delay_ms = 1;
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      child.release();
      return exit_of(status);
    }
    if (r < 0 && errno != EINTR) {
      auto code = last_error();
      ::kill(-pid, SIGKILL);
      child.release();
      return failure(ChildFailure::Kind::wait, code);
    }
    pollfd w = {wake.get(), POLLIN, 0};
    if (::poll(&w, 1, deadline.wait_ms(delay_ms)) > 0) {
      return failure(ChildFailure::Kind::cancelled);
    }
    if (deadline.passed()) return failure(ChildFailure::Kind::timed_out);
    delay_ms = std::min(delay_ms * 2, 50);
  }
}

}  // namespace external_internal

Platform& system_platform() {
  static external_internal::PosixPlatform instance;
  return instance;
}

}  // namespace tovik
