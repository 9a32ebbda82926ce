#include "app/startup/internal/file_arguments.hpp"

#include <system_error>

#include "core/base/utf8.hpp"

namespace tovik {
namespace {

// Joins a relative argument to its folder, leaving out "." parts so the page shows the path as
// typed. ".." parts stay: over a link they do not mean the folder above in the text.
std::filesystem::path resolved(const std::string& argument, const std::filesystem::path& folder) {
  std::filesystem::path given(argument);
  if (given.is_absolute()) return given;
  std::filesystem::path out = folder;
  for (const auto& part : given) {
    if (part == ".") continue;
    out /= part;
  }
  return out;
}

}  // namespace

std::vector<std::filesystem::path> file_arguments(std::span<const std::string> arguments,
                                                  const std::filesystem::path& working_folder) {
  std::vector<std::filesystem::path> files;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || !is_valid_utf8(argument)) continue;
    std::filesystem::path path = resolved(argument, working_folder);
    if (!path.is_absolute()) continue;
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::status(path, error))) {
      files.push_back(std::move(path));
    }
  }
  return files;
}

}  // namespace tovik
