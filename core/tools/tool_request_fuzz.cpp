// Any bytes as the request JSON of run_tool: bad input gets exactly one message, and a request
// that reads is written back and read again as the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/base/utf8.hpp"
#include "core/tools/internal/mark_json.hpp"
#include "core/tools/tool_request_json.hpp"

namespace {

void check_message(const tovik::CoreError& error) {
  if (error.kind() != tovik::CoreError::Kind::Message) std::abort();
  if (error.text().empty() || !tovik::is_valid_utf8(error.text())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::json value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;

  // Every value is also tried as a mark, the one nested union of a request.
  if (auto mark = tovik::deserialize_mark(value); !mark) check_message(mark.error());

  auto request = tovik::deserialize_tool_request(value);
  if (!request) {
    check_message(request.error());
    return 0;
  }
  // Parsed text is valid UTF-8, so the request can always be written.
  auto written = tovik::tool_request_json(*request);
  if (!written) std::abort();
  auto again = tovik::deserialize_tool_request(nlohmann::json(*written));
  if (!again || !(*again == *request)) std::abort();
  if (std::string(tovik::tool_id(*request)) != (*written)["tool"]) std::abort();
  // A request without a file list has exactly one input.
  if (!written->contains("files") && tovik::request_input_files(*request).size() != 1) {
    std::abort();
  }
  return 0;
}
