/*
 * Copies text into markup, replacing the characters that have meaning there; for XML it also
 * decodes UTF-8 to drop or replace what XML can't hold.
 */
#include "core/document/internal/markup_escape.hpp"

#include "core/base/utf8.hpp"
#include "core/document/internal/zip_io.hpp"

namespace tovik::document_internal {

void append_markup_escaped(std::string& out, std::string_view text, MarkupEscape how) {
  while (!text.empty()) {
    auto byte = static_cast<unsigned char>(text.front());
    // Without the XML rules, bytes from 0x80 up are copied singly, so multi-byte characters pass
    // through unchanged.
    if (byte < 0x80 || !how.xml_characters) {
      text.remove_prefix(1);
      switch (byte) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          if (how.quotes) {
            out += "&quot;";
            break;
          }
          [[fallthrough]];
        default:
          if (!how.xml_characters || xml_allows(byte)) out += static_cast<char>(byte);
      }
      continue;
    }
    Utf8Char ch = decode_utf8_char(text);
    // Covers ill-formed bytes and a real U+FFFD alike: E2 82 41 gives one U+FFFD for the first two
    // bytes, then "A".
    if (ch.value == 0xFFFD) {
      out += "\uFFFD";
    } else if (xml_allows(ch.value)) {
      out.append(text.substr(0, ch.length));
    }
    text.remove_prefix(ch.length);
  }
}

}  // namespace tovik::document_internal
