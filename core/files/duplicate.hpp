// The duplicate tool: a copy of one file next to itself, under a new name.
//
// The copy of "notes.txt" is "notes copy.txt", then "notes copy 2.txt" and so on, always in the
// source's own folder whatever the output settings say. The name is reserved like every output
// name and the copy is created new, so nothing existing is ever overwritten; a copy that fails
// part-way is removed again (its name stays reserved). Only plain files are copied. Safe to call
// from any thread.
#pragma once

#include <filesystem>

#include "core/base/result.hpp"

namespace tovik {

// Copies `source` (its bytes, its permission bits less the umask, and its modification time) and
// gives the copy's path. A source that cannot be read, or a copy that cannot be written, gives an
// Io error.
Result<std::filesystem::path> duplicate_file(const std::filesystem::path& source);

}  // namespace tovik
