/*
 * Builds event payloads as JSON text and hands them to Host::emit_to with the target window and
 * event name. Paths, page words and tool ids are checked for UTF-8 before they enter the JSON,
 * because nlohmann's serialiser throws on invalid text by default. A failed check returns before
 * emit_to, so nothing is sent.
 */
#include "app/events/events.hpp"

#include <nlohmann/json.hpp>

#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"
#include "core/json/json_text.hpp"

namespace tovik {
namespace {

using OutJson = nlohmann::ordered_json;

CoreError not_text() {
  return CoreError::message("path contains invalid UTF-8 characters");
}

Result<OutJson> path_list_json(const std::vector<std::filesystem::path>& files) {
  OutJson list = OutJson::array();
  for (const auto& file : files) {
    if (!is_valid_utf8(file.native())) return fail(not_text());
    list.push_back(file.native());
  }
  return list;
}

}  // namespace

Result<std::string> path_json_string(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return fail(not_text());
  return json_text(OutJson(path.native()));
}

Result<void> emit_navigate(Host& host, std::string_view page) {
  if (!is_valid_utf8(page)) return fail(not_text());
  host.emit_to(kMainWindow, kNavigateEvent, json_text(OutJson(std::string(page))));
  return {};
}

Result<void> emit_add_files(Host& host, const std::vector<std::filesystem::path>& files) {
  auto list = path_list_json(files);
  if (!list) return fail(list.error());
  host.emit_to(kMainWindow, kAddFilesEvent, json_text(*list));
  return {};
}

Result<void> emit_open_tool(Host& host, const std::vector<std::filesystem::path>& files,
                            std::string_view tool) {
  auto list = path_list_json(files);
  if (!list) return fail(list.error());
  if (!is_valid_utf8(tool)) return fail(not_text());
  OutJson payload = OutJson::object();
  // ordered_json writes keys in the order they are added, so files has to be set before tool.
  payload["files"] = std::move(*list);
  payload["tool"] = std::string(tool);
  host.emit_to(kMainWindow, kOpenToolEvent, json_text(payload));
  return {};
}

Result<void> emit_wheel(Host& host, std::string_view wheel_state_json) {
  // The text goes out unparsed and unchecked, so the caller must supply valid JSON; success is the
  // only result.
  host.emit_to(kWheelWindow, kWheelEvent, wheel_state_json);
  return {};
}

void emit_wheel_hide(Host& host) {
  // The payload is the JSON literal null, not an empty text.
  if (host.has_window(kWheelWindow)) host.emit_to(kWheelWindow, kWheelHideEvent, "null");
}

}  // namespace tovik
