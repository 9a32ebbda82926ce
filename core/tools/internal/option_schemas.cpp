/*
 * Takes the extension of each format in table order as its word, filling the list once, on the
 * first call.
 */
#include "core/tools/internal/option_schemas.hpp"

namespace tovik::tools_internal {

schema::WordList format_words() {
  static const std::array<std::string_view, kFormatCount> words = [] {
    std::array<std::string_view, kFormatCount> ids{};
    for (size_t i = 0; i < kFormatCount; ++i)
      ids[i] = format_extension(all_formats()[i]);
    return ids;
  }();
  return words;
}

}  // namespace tovik::tools_internal
