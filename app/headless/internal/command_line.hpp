// One line of the headless host's input: a command {"id": 7, "cmd": "convert", "args": {...}}
// or a control for tests {"ctl": "wait_idle"}. Controls use their own key so that command names
// stay exactly the interface's. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"

namespace tovik {

struct CommandLine {
  // Echoed in the answer as given (any JSON value; null when absent).
  nlohmann::json id;
  std::string name;
  // The argument object; absent reads as {}.
  nlohmann::json args = nlohmann::json::object();
};

struct ControlLine {
  std::string name;
};

using InputLine = std::variant<CommandLine, ControlLine>;

// Fails with a message for text that is not one JSON object of either form.
Result<InputLine> read_input_line(std::string_view line);

// {"id":…,"ok":true,"result":…} with the result's JSON text, or {"id":…,"ok":false,"error":"…"}.
std::string answer_line(const nlohmann::json& id, bool ok, std::string_view json);

// {"event":"jobs","target":"main" or null for every window,"payload":…}.
std::string event_line(std::string_view target, std::string_view event, std::string_view payload);

}  // namespace tovik
