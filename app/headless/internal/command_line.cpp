/*
 * Reads one input line into a command or a control, and builds the answer and event lines as
 * single JSON objects. The reader looks for `ctl` first, so a line holding both keys is a control
 * and its `cmd` is not looked at. Both writers splice in text that is already JSON without parsing
 * it, so their callers must pass well-formed JSON.
 */
#include "app/headless/internal/command_line.hpp"

#include "core/json/json_text.hpp"

namespace tovik {
namespace {

using Json = nlohmann::json;

}  // namespace

Result<InputLine> read_input_line(std::string_view line) {
  // With exceptions turned off, bad text comes back as a discarded value, which has to be tested
  // before the value is used.
  Json value = Json::parse(line, nullptr, false);
  if (value.is_discarded()) return fail(CoreError::message("The line is not JSON."));
  const auto* object = value.get_ptr<const Json::object_t*>();
  if (object == nullptr) return fail(CoreError::message("The line is not a JSON object."));
  if (auto ctl = object->find("ctl"); ctl != object->end()) {
    const auto* name = ctl->second.get_ptr<const std::string*>();
    if (name == nullptr) return fail(CoreError::message("ctl must be a string."));
    return ControlLine{*name};
  }
  CommandLine command;
  if (auto id = object->find("id"); id != object->end()) command.id = id->second;
  auto cmd = object->find("cmd");
  // A missing `cmd` and one that is not a string both end as null here and share one message.
  const std::string* name =
      cmd == object->end() ? nullptr : cmd->second.get_ptr<const std::string*>();
  if (name == nullptr) return fail(CoreError::message("cmd must be a string."));
  command.name = *name;
  if (auto args = object->find("args"); args != object->end()) command.args = args->second;
  return command;
}

std::string answer_line(const Json& id, bool ok, std::string_view json) {
  return "{\"id\":" + json_text(id) + ",\"ok\":" + (ok ? "true,\"result\":" : "false,\"error\":") +
         std::string(json) + "}";
}

std::string event_line(std::string_view target, std::string_view event, std::string_view payload) {
  nlohmann::ordered_json line;
  line["event"] = event;
  line["target"] = target.empty() ? nlohmann::ordered_json(nullptr)
                                  : nlohmann::ordered_json(std::string(target));
  std::string text = json_text(line);
  // Drops the closing brace so that the payload can follow: {"event":"jobs","target":null} loses
  // its last character, and the return below adds the payload and a new brace.
  text.pop_back();
  // The payload is already JSON text; it stands as it was sent, keys in their order.
  return text + ",\"payload\":" + std::string(payload.empty() ? "null" : payload) + "}";
}

}  // namespace tovik
