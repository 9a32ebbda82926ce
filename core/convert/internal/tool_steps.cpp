/*
 * Checks a request's input list and picks the extension of a media output, both from the format
 * that format_of_path gives for a path.
 */
#include "core/convert/internal/tool_steps.hpp"

#include <system_error>

#include <fmt/format.h>

#include "core/base/paths.hpp"

namespace tovik {

Result<void> check_input_family(std::span<const std::filesystem::path> paths, Family family,
                                std::string_view label) {
  if (paths.empty()) return fail(error_from_message(fmt::format("Add {} first.", label)));
  for (const std::filesystem::path& path : paths) {
    const std::optional<Format> format = format_of_path(path);
    // The test for an unknown format must come first, since the family is looked up by
    // dereferencing it.
    if (!format || format_family(*format) != family) {
      return fail(error_from_message(fmt::format("{} isn't {}.", display_name(path), label)));
    }
  }
  return {};
}

std::string_view media_extension(const std::filesystem::path& path) {
  const std::optional<Format> format = format_of_path(path);
  return format ? format_extension(*format) : "mp4";
}

}  // namespace tovik
