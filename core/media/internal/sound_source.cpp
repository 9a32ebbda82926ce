/*
 * Probes a file and turns a successful probe that found no sound into an error naming the file; a
 * failed probe is returned unchanged.
 */
#include "core/media/internal/sound_source.hpp"

#include <fmt/format.h>

#include "core/base/paths.hpp"

namespace tovik::media_internal {

Result<MediaInfo> probe_sound_source(const std::filesystem::path& input,
                                     const TaskContext& context) {
  auto info = probe_media(input, context);
  if (info && !info->has_audio) {
    return fail(error_from_message(fmt::format("{} has no audio.", display_name(input))));
  }
  return info;
}

}  // namespace tovik::media_internal
