#include "core/media/ffmpeg_runner.hpp"

#include <cmath>

#include <fmt/format.h>
#include <sys/stat.h>

#include "core/base/input_file.hpp"
#include "core/external/program_finder.hpp"
#include "core/media/encoder_set.hpp"
#include "core/media/internal/numbers.hpp"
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

}  // namespace

LineHandler progress_from_line(TaskContext context, double duration) {
  return progress_from_line(std::move(context),
                            std::make_shared<const std::atomic<double>>(duration));
}

LineHandler progress_from_line(TaskContext context,
                               std::shared_ptr<const std::atomic<double>> length) {
  return [context = std::move(context), length = std::move(length)](std::string_view line) {
    const double duration = length->load(std::memory_order_relaxed);
    // Written so that a NaN duration counts as unknown too.
    if (!(duration > 0) || !line.starts_with(kProgressKey)) return;
    auto value = media_internal::read_decimal(trim_white_space(line.substr(kProgressKey.size())));
    if (!value || std::isnan(*value)) return;
    double fraction = *value / 1'000'000.0 / duration;
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    context.progress(fraction);
  };
}

Result<void> require_ffmpeg(const TaskContext& context) {
  if (!find_program("ffmpeg", context.settings().ffmpeg_path)) {
    return fail(CoreError::needs_ffmpeg());
  }
  return {};
}

namespace {

Result<void> run_once(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                      const TaskContext& context,
                      const std::shared_ptr<const std::atomic<double>>& duration) {
  std::vector<std::string> full(std::begin(kFfmpegLeadingArgs), std::end(kFfmpegLeadingArgs));
  full.insert(full.end(), args.begin(), args.end());
  auto run = run_program(ffmpeg, full, context, progress_from_line(context, duration));
  if (!run) return fail(with_ffmpeg_named(std::move(run.error())));
  return {};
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

}  // namespace

Result<void> run_ffmpeg(std::vector<std::string> args, const TaskContext& context,
                        double duration) {
  return run_ffmpeg(std::move(args), context,
                    std::make_shared<const std::atomic<double>>(duration));
}

Result<void> run_ffmpeg(std::vector<std::string> args, const TaskContext& context,
                        std::shared_ptr<const std::atomic<double>> duration) {
  auto ffmpeg = find_program("ffmpeg", context.settings().ffmpeg_path);
  if (!ffmpeg) return fail(CoreError::needs_ffmpeg());

  const auto known = listed_encoders(*ffmpeg);
  if (known) substitute_encoders(args, *known);
  auto run = run_once(*ffmpeg, args, context, duration);
  if (!run && !known && refuses_an_encoder(run.error(), args)) {
    auto replaced = args;
    substitute_encoders(replaced, *available_encoders(*ffmpeg, context.token()));
    if (context.cancelled()) return fail(CoreError::cancelled());
    if (replaced != args) run = run_once(*ffmpeg, replaced, context, duration);
  }
  if (!run) return run;
  context.progress(1.0);
  return {};
}

Result<void> check_media_input(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  // InputFile refuses it with the sentence every reader gives.
  Result<InputFile> opened = InputFile::open(file);
  if (!opened) return fail(std::move(opened.error()));
  return {};
}

}  // namespace tovik
