/*
 * Turns the format table, the tool registry and the action table into JSON, one object for each
 * row. catalog_json walks the three tables, has a row builder make each object and gathers the
 * rows in arrays. An ordered_json object keeps its keys in the order they were first assigned, so
 * the order of the assignments is the order of the output.
 */
#include "core/tools/catalog.hpp"

#include <nlohmann/json.hpp>

namespace tovik {

nlohmann::ordered_json format_info_json(const FormatInfo& info) {
  nlohmann::ordered_json row;
  row["id"] = info.id;
  row["label"] = info.label;
  row["family"] = family_name(info.family);
  // Starts as an array, not as a default value, so that a format without extensions gives [] and
  // not null.
  auto extensions = nlohmann::ordered_json::array();
  for (std::string_view e : info.extensions)
    extensions.push_back(e);
  row["extensions"] = std::move(extensions);
  return row;
}

nlohmann::ordered_json tool_info_json(const ToolInfo& tool) {
  nlohmann::ordered_json row;
  row["id"] = tool.id;
  row["name"] = tool.name;
  row["short"] = tool.short_label;
  row["group"] = tool.group;
  row["summary"] = tool.summary;
  // Also made an array from the start, so an empty list of families stays a list.
  auto families = nlohmann::ordered_json::array();
  for (Family f : tool.families)
    families.push_back(family_name(f));
  row["families"] = std::move(families);
  row["takes"] = takes_name(tool.takes);
  row["pdfOnly"] = tool.pdf_only;
  row["usesFfmpeg"] = tool.uses_ffmpeg;
  return row;
}

nlohmann::ordered_json action_info_json(const ActionInfo& action) {
  nlohmann::ordered_json row;
  row["id"] = action.id;
  row["name"] = action.name;
  row["short"] = action.short_label;
  return row;
}

nlohmann::ordered_json catalog_json() {
  nlohmann::ordered_json catalog;
  auto formats = nlohmann::ordered_json::array();
  for (Format f : all_formats())
    formats.push_back(format_info_json(format_info(f)));
  auto tools = nlohmann::ordered_json::array();
  for (const ToolInfo& t : tool_registry())
    tools.push_back(tool_info_json(t));
  auto actions = nlohmann::ordered_json::array();
  for (const ActionInfo& a : action_table())
    actions.push_back(action_info_json(a));
  // The keys are first assigned here, which puts formats before tools and tools before actions.
  catalog["formats"] = std::move(formats);
  catalog["tools"] = std::move(tools);
  catalog["actions"] = std::move(actions);
  return catalog;
}

}  // namespace tovik
