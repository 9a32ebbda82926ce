// The tool runner: one ToolRequest carried out from its input checks to its output files.
//
// The arm is chosen by the request's variant. Checks that concern the whole request come first
// and fail before anything is reserved or written; then each step reserves its output (through
// core/files' naming, never by hand), runs its engine operation (picture, PDF and file work on
// the blocking pool, media work awaited on the caller's thread) and, when it fails, deletes the
// output reserved for it. The first failure ends the run with its error unchanged; outputs
// already written for earlier files stay on disk and are not reported. Nothing is retried.
//
// A blocking call that runs on the caller's thread and one blocking-pool step at a time; any
// number of runs may go on at once. The context's progress callback is called from the caller's
// thread, pool threads and ffmpeg's reader.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"
#include "core/records/tool_request.hpp"

namespace tovik {

// What a run that succeeded gives: the files or folders written, in order, under the names they
// were published under (a reserved name another copy of the program published under first gives
// way to the next free one), and the checksum tool's text (absent for every other tool).
struct ToolOutcome {
  std::vector<std::filesystem::path> outputs;
  std::optional<std::string> text;

  friend bool operator==(const ToolOutcome&, const ToolOutcome&) = default;
};

Result<ToolOutcome> execute_tool(ToolRequest request, const TaskContext& context);

}  // namespace tovik
