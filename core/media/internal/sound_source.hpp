// Probing an input whose sound an operation works on. Safe on any thread.
#pragma once

#include <filesystem>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/media/media_probe.hpp"

namespace tovik::media_internal {

// probe_media of `input`, failing with "{name} has no audio." when it finds no sound stream.
Result<MediaInfo> probe_sound_source(const std::filesystem::path& input,
                                     const TaskContext& context);

}  // namespace tovik::media_internal
