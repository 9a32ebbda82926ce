// Job tasks: turning a started conversion or tool run into work.
//
// Each job gets one item task per item. An item task waits, as a continuation that holds no
// thread, for a permit of the semaphore that was current when its job started or for its job's
// cancellation, whichever comes first; cancelled before it works, it ends cancelled and its work
// never starts. Otherwise it marks the item running, gives the work a TaskContext (a copy of the
// output settings taken now, the job's token, progress reported to the item), runs it on the
// runner, records how the item ended and only then gives the permit back, so the next waiting
// item starts after this end has been sent. Errors of the work become the item's failed or
// cancelled end; a fault (an exception) ends only that item, with "The job stopped unexpectedly:
// " and its description. Safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "app/jobs/jobs.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"
#include "core/records/tool_request.hpp"

namespace tovik {

// The job list's name of a tool job ("Pictures to PDF", "Crop video", ...).
std::string_view tool_title(const ToolRequest& request);

// Registers a job for one tool request with its one item and starts the item task; gives the
// job id.
uint64_t start_tool_job(const std::shared_ptr<Jobs>& jobs, ToolRequest request);

// Registers a conversion job with one item per file, in order, and starts their tasks; gives the
// job id. The caller has refused an empty list.
uint64_t start_convert_job(const std::shared_ptr<Jobs>& jobs,
                           std::vector<std::filesystem::path> files, Format target);

// The work of a tool item: the tool run, and a checksum result's text put on the clipboard (a
// clipboard failure is ignored).
Result<ToolOutcome> run_tool_request(const JobsEnvironment& environment, const ToolRequest& request,
                                     const TaskContext& context);

// Records how an item ended: done with its outputs and text and progress 1; cancelled; or failed
// with the error's sentence and needsFfmpeg when ffmpeg was missing. Always a forced event. The
// outputs and text move into the item.
void finish_item(Jobs& jobs, uint64_t id, size_t index, Result<ToolOutcome> result);

// The progress callable of one item: stores the fraction as given, with an unforced event.
ProgressFn report_item_progress(std::shared_ptr<Jobs> jobs, uint64_t id, size_t index);

// A context for one-off work outside jobs: the current output settings, a token nothing
// cancels, no progress.
TaskContext standalone_context(const CurrentSettings& settings);

}  // namespace tovik
