// Any bytes as one input line of the headless host: the reader refuses or takes them, and what it
// takes is answered and echoed without a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/headless/internal/command_line.hpp"
#include "core/json/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto input = tovik::read_input_line(line);
  if (!input) return 0;
  if (auto* command = std::get_if<tovik::CommandLine>(&*input)) {
    (void)tovik::answer_line(command->id, true, tovik::json_text(command->args));
    (void)tovik::event_line(command->name, command->name, "null");
  }
  return 0;
}
