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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"
#include "core/records/tool_request.hpp"

namespace tovik {

// What a run that succeeded gives: the files or folders written, in order, and the checksum
// tool's text (absent for every other tool).
struct ToolOutcome {
  std::vector<std::filesystem::path> outputs;
  std::optional<std::string> text;

  friend bool operator==(const ToolOutcome&, const ToolOutcome&) = default;
};

Result<ToolOutcome> execute_tool(ToolRequest request, const TaskContext& context);

// Nothing when every path is of `family`; "Add {label} first." for an empty list; otherwise "{}
// isn't {label}." for the first path (by display name) whose format is unknown or of another
// family.
Result<void> check_input_family(std::span<const std::filesystem::path> paths, Family family,
                                std::string_view label);

// The extension of an output of the source's kind: its format's id, "mp4" for an unknown one.
std::string_view media_extension(const std::filesystem::path& path);

// `result` unchanged; when it is a failure the file at `output` is deleted first (a failure to
// delete is ignored). A failure to publish because a file appeared at `output` meanwhile (the Io
// error EEXIST) deletes nothing: that file is someone else's. A result published under the next
// free name (published_path) is deleted there, and the file at `output` stays.
template <class T>
Result<T> remove_output_on_error(Result<T> result, const std::filesystem::path& output);

// Deletes the file at `output` after `error`, as remove_output_on_error does.
void remove_output_after(const CoreError& error, const std::filesystem::path& output);

template <class T>
Result<T> remove_output_on_error(Result<T> result, const std::filesystem::path& output) {
  if (!result) remove_output_after(result.error(), output);
  return result;
}

}  // namespace tovik
