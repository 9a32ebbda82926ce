// Any bytes as a text file: decoding always gives valid UTF-8, the plain-text reader keeps the
// model's promises, every text writer takes its blocks, and plain text written from them reads
// back as the same blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "core/base/utf8.hpp"
#include "core/document/html_writer.hpp"
#include "core/document/plain_text_reader.hpp"
#include "core/document/text_writers.hpp"
#include "core/text/text_file.hpp"
#include "core/text/white_space.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = tovik::decode_text(bytes);
  if (!tovik::is_valid_utf8(text)) std::abort();
  tovik::Document blocks = tovik::read_plain_text(text);
  for (const tovik::Block& b : blocks) {
    if (const auto* code = std::get_if<tovik::block::Code>(&b)) {
      if (tovik::is_blank(code->text)) std::abort();
      if (tovik::trim_white_space_end(code->text).size() != code->text.size()) std::abort();
    } else if (!std::holds_alternative<tovik::block::PageBreak>(b)) {
      std::abort();
    }
  }
  std::string plain = tovik::write_plain_text(blocks);
  // A lone carriage return before a CR LF pair survives one reading as CR LF and collapses on
  // the next, so the round trip holds exactly for text without carriage returns.
  if (text.find('\r') == std::string::npos && tovik::read_plain_text(plain) != blocks) {
    std::abort();
  }
  (void)tovik::write_markdown(blocks);
  (void)tovik::write_html(blocks, text.substr(0, 40));
  return 0;
}
