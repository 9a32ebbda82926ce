/*
 * Turns one character reference into its text. decode() sorts references into numeric ones, worked
 * out by numeric(), and named ones, which parse_named() has gumbo look up once per name before the
 * answer is kept in the decoder's map.
 */
#include "core/document/internal/html_entities.hpp"

#include <charconv>
#include <cstdint>

#include <gumbo.h>

#include "core/base/utf8.hpp"

namespace tovik::document_internal {

namespace {

// Digits that are missing, overflow 32 bits or are followed by anything else give U+FFFD, as
// forbidden values do. "&#x6A;" arrives as "6A" in base 16 and gives 106, the letter "j".
std::string numeric(std::string_view digits, int base) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  std::string out;
  bool valid = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
               value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
  append_utf8(out, valid ? static_cast<char32_t>(value) : kReplacementCharacter);
  return out;
}

// The text gumbo makes of the reference standing alone in a page body.
std::string parse_named(std::string_view reference) {
  GumboOutput* output =
      gumbo_parse_with_options(&kGumboDefaultOptions, reference.data(), reference.size());
  // Starts as the reference itself, which is what remains when gumbo gives no output or the body
  // holds anything but a single text node.
  std::string text(reference);
  if (output != nullptr) {
    const GumboNode* html = output->root;
    const GumboVector& parts = html->v.element.children;
    for (unsigned i = 0; i < parts.length; ++i) {
      const auto* part = static_cast<const GumboNode*>(parts.data[i]);
      if (part->type != GUMBO_NODE_ELEMENT || part->v.element.tag != GUMBO_TAG_BODY) continue;
      const GumboVector& children = part->v.element.children;
      if (children.length == 1) {
        const auto* child = static_cast<const GumboNode*>(children.data[0]);
        // Copied here because the node's text is freed with the output below.
        if (child->type == GUMBO_NODE_TEXT) text = child->v.text.text;
      }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  return text;
}

}  // namespace

std::string EntityDecoder::decode(std::string_view reference) {
  // Anything not shaped like a reference comes back unchanged; the size check also keeps `name`
  // from being empty below.
  if (reference.size() < 3 || reference.front() != '&' || reference.back() != ';') {
    return std::string(reference);
  }
  std::string_view name = reference.substr(1, reference.size() - 2);
  if (name[0] == '#') {
    if (name.size() > 1 && (name[1] == 'x' || name[1] == 'X')) return numeric(name.substr(2), 16);
    return numeric(name.substr(1), 10);
  }
  // The two names of white space: gumbo drops white space standing before a page's body.
  if (name == "Tab") return "\t";
  if (name == "NewLine") return "\n";
  auto [it, added] = named_.try_emplace(std::string(name));
  if (added) it->second = parse_named(reference);
  return it->second;
}

}  // namespace tovik::document_internal
