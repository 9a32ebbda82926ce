// The movie and sound arms of the tool runner.
//
// Not built yet: each refuses with a sentence until its engine work is written, so a request
// for one of them fails plainly instead of doing something half-way.
#include <fmt/format.h>

#include "core/convert/internal/arms.hpp"

namespace tovik::convert_internal {

namespace {

Result<ToolOutcome> not_ready(std::string_view tool) {
  return fail(error_from_message(fmt::format("The {} tool isn't ready yet.", tool)));
}

}  // namespace

Result<ToolOutcome> run_arm(ToolRequest::TrimVideo&&, const TaskContext&) {
  return not_ready("Trim video");
}
Result<ToolOutcome> run_arm(ToolRequest::CropVideo&&, const TaskContext&) {
  return not_ready("Crop video");
}
Result<ToolOutcome> run_arm(ToolRequest::Speed&&, const TaskContext&) {
  return not_ready("Change speed");
}
Result<ToolOutcome> run_arm(ToolRequest::Join&&, const TaskContext&) {
  return not_ready("Join");
}
Result<ToolOutcome> run_arm(ToolRequest::Frames&&, const TaskContext&) {
  return not_ready("Export frames");
}
Result<ToolOutcome> run_arm(ToolRequest::SplitVideo&&, const TaskContext&) {
  return not_ready("Split video");
}
Result<ToolOutcome> run_arm(ToolRequest::RedactVideo&&, const TaskContext&) {
  return not_ready("Redact video");
}
Result<ToolOutcome> run_arm(ToolRequest::Normalize&&, const TaskContext&) {
  return not_ready("Normalise loudness");
}
Result<ToolOutcome> run_arm(ToolRequest::Visualize&&, const TaskContext&) {
  return not_ready("Audio to video");
}
Result<ToolOutcome> run_arm(ToolRequest::TrimAudio&&, const TaskContext&) {
  return not_ready("Trim audio");
}
Result<ToolOutcome> run_arm(ToolRequest::Channels&&, const TaskContext&) {
  return not_ready("Channels");
}
Result<ToolOutcome> run_arm(ToolRequest::Bleep&&, const TaskContext&) {
  return not_ready("Bleep");
}

}  // namespace tovik::convert_internal
