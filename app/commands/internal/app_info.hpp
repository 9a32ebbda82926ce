// What this installation can do, as the app_info command answers it: {"version", "platform",
// "ffmpeg" (the program's path or null), "ffprobe", "pdfium", "ocr" ("Tesseract" or null),
// "routes"}. Built afresh on every call, with three program searches; only the renderer's load
// is once per process. Safe on any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/state/state.hpp"

namespace tovik {

inline constexpr std::string_view kAppVersion = "0.1.0";
// The system this build runs on, which the interface's texts follow.
inline constexpr std::string_view kAppPlatform = "linux";

nlohmann::ordered_json app_info_json(const State& state);

// How many source-to-target conversion routes exist over all formats.
size_t conversion_route_count();

}  // namespace tovik
