// AppSettings: the user's settings, their defaults and their JSON forms.
//
// The JSON form is one object whose keys stand in this order: outputSpot, customFolder, quality,
// squeeze, ffmpegPath (the output part, `OutputSettings`), gestures, excludedApps, island,
// shortcut, parallel, openAtLaunch. The file form is that object indented by two spaces; the
// event and command form is the same object written compactly.
//
// Reading takes keys in any order, matched exactly; a missing key takes its default (also when
// an object lacks keys that the current settings have: it does not merge); unknown keys are
// ignored; a present key must hold a value of its type, and one that does not makes the whole
// object unreadable. Plain data; every function here is pure and safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/output_settings.hpp"
#include "core/base/result.hpp"

namespace tovik {

struct AppSettings {
  OutputSettings output;
  // Drag gestures over the desktop and file windows.
  bool gestures = true;
  // Program file names whose windows never start a gesture.
  std::vector<std::string> excluded_apps;
  // Show the island window when a job starts.
  bool island = true;
  // The global shortcut that opens the selection wheel; blank means none.
  std::string shortcut = "Ctrl+Alt+Space";
  // How many job items work at once; 0 works as 1.
  uint64_t parallel = 2;
  // Whether the main window is visible when the program starts.
  bool open_at_launch = true;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The defaults, with `parallel` the machine's logical processors raised to 2 and lowered to 4.
AppSettings default_settings();
// The defaults for a machine reporting `processors` logical processors (0 when unknown).
AppSettings default_settings_for(unsigned processors);

// Reads a settings object by the rules above. A refusal is a Message error in the JSON reader's
// words, which call the whole value "struct AppSettings" ("invalid type: string \"x\", expected
// struct AppSettings").
Result<AppSettings> read_settings(const nlohmann::json& value);

// The output keys of a settings object, by the same rules.
Result<OutputSettings> read_output_settings(const nlohmann::json::object_t& object);

// The compact JSON form, for the "settings" event and the commands' answers.
Result<std::string> serialize_settings(const AppSettings& settings);
// The file form: indented by two spaces, no newline after the closing brace.
Result<std::string> settings_file_text(const AppSettings& settings);
// The JSON value both forms are written from; fails when a path is not valid UTF-8.
Result<nlohmann::ordered_json> settings_json(const AppSettings& settings);

}  // namespace tovik
