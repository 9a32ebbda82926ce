/*
 * Gathers what the installation offers into one ordered JSON object. The program searches and the
 * renderer's load run first, and their outcomes are then written as a path, a flag or null. A
 * failed lookup therefore shows up as a value in the answer and never as an error.
 */
#include "app/commands/internal/app_info.hpp"

#include <nlohmann/json.hpp>

#include "core/external/program_finder.hpp"
#include "core/formats/conversion_targets.hpp"
#include "core/formats/format_table.hpp"
#include "core/pdfium/pdfium.hpp"

namespace tovik {

// Sums the number of targets of each source format, so a pair convertible in both directions
// counts twice.
size_t conversion_route_count() {
  size_t routes = 0;
  for (Format format : all_formats())
    routes += conversion_targets(format).size();
  return routes;
}

nlohmann::ordered_json app_info_json(const State& state) {
  const std::optional<std::filesystem::path> configured = state.settings().get().output.ffmpeg_path;
  // The configured folder is ffmpeg's; a recogniser found only there is not ours to use.
  const bool ocr = find_program("tesseract", std::nullopt).has_value();
  const std::optional<std::filesystem::path> ffmpeg = find_program("ffmpeg", configured);
  const bool ffprobe = find_program("ffprobe", configured).has_value();
  // Just success or failure is kept; the reason for a failed load is not reported.
  const bool pdfium = init_pdfium_once().has_value();

  nlohmann::ordered_json info;
  info["version"] = kAppVersion;
  info["platform"] = kAppPlatform;
  info["ffmpeg"] = ffmpeg ? nlohmann::ordered_json(ffmpeg->string()) : nullptr;
  info["ffprobe"] = ffprobe;
  info["pdfium"] = pdfium;
  info["ocr"] = ocr ? nlohmann::ordered_json("Tesseract") : nullptr;
  info["routes"] = conversion_route_count();
  return info;
}

}  // namespace tovik
