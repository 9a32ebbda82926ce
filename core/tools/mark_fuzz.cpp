// Any bytes as the JSON of one mark of the markupPdf tool: a value that does not read gets
// exactly one sentence, and nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/base/utf8.hpp"
#include "core/tools/internal/mark_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::json value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  auto mark = tovik::deserialize_mark(value);
  if (mark) return 0;
  const tovik::CoreError& error = mark.error();
  if (error.kind() != tovik::CoreError::Kind::Message) std::abort();
  if (error.text().empty() || !tovik::is_valid_utf8(error.text())) std::abort();
  return 0;
}
