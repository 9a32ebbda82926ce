/*
 * Formats the shared argument error and looks up a member without copying it.
 */
#include "app/commands/internal/command_args.hpp"

#include <fmt/format.h>

namespace tovik {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The result points into args, so it is valid only while args lives unchanged. A key present with
// JSON null gives a non-null pointer, unlike a missing key.
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key) {
  const auto* object = args.get_ptr<const nlohmann::json::object_t*>();
  if (object == nullptr) return nullptr;
  auto it = object->find(std::string(key));
  return it == object->end() ? nullptr : &it->second;
}

}  // namespace tovik
