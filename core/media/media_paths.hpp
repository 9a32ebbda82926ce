// How a file's path is written into an ffmpeg or ffprobe command line. Safe on any thread.
#pragma once

#include <filesystem>
#include <string>

#include "core/base/result.hpp"

namespace tovik {

// `file` made absolute, as the bytes the system knows it by. An absolute path starts with "/",
// so a file named "-x.mp4" is never read as an option and one named "http:..." or "concat:..."
// never as a protocol. Fails with Io only when the current folder cannot be told.
Result<std::string> media_path_argument(const std::filesystem::path& file);

// media_path_argument for a file ffmpeg or ffprobe is to read, after check_media_input.
Result<std::string> media_input_argument(const std::filesystem::path& file);

}  // namespace tovik
