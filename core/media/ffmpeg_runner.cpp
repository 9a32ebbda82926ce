#include "core/media/ffmpeg_runner.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/base/held_sources.hpp"
#include "core/base/paths.hpp"
#include "core/external/program_finder.hpp"
#include "core/media/internal/encoder_set.hpp"
#include "core/media/internal/ffmpeg_log.hpp"
#include "core/media/internal/numbers.hpp"
#include "core/media/internal/probe_reports.hpp"
#include "core/media/media_paths.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

constexpr std::string_view kProgressKey = "out_time_us=";

// Messages start with the program file's name; users know the program as FFmpeg. Only that
// leading name changes: the rest is ffmpeg's own words and the user's paths, which a folder
// named "ffmpeg-clips" must survive unchanged.
CoreError with_ffmpeg_named(CoreError error) {
  constexpr std::string_view kFileName = "ffmpeg";
  if (error.kind() != CoreError::Kind::Message || !error.text().starts_with(kFileName)) {
    return error;
  }
  std::string text = error.text();
  text.replace(0, kFileName.size(), "FFmpeg");
  return error_from_message(text);
}

// ffmpeg quotes an input by the path it was given, which for a held source is its descriptor's;
// the user knows the file by the name it was found by.
CoreError with_inputs_named(CoreError error, const std::vector<std::string>& args) {
  if (error.kind() != CoreError::Kind::Message) return error;
  std::string text = error.text();
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "-i") continue;
    // An input that reads part of the file is quoted whole, and its file may be quoted alone.
    const std::string_view whole = args[i + 1];
    const std::string_view file = input_argument_file(whole);
    std::optional<std::filesystem::path> name = held_source_name(file);
    if (!name) continue;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(*name, ec);
    const std::string shown = ec ? name->native() : absolute.native();
    std::vector<std::string_view> quoted = {whole};
    if (file != whole) quoted.push_back(file);
    for (std::string_view given : quoted) {
      for (size_t at = text.find(given); at != std::string::npos; at = text.find(given, at)) {
        const size_t end = at + given.size();
        // "/proc/1/fd/7" is no quote of it inside "/proc/1/fd/71".
        if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
          at = end;
          continue;
        }
        text.replace(at, given.size(), shown);
        at += shown.size();
      }
    }
  }
  return text == error.text() ? error : error_from_message(text);
}

// A failure whose message ("{program}: {last line}") is a line that only sums it up, told
// instead by the line that said why.
CoreError with_reason(CoreError error, const std::filesystem::path& ffmpeg,
                      const media_internal::FailureReason& reason) {
  const std::string name = display_name(ffmpeg) + ": ";
  if (error.kind() != CoreError::Kind::Message || reason.reason().empty() ||
      !error.text().starts_with(name) ||
      !media_internal::FailureReason::sums_up(std::string_view(error.text()).substr(name.size()))) {
    return error;
  }
  return error_from_message(name + reason.reason());
}

// The seconds of a progress line ("out_time_us=2500000"), if it is one that holds a number.
std::optional<double> progress_seconds(std::string_view line) {
  if (!line.starts_with(kProgressKey)) return std::nullopt;
  auto value = media_internal::read_decimal(trim_white_space(line.substr(kProgressKey.size())));
  if (!value || std::isnan(*value)) return std::nullopt;
  return *value / 1'000'000.0;
}

// Follows the blocks of progress lines; each block ends with its "progress=" line, the last with
// "progress=end".
class TallyReader {
 public:
  explicit TallyReader(OutputTally* tally) : tally_(tally) {}

  void read(std::string_view line) {
    if (!tally_) return;
    if (line.starts_with("frame=")) {
      auto value = media_internal::read_decimal(trim_white_space(line.substr(6)));
      if (value && *value >= 0) block_.video_frames = static_cast<uint64_t>(*value);
    } else if (auto seconds = progress_seconds(line)) {
      block_.reach = *seconds;
    } else if (line.starts_with("progress=")) {
      block_.ended = trim_white_space(line.substr(9)) == "end";
      *tally_ = block_;
      block_ = {};
    }
  }

 private:
  OutputTally* tally_;
  OutputTally block_;
};

void report_share(const TaskContext& context, double seconds, double duration) {
  double fraction = seconds / duration;
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  context.progress(fraction);
}

// The progress of a run whose length ffmpeg states on standard error, in its description of its
// first input, while standard output carries the progress lines. Both are read on the calling
// thread, in whichever order they come: a progress line read first is reported once the length
// is known.
class InputProgress {
 public:
  explicit InputProgress(const TaskContext& context) : context_(context) {}

  // What the input's description listed, once it is complete.
  const media_internal::InputStreamsReader& streams() const { return streams_; }

  void on_progress_line(std::string_view line) {
    auto seconds = progress_seconds(line);
    if (!seconds) return;
    if (length_ > 0) {
      report_share(context_, *seconds, length_);
    } else if (!length_read_) {
      waiting_ = seconds;
    }
  }

  // What of a log line belongs in messages: what "-loglevel error" would have shown.
  std::optional<std::string> on_log_line(std::string_view line) {
    media_internal::FfmpegLogLine logged = media_internal::read_ffmpeg_log_line(line);
    streams_.read(logged);
    if (!logged.level.empty()) showing_ = media_internal::shown_at_error_level(logged.level);
    if (!length_read_ && logged.level == "info" &&
        trim_white_space_start(logged.text).starts_with("Duration: ")) {
      length_read_ = true;
      // "Duration: N/A" reads as 0: no fraction, as with an unknown length.
      length_ = media_internal::summary_duration(logged.text);
      if (length_ > 0 && waiting_) report_share(context_, *waiting_, length_);
    }
    if (!showing_) return std::nullopt;
    return std::move(logged.text);
  }

 private:
  const TaskContext& context_;
  bool length_read_ = false;
  double length_ = 0;
  std::optional<double> waiting_;
  media_internal::InputStreamsReader streams_;
  // Whether the line before, which a line without a level continues, is shown.
  bool showing_ = true;
};

}  // namespace

LineHandler progress_from_line(TaskContext context, double duration) {
  return [context = std::move(context), duration](std::string_view line) {
    // Written so that a NaN duration counts as unknown too.
    if (!(duration > 0)) return;
    if (auto seconds = progress_seconds(line)) report_share(context, *seconds, duration);
  };
}

Result<void> require_ffmpeg(const TaskContext& context) {
  if (!find_program("ffmpeg", context.settings().ffmpeg_path)) {
    return fail(CoreError::needs_ffmpeg());
  }
  return {};
}

namespace {

// What progress is a fraction of: a length known before the run, or the one ffmpeg states; and,
// with the latter, what the input must hold for the run to go on.
struct RunLength {
  double seconds = 0;
  bool of_input = false;
  const InputCheck* check = nullptr;
  OutputTally* tally = nullptr;
};

// A copy of `context` that the caller can also cancel, through `source`.
TaskContext stoppable(const TaskContext& context, const std::stop_source& source) {
  auto progress = std::make_shared<const ProgressFn>([context](double f) { context.progress(f); });
  return TaskContext(context.shared_settings(), source.get_token(), std::move(progress),
                     context.shared_executor());
}

// Whether the input, as ffmpeg described it, passes the check; asked once.
class CheckedInput {
 public:
  explicit CheckedInput(const InputCheck* check) : check_(check) {}

  bool passes(const media_internal::InputStreamsReader& streams) {
    if (!check_) return true;
    if (!answer_) {
      answer_ = (*check_)({.has_video = streams.has_video(), .has_audio = streams.has_audio()});
    }
    return *answer_;
  }

  bool refused() const { return answer_ == false; }

 private:
  const InputCheck* check_;
  std::optional<bool> answer_;
};

// True when the run went through, false when its input failed the check and it was stopped.
Result<bool> run_once(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                      const TaskContext& context, RunLength length) {
  std::vector<std::string> full(std::begin(kFfmpegLeadingArgs), std::end(kFfmpegLeadingArgs));
  full.insert(full.end(), args.begin(), args.end());
  Result<ProgramOutput> run;
  media_internal::FailureReason reason;
  if (length.tally) *length.tally = {};
  TallyReader tally(length.tally);
  if (!length.of_input) {
    run = run_program(
        ffmpeg, full, context,
        [&tally, report = progress_from_line(context, length.seconds)](std::string_view line) {
          tally.read(line);
          report(line);
        },
        [&reason](std::string_view line) {
          reason.read(line);
          return std::string(line);
        });
  } else {
    // Its description of the input is logged at the info level; the level tags keep the rest
    // from the messages.
    auto level = std::find(full.begin(), full.end(), "-loglevel");
    level[1] = kInputLengthLogLevel;
    InputProgress progress(context);
    CheckedInput checked(length.check);
    std::stop_source stop;
    std::stop_callback forward(context.token(), [&stop] { stop.request_stop(); });
    run = run_program(
        ffmpeg, full, stoppable(context, stop),
        [&progress, &tally](std::string_view line) {
          tally.read(line);
          progress.on_progress_line(line);
        },
        [&](std::string_view line) {
          auto shown = progress.on_log_line(line);
          if (shown) reason.read(*shown);
          if (progress.streams().complete() && !checked.passes(progress.streams())) {
            stop.request_stop();
          }
          return shown;
        });
    if (checked.refused()) return false;
    // A run that never logged the end of the description is judged by what it described.
    if (run && !checked.passes(progress.streams())) return false;
  }
  if (!run) {
    return fail(with_inputs_named(
        with_ffmpeg_named(with_reason(std::move(run.error()), ffmpeg, reason)), args));
  }
  return true;
}

// Whether `error` is ffmpeg's refusal of one of the encoders that `args` name, which it gives
// before it opens any output: its last line "Unknown encoder 'libx264'", after the program's
// name. A failure for any other reason lists nothing.
bool refuses_an_encoder(const CoreError& error, const std::vector<std::string>& args) {
  if (error.kind() != CoreError::Kind::Message) return false;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "-c:a" && args[i] != "-c:v") continue;
    if (error.text().ends_with(fmt::format(": Unknown encoder '{}'", args[i + 1]))) return true;
  }
  return false;
}

Result<bool> run_with_encoders(std::vector<std::string> args, const TaskContext& context,
                               RunLength length) {
  auto ffmpeg = find_program("ffmpeg", context.settings().ffmpeg_path);
  if (!ffmpeg) return fail(CoreError::needs_ffmpeg());

  const auto known = listed_encoders(*ffmpeg);
  if (known) substitute_encoders(args, *known);
  auto run = run_once(*ffmpeg, args, context, length);
  if (!run && !known && refuses_an_encoder(run.error(), args)) {
    auto replaced = args;
    substitute_encoders(replaced, *available_encoders(*ffmpeg, context.token()));
    if (context.cancelled()) return fail(CoreError::cancelled());
    if (replaced != args) run = run_once(*ffmpeg, replaced, context, length);
  }
  if (!run || !*run) return run;
  context.progress(1.0);
  return true;
}

}  // namespace

Result<void> run_ffmpeg(std::vector<std::string> args, const TaskContext& context, double duration,
                        OutputTally* tally) {
  auto run = run_with_encoders(std::move(args), context, {.seconds = duration, .tally = tally});
  if (!run) return fail(std::move(run.error()));
  return {};
}

Result<void> run_ffmpeg(std::vector<std::string> args, const TaskContext& context, InputLength,
                        OutputTally* tally) {
  auto run = run_with_encoders(std::move(args), context, {.of_input = true, .tally = tally});
  if (!run) return fail(std::move(run.error()));
  return {};
}

Result<bool> run_ffmpeg_checked(std::vector<std::string> args, const TaskContext& context,
                                const InputCheck& check, OutputTally* tally) {
  return run_with_encoders(std::move(args), context,
                           {.of_input = true, .check = &check, .tally = tally});
}

}  // namespace tovik
