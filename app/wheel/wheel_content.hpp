// What the wheel offers for a set of files in one of its modes, and the wheel's contents as the
// wheel page receives them.
//
// A mode is "convert" (the formats every file can become), "tools" (the tools that apply to all
// the files) or any other text for the six file actions. Contents never fail: no files, unknown
// formats, no tool and no shared target become a note shown in place of the slices. Pure
// functions over the engine's constant tables; safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovik {

inline constexpr std::string_view kConvertMode = "convert";
inline constexpr std::string_view kToolsMode = "tools";
inline constexpr std::string_view kActionsMode = "actions";

// The choices the wheel offers for files in a mode: the slices, or a note shown in their place.
struct WheelContent {
  // Each {"id", "label", "detail", "kind"}, in the order shown.
  nlohmann::ordered_json slices = nlohmann::ordered_json::array();
  size_t slice_count() const { return slices.size(); }
  // Set exactly when there are no slices.
  std::optional<std::string> note;
};

WheelContent wheel_content(const std::vector<std::filesystem::path>& files, std::string_view mode);

// The side of the square wheel window for a number of slices, logical pixels: 396, or 524 from
// ten slices on.
int wheel_side(size_t slice_count);

// The wheel's contents as the "wheel" event carries them.
struct WheelState {
  std::string mode;
  std::vector<std::filesystem::path> files;
  bool clickable = false;
  WheelContent content;
  std::string headline;
  int side = 0;
};

// The JSON object with the keys mode, files, clickable, slices, note, headline and side, in that
// order, written compactly. Paths reach the session as UTF-8 only; any byte that is not would be
// written as U+FFFD rather than lose the whole payload.
std::string serialize_wheel_state(const WheelState& state);

}  // namespace tovik
