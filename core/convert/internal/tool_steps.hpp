// The steps every arm of the tool runner and the one-file conversion share: the input check, the
// extension of a media output, and the removal of an output a failed step leaves. Pure but for
// the removal; safe on any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "core/base/result.hpp"
#include "core/formats/format_table.hpp"

namespace tovik {

// Nothing when every path is of `family`; "Add {label} first." for an empty list; otherwise "{}
// isn't {label}." for the first path (by display name) whose format is unknown or of another
// family.
Result<void> check_input_family(std::span<const std::filesystem::path> paths, Family family,
                                std::string_view label);

// The extension of an output of the source's kind: its format's id, "mp4" for an unknown one.
std::string_view media_extension(const std::filesystem::path& path);

}  // namespace tovik
