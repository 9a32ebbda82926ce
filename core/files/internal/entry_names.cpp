/*
 * Hands out entry names by trying the plain name first, then numbered ones, against the set of
 * names already taken.
 */
#include "core/files/internal/entry_names.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/paths.hpp"
#include "core/files/internal/file_io.hpp"
#include "core/files/output_names.hpp"

namespace tovik::files_internal {

namespace {

std::string without_backslashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '_');
  return name;
}

}  // namespace

std::string EntryNames::take(const std::filesystem::path& path) {
  std::string name = without_backslashes(display_name(path));
  if (used_.insert(name).second) return name;
  std::string stem = without_backslashes(output_stem(path));
  std::string extension = without_backslashes(extension_text(path));
  // The separator keeps stem "a" with extension "bc" apart from "ab" with "c".
  uint64_t& m = next_[stem + '/' + extension];
  // A new counter is 0, so numbering starts at 2. It stays on the number just taken, which the
  // next search tries again and passes.
  for (m = std::max<uint64_t>(m, 2);; ++m) {
    std::string candidate = fmt::format("{} {}.{}", stem, m, extension);
    if (used_.insert(candidate).second) return candidate;
  }
}

}  // namespace tovik::files_internal
