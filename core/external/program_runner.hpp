// Running an external program as a child process.
//
// `run_program` is how the engines run ffprobe, ffmpeg and the like: arguments as separate texts
// (never a shell command line), standard input from the null device, standard output read as it
// comes (line by line to a handler, or kept whole), and standard error drained at the same time
// so that neither pipe can fill and stall the child, of which only a short tail is kept for
// messages. The job's cancellation token is watched throughout: when it fires, the child is killed
// at once and reaped, and the run ends with Cancelled. `capture_program` runs a program to its
// end and keeps both outputs whole, for the few callers that read what a program prints even when
// it fails.
//
// Both are blocking calls, safe to make from many threads at once; a run shares nothing with
// another. A line handler is called on the calling thread, one line at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/external/platform.hpp"

namespace tovik {

// Receives each line of a child's standard output, without its line feed (nor a carriage return
// just before it), in order. It cannot stop the run.
using LineHandler = std::function<void(std::string_view line)>;

// Receives each line of a child's standard error as it comes, without its line feed (nor a
// carriage return just before it), and gives what of it belongs in the tail that messages are
// made of: the line, another text for it, or nothing. For a program whose standard error holds
// more than its complaints.
using StderrReader = std::function<std::optional<std::string>(std::string_view line)>;

// What a successful run leaves.
struct ProgramOutput {
  // The whole standard output, or nothing when a line handler took it.
  std::string stdout_bytes;
  // The end of standard error as text (see `stderr_tail`).
  std::string stderr_tail;
};

// The longest tail of standard error kept for messages, in bytes (up to three more, so that the
// tail starts on a character).
inline constexpr size_t kStderrTailBytes = 2000;

// Runs `program` (a path from find_program) with `args` and watches the context's token.
//
// Fails with "Couldn't start {program}: {reason}" when the child cannot be started, Cancelled
// when the token fires, "{program} took too long and was stopped." past `limits`, Io when waiting
// for the child fails, and, when the child ends unsuccessfully,
// "{program}: {last non-blank line of standard error}" or "{program} stopped ({exit status})."
// (where {program} is the display name of the program file). Lines that are not valid UTF-8 end
// the delivery to `on_line`; the rest of the output is still read and dropped. With `on_stderr`,
// standard error's tail (for the message and ProgramOutput) is what it gives for each line.
Result<ProgramOutput> run_program(const std::filesystem::path& program,
                                  std::span<const std::string> args, const TaskContext& context,
                                  const LineHandler& on_line = nullptr,
                                  const StderrReader& on_stderr = nullptr,
                                  const ChildLimits& limits = {});

// What a program printed and how it ended, whatever that end was.
struct CapturedOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  ChildExit exit;
};

// Runs `program` with `args` to its end and keeps both outputs whole; the exit status is the
// caller's to judge. Fails with Io when the child cannot be started or waited for, Cancelled when
// `token` fires (the child is killed), and as run_program past `limits`.
Result<CapturedOutput> capture_program(const std::filesystem::path& program,
                                       std::span<const std::string> args,
                                       const std::stop_token& token,
                                       const ChildLimits& limits = {});

// Standard error as text for messages: the bytes as UTF-8 with invalid sequences replaced by
// U+FFFD, cut to the last kStderrTailBytes bytes, the cut moved back to a character's start.
std::string stderr_tail(std::string_view bytes);

// The exit status as messages show it: "exit code: 3", "exit code: 0xc0000005" for codes with
// the highest bit set, "killed by signal 9: Killed" for a child a signal ended.
std::string exit_status_text(const ChildExit& exit);

}  // namespace tovik
