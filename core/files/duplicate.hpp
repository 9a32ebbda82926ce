// The duplicate tool: a copy of one file next to itself, under a new name.
//
// The copy of "notes.txt" is "notes copy.txt", then "notes copy 2.txt" and so on, always in the
// source's own folder whatever the output settings say. The name is reserved like every output
// name and the copy is written through an OutputFile, so nothing existing is ever overwritten and
// the copy appears under its name only once complete; a copy that fails or is cancelled part-way
// leaves nothing (its name stays reserved). Only plain files are copied: anything else is
// refused before a name is reserved. Safe to call from any thread.
#pragma once

#include <filesystem>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"

namespace tovik {

// Copies `source` (its bytes, its permission bits less the umask, and its modification time) and
// gives the path the copy was published under (its reserved name, or the next free one when
// another copy of the program published there first). A source that is not a plain file (a folder,
// a pipe, a socket, a device) gives the Message "{name} isn't a file that can be copied."; one that
// cannot be read, or a copy that cannot be written, gives an Io error. The context's token is
// tested before every block of a megabyte (then CoreError::cancelled()), and the fraction copied is
// reported after each.
Result<std::filesystem::path> duplicate_file(const std::filesystem::path& source,
                                             const TaskContext& context);

}  // namespace tovik
