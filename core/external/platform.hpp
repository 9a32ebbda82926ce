// Platform: what the program finder and runner need of the operating system.
//
// The finder and runner are written once, against this interface; each operating system supplies
// one implementation (this build has the POSIX one, `system_platform()`). It knows how a program
// file is named, which folders hold programs, and how to start a child process, feed its output
// to a sink and end it. Tests may put another implementation in place for a scope
// (`ScopedPlatform`), for instance one that searches only a test's own folders.
//
// Implementations must be safe for concurrent use from many threads: several children may run at
// once, each through its own `run_child` call. `platform()` and `ScopedPlatform` themselves are
// thread-safe, but replacing the platform while other threads run programs is a test's affair.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

// How a child ended.
struct ChildExit {
  enum class Kind : uint8_t { exited, signalled };
  Kind kind = Kind::exited;
  // The exit code when it exited, the signal number when a signal ended it.
  uint32_t code = 0;

  friend bool operator==(const ChildExit&, const ChildExit&) = default;
};

// Why a child's run ended without an exit status.
struct ChildFailure {
  enum class Kind : uint8_t {
    start,      // the child could not be started; `code` says why
    wait,       // waiting for its end failed; `code` says why
    cancelled,  // the token fired: the child was killed and reaped
    timed_out,  // it ran past its time limit: the child was killed and reaped
  };
  Kind kind;
  std::error_code code;
};

// Receives a child's output as it arrives, on the thread that called `run_child`, one call at a
// time. Chunks are split wherever the system split them, not at line ends.
class ChildOutputSink {
 public:
  virtual ~ChildOutputSink() = default;
  virtual void on_stdout(std::string_view bytes) = 0;
  virtual void on_stderr(std::string_view bytes) = 0;
};

// How long a child may run: once it has run `time` (by the clock, so that a child waiting for
// good on something is ended too), it is killed. Zero: for as long as it takes.
struct ChildLimits {
  std::chrono::milliseconds time{0};
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The file name under which a program called `name` is installed ("ffmpeg" here,
  // "ffmpeg.exe" on Windows).
  virtual std::string program_file_name(std::string_view name) const = 0;

  // The folders searched for programs, in order; read from the environment afresh on each call.
  virtual std::vector<std::filesystem::path> program_folders() const = 0;

  // Whether `path` names a program file that can be started (links followed; folders never).
  virtual bool is_program_file(const std::filesystem::path& path) const = 0;

  // Runs `program` with `args` (each one argument, passed as it is, never through a shell) in
  // the current environment and folder, standard input from the null device, and hands its
  // standard output and error to `sink` until both end; then waits for the child's end. When
  // `token` fires, the child is killed at once and reaped before this returns a `cancelled`
  // failure; past `limits`, the same with `timed_out`. No child is ever left running or unreaped
  // by this call, and none outlives this process: a child is killed when the thread that
  // started it ends, which a kill of the process does too.
  virtual Expected<ChildExit, ChildFailure> run_child(const std::filesystem::path& program,
                                                      std::span<const std::string> args,
                                                      const std::stop_token& token,
                                                      ChildOutputSink& sink,
                                                      const ChildLimits& limits) = 0;
};

// The implementation for the system the program runs on.
Platform& system_platform();

// The implementation in use: the system's own, unless a ScopedPlatform replaced it.
Platform& platform();

// Puts `replacement` in place of the current platform until the end of the scope. Scopes nest;
// `replacement` must outlive this object.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& replacement);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace tovik
