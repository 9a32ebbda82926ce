/*
 * Asks the current platform for the program's file name, the folders to search and whether a
 * candidate can be run, so a test that swaps the platform controls the whole search.
 */
#include "core/external/program_finder.hpp"

#include "core/base/paths.hpp"
#include "core/external/platform.hpp"

namespace tovik {

std::optional<std::filesystem::path> find_program(
    std::string_view name, const std::optional<std::filesystem::path>& configured) {
  Platform& system = platform();
  const std::string file_name = system.program_file_name(name);

  if (configured && !configured->empty()) {
    // A folder that happens to share the program's name ("/opt/ffmpeg") is still a folder.
    if (path_stem(*configured) == name && system.is_program_file(*configured)) return *configured;
    // Also tried when the stem matched but the path was no program file: "named/ffmpeg" can still
    // give "named/ffmpeg/ffmpeg".
    auto inside = *configured / file_name;
    if (system.is_program_file(inside)) return inside;
  }

  for (const auto& folder : system.program_folders()) {
    auto candidate = folder / file_name;
    if (system.is_program_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tovik
