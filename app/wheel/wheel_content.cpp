/*
 * Turns a list of files and a mode into the slices of the wheel, or into a note when there is
 * nothing to offer, and writes the finished state as JSON. `wheel_content` picks one builder by
 * mode, and the builders share `slice` so that entries have the same four keys. Nothing is kept
 * between calls; a result depends on the arguments and the engine's tables.
 */
#include "app/wheel/wheel_content.hpp"

#include <algorithm>

#include "app/windows/placement.hpp"
#include "core/formats/conversion_targets.hpp"
#include "core/formats/format_table.hpp"
#include "core/json/json_text.hpp"
#include "core/tools/tool_registry.hpp"

namespace tovik {
namespace {

using OutJson = nlohmann::ordered_json;

// The ordered JSON type keeps keys as inserted, so the order of these assignments is the order
// written out.
OutJson slice(std::string_view id, std::string_view label, std::string_view detail,
              std::string_view kind) {
  OutJson out = OutJson::object();
  out["id"] = std::string(id);
  out["label"] = std::string(label);
  out["detail"] = std::string(detail);
  out["kind"] = std::string(kind);
  return out;
}

WheelContent note_only(std::string note) {
  WheelContent content;
  content.note = std::move(note);
  return content;
}

WheelContent tool_content(const std::vector<std::filesystem::path>& files) {
  WheelContent content;
  for (const ToolInfo* tool : applicable_tools(files)) {
    content.slices.push_back(slice(tool->id, tool->short_label, tool->name, tool->id));
  }
  if (content.slices.empty()) content.note = "No tools for this selection";
  return content;
}

// A single file of unknown format ends the whole offer: x.jpg with y.xyz gives the note, not the
// targets of x.jpg.
WheelContent convert_content(const std::vector<std::filesystem::path>& files) {
  std::vector<Format> formats;
  for (const auto& file : files) {
    auto format = format_of_path(file);
    if (!format) return note_only("Some files aren't a known format");
    formats.push_back(*format);
  }
  bool all_pictures = std::all_of(formats.begin(), formats.end(),
                                  [](Format f) { return format_family(f) == Family::picture; });
  WheelContent content;
  for (Format target : common_targets(formats)) {
    // Appended rather than concatenated: g++ 12's -Wrestrict misreads `"." + string` in an
    // optimised build.
    std::string detail = ".";
    detail += format_extension(target);
    // For two JPEGs the txt target reads "Text via OCR"; for a JPEG with a text file, a txt target
    // would keep ".txt".
    if (target == Format::txt && all_pictures) detail = "Text via OCR";
    content.slices.push_back(slice(format_extension(target), format_label(target), detail,
                                   family_name(format_family(target))));
  }
  if (content.slices.empty()) content.note = "No shared format for this mix";
  return content;
}

WheelContent action_content() {
  WheelContent content;
  for (const ActionInfo& action : action_table()) {
    content.slices.push_back(slice(action.id, action.short_label, action.name, action.id));
  }
  return content;
}

}  // namespace

// The check for no files comes first, so it wins in every mode, the actions included. Modes are
// compared exactly, and a text that matches neither constant gets the actions.
WheelContent wheel_content(const std::vector<std::filesystem::path>& files, std::string_view mode) {
  if (files.empty()) return note_only("Reading files…");
  if (mode == kToolsMode) return tool_content(files);
  if (mode == kConvertMode) return convert_content(files);
  return action_content();
}

int wheel_side(size_t slice_count) {
  return static_cast<int>(slice_count >= 10 ? kWideWheelSide : kWheelSide);
}

std::string serialize_wheel_state(const WheelState& state) {
  OutJson out = OutJson::object();
  out["mode"] = state.mode;
  OutJson files = OutJson::array();
  for (const auto& file : state.files)
    files.push_back(file.native());
  out["files"] = std::move(files);
  out["clickable"] = state.clickable;
  out["slices"] = state.content.slices;
  // A missing note is written as null, so the key is present either way.
  out["note"] = state.content.note ? OutJson(*state.content.note) : OutJson(nullptr);
  out["headline"] = state.headline;
  out["side"] = state.side;
  return json_text(out);
}

}  // namespace tovik
