// OutputSettings: the output part of the user's settings.
//
// A copy is taken when a job item starts and shared read-only by everything that item runs, so a
// later change of the settings never reaches running work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tovik {

// Where results are written.
enum class OutputSpot : uint8_t { alongside, downloads, desktop, custom };

// The compression level of the compress tool.
enum class Squeeze : uint8_t { light, medium, strong };

struct OutputSettings {
  OutputSpot output_spot = OutputSpot::alongside;
  // Used exactly as stored, without expansion, when output_spot is custom.
  std::optional<std::filesystem::path> custom_folder;
  // Picture quality of the lossy picture encoders, 0 to 100.
  uint8_t quality = 85;
  Squeeze squeeze = Squeeze::medium;
  // The user's ffmpeg program or the folder holding it; looked at before the search path.
  std::optional<std::filesystem::path> ffmpeg_path;

  friend bool operator==(const OutputSettings&, const OutputSettings&) = default;
};

}  // namespace tovik
