#include "core/media/media_paths.hpp"

#include "core/base/paths.hpp"
#include "core/media/ffmpeg_runner.hpp"

namespace tovik {

Result<std::string> media_path_argument(const std::filesystem::path& file) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  if (ec) return fail(CoreError::io(ec, FileStep::read, display_name(file)));
  return absolute.native();
}

Result<std::string> media_input_argument(const std::filesystem::path& file) {
  if (Result<void> regular = check_media_input(file); !regular) return fail(regular.error());
  return media_path_argument(file);
}

}  // namespace tovik
