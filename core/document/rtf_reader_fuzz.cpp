// Any text as RTF: the reader keeps the model's promises and gives only paragraphs and page
// breaks, and what the RTF writer makes of its blocks reads back with the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "core/base/utf8.hpp"
#include "core/document/internal/model_checks.hpp"
#include "core/document/rtf_reader.hpp"
#include "core/document/rtf_writer.hpp"

namespace {

// Each block's text, without the carriage returns that RTF source ignores.
std::string texts(const tovik::Document& blocks) {
  std::string out;
  for (const tovik::Block& b : blocks) {
    if (const auto* p = std::get_if<tovik::block::Paragraph>(&b)) {
      for (const tovik::TextRun& run : p->runs) {
        for (char c : run.text) {
          if (c != '\r') out += c;
        }
      }
    }
    out += '\x1f';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = tovik::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  tovik::Document blocks = tovik::read_rtf(text);
  if (!tovik::document_internal::keeps_model_promises(blocks, false)) std::abort();
  for (const tovik::Block& b : blocks) {
    if (!std::holds_alternative<tovik::block::Paragraph>(b) &&
        !std::holds_alternative<tovik::block::PageBreak>(b)) {
      std::abort();
    }
  }
  if (text.find('\r') == std::string::npos) {
    tovik::Document again = tovik::read_rtf(tovik::write_rtf(blocks));
    if (texts(again) != texts(blocks)) std::abort();
  }
  return 0;
}
