#include "core/media/media_paths.hpp"

#include <iterator>
#include <optional>

#include "core/base/held_sources.hpp"
#include "core/base/paths.hpp"

namespace tovik {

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

}  // namespace tovik
