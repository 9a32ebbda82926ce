// Any text as HTML and as Markdown: both readers keep the model's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/utf8.hpp"
#include "core/document/html_reader.hpp"
#include "core/document/internal/model_checks.hpp"
#include "core/document/markdown_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = tovik::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tovik::document_internal::keeps_model_promises(tovik::read_html(text), true)) std::abort();
  if (!tovik::document_internal::keeps_model_promises(tovik::read_markdown(text), true)) {
    std::abort();
  }
  return 0;
}
