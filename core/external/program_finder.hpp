// Finding an external program (ffmpeg, ffprobe, tesseract) on disk.
//
// The user installs these programs separately and may name where ffmpeg is in the settings. The
// search reads the environment and the disk afresh on every call and keeps nothing, so a program
// installed while Tovik runs is found on the next try. Safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovik {

// The full path of the program file called `name` ("ffmpeg", without any extension), or nothing.
//
// `configured` (the ffmpeg_path setting) comes first: it is taken as the program file itself when
// its stem is exactly `name` (case-sensitive) and it is a program file; otherwise as a folder that
// holds the program. A configured path that leads to no program is passed over silently. Then
// every folder of the platform's search list (the PATH variable, then the usual install folders)
// is tried in order, and the first program file found there is the answer.
std::optional<std::filesystem::path> find_program(
    std::string_view name, const std::optional<std::filesystem::path>& configured);

}  // namespace tovik
