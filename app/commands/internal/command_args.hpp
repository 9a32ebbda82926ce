// Reading one command argument by its key, with the commands' one error form: "invalid args
// `{key}` for command `{command}`: {reason}", the reason being "command {command} missing
// required key {key}" for an absent key or the JSON reader's own words for a value of the wrong
// form. Pure; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/json/json_schema.hpp"

namespace tovik {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

// The member `key` of `args` (null when `args` is no object or lacks it).
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key);

// A required argument read by `kind`.
template <class K>
Result<typename K::Value> read_arg(const nlohmann::json& args, std::string_view command,
                                   std::string_view key, const K& kind) {
  const nlohmann::json* value = find_arg(args, key);
  if (value == nullptr) {
    return fail(CoreError::message(invalid_args_text(
        key, command,
        "command " + std::string(command) + " missing required key " + std::string(key))));
  }
  typename K::Value out{};
  if (schema::Status s = kind.read(*value, out); !s) {
    return fail(CoreError::message(invalid_args_text(key, command, s.error().text())));
  }
  return out;
}

// An argument where absent and null both mean no value.
template <class K>
Result<std::optional<typename K::Value>> read_optional_arg(const nlohmann::json& args,
                                                           std::string_view command,
                                                           std::string_view key, const K& kind) {
  if (find_arg(args, key) == nullptr) return std::optional<typename K::Value>{};
  return read_arg(args, command, key, schema::optional_of(kind));
}

}  // namespace tovik
