// Feeds arbitrary bytes to both probe report readers: ffprobe's JSON and ffmpeg's summary come
// from a program reading a file that anyone may have made.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/media/internal/probe_reports.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)tovik::media_internal::media_info_from_ffprobe(bytes, "ffprobe");
  (void)tovik::media_internal::media_info_from_ffmpeg_summary(bytes);
  return 0;
}
