#include "core/json/json_text.hpp"

#include <nlohmann/json.hpp>

namespace tovik {
namespace {

template <class Json>
std::string write(const Json& value, JsonTextStyle style) {
  return value.dump(style.indent, ' ', style.ascii_only, Json::error_handler_t::replace);
}

}  // namespace

std::string json_text(const nlohmann::json& value, JsonTextStyle style) {
  return write(value, style);
}

std::string json_text(const nlohmann::ordered_json& value, JsonTextStyle style) {
  return write(value, style);
}

}  // namespace tovik
