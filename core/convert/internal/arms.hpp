// The arms of the tool runner, one overload per request variant, as execute_tool dispatches
// them. Each takes its variant over and follows the runner's rules (tool_runner.hpp).
#pragma once

#include <filesystem>
#include <string>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/records/tool_request.hpp"

namespace tovik::convert_internal {

// The context of a step that runs to its end once started: the run's settings and executor, a
// token that nothing fires and no progress. A cancel then takes effect before the next step.
TaskContext run_to_end_context(const TaskContext& context);

// Pictures (picture_tools.cpp).
Result<ToolOutcome> run_arm(ToolRequest::Tune&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Backdrop&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::CropPicture&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::RedactPicture&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Resize&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Rotate&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::ImagesToPdf&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Collage&& request, const TaskContext& context);

// Compress and metadata (file_tools.cpp).
Result<ToolOutcome> run_arm(ToolRequest::Compress&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Metadata&& request, const TaskContext& context);

// PDF and file tools (file_tools.cpp).
Result<ToolOutcome> run_arm(ToolRequest::MarkupPdf&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::MergePdf&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::PagesPdf&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::SplitPdf&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Duplicate&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Checksum&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Zip&& request, const TaskContext& context);

// Movies and sound (media_tools.cpp).
Result<ToolOutcome> run_arm(ToolRequest::TrimVideo&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::CropVideo&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Speed&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Join&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Frames&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::SplitVideo&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::RedactVideo&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Normalize&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Visualize&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::TrimAudio&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Channels&& request, const TaskContext& context);
Result<ToolOutcome> run_arm(ToolRequest::Bleep&& request, const TaskContext& context);

}  // namespace tovik::convert_internal
