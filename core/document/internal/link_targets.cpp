#include "core/document/internal/link_targets.hpp"

#include <array>
#include <string>

#include "core/document/internal/html_entities.hpp"

namespace tovik::document_internal {

namespace {

// Long enough for any reference a scheme's letters or its colon could be written with
// ("&#x0000000000006A;", "&NewLine;").
constexpr size_t kLongestReference = 32;

// The target as the browser sees it once the page is parsed: references decoded.
std::string decoded(std::string_view target) {
  EntityDecoder entities;
  std::string out;
  out.reserve(target.size());
  size_t i = 0;
  while (i < target.size()) {
    if (target[i] == '&') {
      const size_t end = target.find(';', i);
      if (end != std::string_view::npos && end - i < kLongestReference) {
        out += entities.decode(target.substr(i, end - i + 1));
        i = end + 1;
        continue;
      }
    }
    out.push_back(target[i++]);
  }
  return out;
}

}  // namespace

bool is_script_link(std::string_view target) {
  static constexpr std::array<std::string_view, 3> kSchemes = {"javascript:", "vbscript:", "data:"};
  // The letters that count, lower-cased: URL parsing drops control characters and spaces at the
  // ends and tabs and line ends inside, so none of them separates anything.
  std::string letters;
  for (char c : decoded(target)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) continue;
    letters.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    if (letters.size() >= 16) break;
  }
  for (std::string_view scheme : kSchemes) {
    if (std::string_view(letters).starts_with(scheme)) return true;
  }
  return false;
}

}  // namespace tovik::document_internal
