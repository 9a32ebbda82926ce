#include "core/media/internal/media_paths.hpp"

namespace tovik::media_internal {

Result<std::string> media_path_argument(const std::filesystem::path& file) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  if (ec) return fail(CoreError::io(ec));
  return absolute.native();
}

}  // namespace tovik::media_internal
