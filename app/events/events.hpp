// The events the back end sends to the interface, and the small senders of those whose payload
// is built here.
//
// Seven events exist: "jobs" (the job list or what changed in it, to every window; sent by the
// job registry), "settings" (the new settings, to every window; sent when settings are applied),
// "add-files", "navigate" and "open-tool" (to the main window), "wheel" and "wheel-hide" (to the
// wheel). Each payload is serialised once, compactly, and the same text goes to every receiving
// window.
// Sending never waits for the interface and never fails a caller: a payload that cannot be
// written (a path that is not valid UTF-8 cannot be a JSON string) is refused before anything is
// sent, and the callers drop that error. Safe on any thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/host/host.hpp"
#include "core/base/result.hpp"

namespace tovik {

inline constexpr std::string_view kJobsEvent = "jobs";
inline constexpr std::string_view kAddFilesEvent = "add-files";
inline constexpr std::string_view kNavigateEvent = "navigate";
inline constexpr std::string_view kOpenToolEvent = "open-tool";
inline constexpr std::string_view kWheelEvent = "wheel";
inline constexpr std::string_view kWheelHideEvent = "wheel-hide";
inline constexpr std::string_view kSettingsEvent = "settings";

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kWheelWindow = "wheel";
inline constexpr std::string_view kIslandWindow = "island";

// "navigate" with the page word ("activity" or "settings") as a JSON string, to the main window.
Result<void> emit_navigate(Host& host, std::string_view page);

// "add-files" with the paths as a JSON array of strings, in order, to the main window; a path
// that cannot be written fails the whole list.
Result<void> emit_add_files(Host& host, const std::vector<std::filesystem::path>& files);

// "open-tool" with {"files": [...], "tool": id}, keys in that order, to the main window.
Result<void> emit_open_tool(Host& host, const std::vector<std::filesystem::path>& files,
                            std::string_view tool);

// "wheel" with the wheel's contents, already written by their JSON writer, to the wheel window.
Result<void> emit_wheel(Host& host, std::string_view wheel_state_json);

// "wheel-hide" with null, to the wheel window, only when the wheel window exists.
void emit_wheel_hide(Host& host);

// The path as a JSON string's text, or the failure "path contains invalid UTF-8 characters".
Result<std::string> path_json_string(const std::filesystem::path& path);

}  // namespace tovik
