#include "core/external/internal/posix_platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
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

Expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Unexpected(last_error());
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// posix_spawn's two setup objects, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or the first error number.
  int prepare(int stdout_fd, int stderr_fd) {
    int rc = 0;
    auto step = [&rc](int r) {
      if (rc == 0) rc = r;
    };
    step(posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0));
    step(posix_spawn_file_actions_adddup2(&actions_, stdout_fd, 1));
    step(posix_spawn_file_actions_adddup2(&actions_, stderr_fd, 2));
    // Descriptors of ours that someone opened without close-on-exec stay ours.
    step(posix_spawn_file_actions_addclosefrom_np(&actions_, 3));

    // The child starts with no blocked signals and the usual dispositions, whatever this process
    // chose for itself (an ignored SIGPIPE, for one, would keep a child from ending on a closed
    // pipe).
    sigset_t none;
    sigemptyset(&none);
    step(posix_spawnattr_setsigmask(&attributes_, &none));
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) {
      sigaddset(&defaults, s);
    }
    step(posix_spawnattr_setsigdefault(&attributes_, &defaults));
    step(posix_spawnattr_setpgroup(&attributes_, 0));
    step(posix_spawnattr_setflags(
        &attributes_, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                         POSIX_SPAWN_SETSIGDEF)));
    return rc;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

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
                                                           ChildOutputSink& sink) {
  if (token.stop_requested()) return failure(ChildFailure::Kind::cancelled);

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

  pid_t pid = 0;
  {
    SpawnSetup setup;
    int rc = setup.prepare(out->write.get(), err->write.get());
    if (rc == 0) {
      rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(),
                         environ);
    }
    if (rc != 0)
      return failure(ChildFailure::Kind::start, std::error_code(rc, std::system_category()));
  }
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
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return failure(ChildFailure::Kind::wait, last_error());
    }
    if (fds[2].revents != 0) return failure(ChildFailure::Kind::cancelled);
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
    if (::poll(&w, 1, delay_ms) > 0) return failure(ChildFailure::Kind::cancelled);
    delay_ms = std::min(delay_ms * 2, 50);
  }
}

}  // namespace external_internal

Platform& system_platform() {
  static external_internal::PosixPlatform instance;
  return instance;
}

}  // namespace tovik
