/*
 * Makes a path absolute, so that its leading slash keeps ffmpeg from reading a name like "-y.mp3"
 * as an option.
 */
#include "core/media/internal/media_paths.hpp"

#include "core/base/paths.hpp"

namespace tovik::media_internal {

Result<std::string> media_path_argument(const std::filesystem::path& file) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  if (ec) return fail(CoreError::io(ec, FileStep::read, display_name(file)));
  return absolute.native();
}

}  // namespace tovik::media_internal
