/*
 * Turns a file path into the input arguments of an ffmpeg or ffprobe command line, and reads the
 * path back out of such an argument. Once the container check has passed, the path, made absolute
 * or replaced by a held source's descriptor path, goes last, after the input options and "-i". For
 * a file with tags at its end, that finished list is then edited so that its last argument reads
 * only the bytes before them. Writing and reading back that form rest on the same two constants.
 */
#include "core/media/media_paths.hpp"

#include <cerrno>
#include <iterator>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "core/base/held_sources.hpp"
#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"
#include "core/media/internal/trailing_tags.hpp"

namespace tovik {

namespace {

// ffmpeg's protocol that reads the bytes of another input from `start` to `end` alone.
constexpr std::string_view kPartProtocol = "subfile";
constexpr std::string_view kPartStart = "subfile,,start,0,end,";
constexpr std::string_view kPartPathMark = ",,:";

// Reads of `file` by its descriptor, failures naming the file.
media_internal::ReadAt reads_of(const InputFile& file, std::string name) {
  // Captures the descriptor number, not the InputFile, so the file must stay open as long as the
  // reader is in use.
  return [fd = file.fd(), name = std::move(name)](uint64_t offset,
                                                  size_t length) -> Result<std::string> {
    std::string bytes(length, '\0');
    size_t got = 0;
    while (got < length) {
      const ssize_t n =
          ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(CoreError::last_io(FileStep::read, name));
      // The end of the file is no error: 128 bytes asked for with 100 left give a string of 100.
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  };
}

}  // namespace

Result<std::string> media_path_argument(const std::filesystem::path& file) {
  if (std::optional<std::filesystem::path> held = held_source_path(file)) return held->native();
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  if (ec) return fail(CoreError::io(ec, FileStep::read, display_name(file)));
  return absolute.native();
}

Result<std::vector<std::string>> media_input_args(const std::filesystem::path& file,
                                                  MediaRefusal refusal) {
  if (Result<void> container = check_media_container(file, refusal); !container) {
    return fail(std::move(container.error()));
  }
  auto path = media_path_argument(file);
  if (!path) return fail(std::move(path.error()));
  std::vector<std::string> args(std::begin(kMediaInputOptions), std::end(kMediaInputOptions));
  args.push_back("-i");
  args.push_back(std::move(*path));
  return args;
}

Result<std::vector<std::string>> media_input_args_before_tags(const std::filesystem::path& file,
                                                              MediaRefusal refusal) {
  auto args = media_input_args(file, refusal);
  if (!args) return args;
  // Past the container check, only a file that is not there fails to open: ffmpeg says so.
  auto opened = InputFile::open(file);
  if (!opened) return args;
  auto start =
      media_internal::trailing_tags_start(opened->size(), reads_of(*opened, display_name(file)));
  if (!start) return fail(std::move(start.error()));
  // An end of 0 would read the whole file; a file of tags alone holds no sound to read anyway.
  if (*start == opened->size() || *start == 0) return args;
  // The whitelist has to name subfile beside the protocols already there, since subfile opens the
  // inner path through one of those.
  for (size_t i = 0; i + 1 < args->size(); ++i) {
    if ((*args)[i] == "-protocol_whitelist") {
      (*args)[i + 1] = fmt::format("{},{}", kPartProtocol, (*args)[i + 1]);
    }
  }
  // Relies on the path being the last argument. With tags starting at 4096, "/a.mp3" becomes
  // "subfile,,start,0,end,4096,,:/a.mp3".
  args->back() = fmt::format("{}{}{}{}", kPartStart, *start, kPartPathMark, args->back());
  return args;
}

std::string_view input_argument_file(std::string_view argument) {
  if (!argument.starts_with(kPartStart)) return argument;
  // Only digits stand between prefix and mark, so the first mark found is the right one even if
  // the path itself contains ",,:".
  const size_t mark = argument.find(kPartPathMark, kPartStart.size());
  if (mark == std::string_view::npos) return argument;
  return argument.substr(mark + kPartPathMark.size());
}

}  // namespace tovik
