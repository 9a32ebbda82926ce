/*
 * Builds the JSON object for one FileInfo by assigning its keys one after another; the ordered
 * object keeps insertion order, so moving a statement here changes the output.
 */
#include "app/commands/file_info.hpp"

#include <nlohmann/json.hpp>

namespace tovik {
namespace {

using OutJson = nlohmann::ordered_json;

// Presence decides, not the value: a stored 0 is written as a number, and just an empty optional
// becomes null.
template <class T>
OutJson or_null(const std::optional<T>& value) {
  return value ? OutJson(*value) : OutJson(nullptr);
}

}  // namespace

OutJson file_info_json(const FileInfo& info) {
  OutJson json;
  json["path"] = info.path.native();
  json["name"] = info.name;
  json["size"] = info.size;
  json["format"] = info.format ? OutJson(format_extension(*info.format)) : OutJson(nullptr);
  json["family"] = info.family ? OutJson(family_name(*info.family)) : OutJson(nullptr);
  json["width"] = or_null(info.width);
  json["height"] = or_null(info.height);
  json["duration"] = or_null(info.duration);
  json["pages"] = or_null(info.pages);
  // Made an array up front so that a file without rows gives [] and not null.
  OutJson details = OutJson::array();
  for (const MediaDetail& row : info.details)
    details.push_back({row.label, row.value});
  json["details"] = std::move(details);
  return json;
}

}  // namespace tovik
