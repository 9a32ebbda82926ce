// Quick actions: the work on chosen files that opens no tool. A conversion job, the six file
// actions of the action table, and the wheel's pick. Failures are one message each ("Unknown
// format", "No files", "Unknown action {}", or the opener's or clipboard's own text). Called on
// the thread that delivers commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "core/base/result.hpp"

namespace tovik {

// Starts a conversion job of the files, in order, to the format with the id `target` (matched
// exactly); gives the job id. The target is checked before the list.
Result<uint64_t> convert_files(const CommandServices& services,
                               std::vector<std::filesystem::path> files, std::string_view target);

// Runs one of "reveal", "copyFiles", "copyPaths", "duplicate", "checksum", "zip".
Result<void> run_action(const CommandServices& services, std::string_view id,
                        const std::vector<std::filesystem::path>& files);

// The wheel's choice: the files given, or else the wheel's stored ones; the wheel marked picked
// and hidden before anything is checked; then the tool opened in the main window ("tools"), a
// conversion ("convert") or an action (any other mode).
Result<void> wheel_pick(const CommandServices& services, std::string_view mode, std::string_view id,
                        std::vector<std::filesystem::path> files);

}  // namespace tovik
