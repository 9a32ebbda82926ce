/*
 * Starts a child through the platform, which pushes raw chunks of both outputs into a sink while
 * the child runs, then turns how it ended into a result or an error message. run_program uses
 * RunSink, which cuts chunks into lines for the handlers and keeps a bounded end of standard
 * error; capture_program uses CaptureSink, which keeps everything. Once the child has ended, the
 * sink must be finished before its standard error is read, because the tail and the failure
 * message are both made from it.
 */
#include "core/external/program_runner.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <string.h>

#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// Raw bytes of standard error kept while a child runs: enough that decoding them gives the same
// tail as decoding everything (a replaced byte grows to three, and decoding falls back into step
// within a character).
constexpr size_t kStderrWindow = 4 * kStderrTailBytes;

// Keeps the last kStderrWindow bytes or more of everything added, in bounded memory.
class BoundedTail {
 public:
  void add(std::string_view bytes) {
    bytes_.append(bytes);
    // Trimming waits for twice the window, so that small additions don't each shift the whole
    // string: at 16001 bytes the first 8001 go and 8000 stay.
    if (bytes_.size() > 2 * kStderrWindow) bytes_.erase(0, bytes_.size() - kStderrWindow);
  }
  std::string_view bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class RunSink final : public ChildOutputSink {
 public:
  RunSink(const LineHandler& on_line, const StderrReader& on_stderr)
      : on_line_(on_line), on_stderr_(on_stderr) {}

  // Chunks can end anywhere, so pending_ carries the unfinished line over: "a\r\nb" delivers "a"
  // and keeps "b" until a later chunk brings its line feed.
  void on_stdout(std::string_view bytes) override {
    if (!on_line_) {
      stdout_.append(bytes);
      return;
    }
    if (dropping_) return;
    pending_.append(bytes);
    size_t start = 0;
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending_.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // A refused line has already emptied pending_, so there is nothing left to scan or erase.
      if (!deliver(line)) return;
    }
    // Erased once after the loop, because `line` points into pending_ and `start` counts from its
    // beginning.
    pending_.erase(0, start);
  }

  void on_stderr(std::string_view bytes) override {
    if (!on_stderr_) {
      stderr_.add(bytes);
      return;
    }
    pending_stderr_.append(bytes);
    size_t start = 0;
    for (size_t end; (end = pending_stderr_.find('\n', start)) != std::string::npos;
         start = end + 1) {
      read_stderr_line(std::string_view(pending_stderr_.data() + start, end - start));
    }
    pending_stderr_.erase(0, start);
    // A line without end is read in pieces rather than kept whole.
    if (pending_stderr_.size() > kStderrWindow) {
      // The reader gets such a piece as if it were a line, and it may begin or end inside a
      // character.
      read_stderr_line(pending_stderr_);
      pending_stderr_.clear();
    }
  }

  // Hands on a last line that had no line feed.
  void finish() {
    // Goes straight to deliver, so a carriage return at the end stays: "c\r" arrives whole. The
    // standard error line below does lose its own.
    if (on_line_ && !dropping_ && !pending_.empty()) deliver(pending_);
    if (on_stderr_ && !pending_stderr_.empty()) read_stderr_line(pending_stderr_);
  }

  std::string take_stdout() { return std::move(stdout_); }
  std::string_view stderr_bytes() const { return stderr_.bytes(); }

 private:
  // A line that is not UTF-8 ends the delivery; the child's output is still drained so that it
  // never blocks on a full pipe.
  bool deliver(std::string_view line) {
    // Checking line by line is enough: a line feed byte is never part of a longer UTF-8 character,
    // so the split cuts none.
    if (!is_valid_utf8(line)) {
      dropping_ = true;
      pending_.clear();
      return false;
    }
    on_line_(line);
    return true;
  }

  void read_stderr_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto kept = on_stderr_(line)) {
      stderr_.add(*kept);
      // Puts back the line feed removed by the split, so that last_non_blank_line can still tell
      // the kept lines apart.
      stderr_.add("\n");
    }
  }

  // Held by reference, so both handlers must outlive the sink. An empty one selects plain
  // collecting for its stream.
  const LineHandler& on_line_;
  const StderrReader& on_stderr_;
  std::string pending_stderr_;
  bool dropping_ = false;
  std::string pending_;
  std::string stdout_;
  BoundedTail stderr_;
};

class CaptureSink final : public ChildOutputSink {
 public:
  void on_stdout(std::string_view bytes) override { out.append(bytes); }
  void on_stderr(std::string_view bytes) override { err.append(bytes); }
  std::string out;
  std::string err;
};

// Walks back from the end, one line feed at a time. For "first\n  last  \n" the piece after the
// final feed is blank, so the next one gives "last". The result points into `text`, which must
// outlive it.
std::optional<std::string_view> last_non_blank_line(std::string_view text) {
  while (true) {
    size_t feed = text.rfind('\n');
    std::string_view line =
        trim_white_space(feed == std::string_view::npos ? text : text.substr(feed + 1));
    if (!line.empty()) return line;
    if (feed == std::string_view::npos) return std::nullopt;
    text = text.substr(0, feed);
  }
}

CoreError too_long(const std::filesystem::path& program) {
  return error_from_message(
      fmt::format("{} took too long and was stopped.", display_name(program)));
}

std::string signal_description(uint32_t signal) {
#if defined(__GLIBC__)
  // A GNU extension that gives untranslated text, and null for a number it doesn't know, which
  // then gets the fallback below.
  if (const char* text = ::sigdescr_np(static_cast<int>(signal))) return text;
#endif
  return "unknown signal";
}

}  // namespace

std::string stderr_tail(std::string_view bytes) {
  std::string text = lossy_utf8(bytes);
  if (text.size() <= kStderrTailBytes) return text;
  // Measured after decoding, since replacement changes lengths. With 100 "a", a three-byte euro
  // sign and 1999 "b", the size is 2102 and the cut 102, the sign's last byte; stepping back over
  // continuation bytes (10xxxxxx) reaches 100, so 2002 bytes are kept.
  size_t cut = text.size() - kStderrTailBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return text.substr(cut);
}

std::string exit_status_text(const ChildExit& exit) {
  if (exit.kind == ChildExit::Kind::signalled) {
    return fmt::format("killed by signal {}: {}", exit.code, signal_description(exit.code));
  }
  if (exit.code & 0x80000000u) return fmt::format("exit code: {:#x}", exit.code);
  return fmt::format("exit code: {}", exit.code);
}

Result<ProgramOutput> run_program(const std::filesystem::path& program,
                                  std::span<const std::string> args, const TaskContext& context,
                                  const LineHandler& on_line, const StderrReader& on_stderr,
                                  const ChildLimits& limits) {
  RunSink sink(on_line, on_stderr);
  // Handlers run inside this call, while the child is alive.
  auto end = platform().run_child(program, args, context.token(), sink, limits);
  if (!end) {
    const ChildFailure& why = end.error();
    switch (why.kind) {
      case ChildFailure::Kind::start:
        return fail(error_from_message(
            fmt::format("Couldn't start {}: {}", display_name(program), why.code.message())));
      case ChildFailure::Kind::wait:
        return fail(CoreError::io(why.code));
      case ChildFailure::Kind::cancelled:
        return fail(CoreError::cancelled());
      case ChildFailure::Kind::timed_out:
        return fail(too_long(program));
    }
  }
  // Until this call a last line without a line feed is missing from the tail. After a failed run
  // it is not made, so such a line is never handed on.
  sink.finish();

  std::string tail = stderr_tail(sink.stderr_bytes());
  if (end->kind == ChildExit::Kind::exited && end->code == 0) {
    return ProgramOutput{sink.take_stdout(), std::move(tail)};
  }
  // A child ended by a signal is named by the signal: whatever it printed last was not why.
  if (end->kind == ChildExit::Kind::exited) {
    // Only the kept tail is searched, so the message stays short however much the child printed.
    if (auto line = last_non_blank_line(tail)) {
      return fail(error_from_message(fmt::format("{}: {}", display_name(program), *line)));
    }
  }
  // Reached after a signal, or when an unsuccessful child left nothing but blanks on standard
  // error.
  return fail(error_from_message(
      fmt::format("{} stopped ({}).", display_name(program), exit_status_text(*end))));
}

Result<CapturedOutput> capture_program(const std::filesystem::path& program,
                                       std::span<const std::string> args,
                                       const std::stop_token& token, const ChildLimits& limits) {
  CaptureSink sink;
  auto end = platform().run_child(program, args, token, sink, limits);
  if (!end) {
    switch (end.error().kind) {
      case ChildFailure::Kind::cancelled:
        return fail(CoreError::cancelled());
      case ChildFailure::Kind::timed_out:
        return fail(too_long(program));
      // Both end as Io with the system's code, where run_program words a failed start as a
      // message.
      case ChildFailure::Kind::start:
      case ChildFailure::Kind::wait:
        break;
    }
    return fail(CoreError::io(end.error().code));
  }
  return CapturedOutput{std::move(sink.out), std::move(sink.err), *end};
}

}  // namespace tovik
