// The tool registry, the file-action table and which tools apply to a selection of files.
//
// Both tables are constant, and their order is behaviour: tools and actions reach the interface
// in it, and the registry order is also the order of the tool request kinds. Pure functions,
// safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/formats/format_table.hpp"

namespace tovik {

// How many files a tool works on at once.
enum class Takes : uint8_t { one, several, any };

struct ToolInfo {
  std::string_view id;
  std::string_view name;
  // What the job list names a job of this tool ("Pictures to PDF"), often shorter than `name`.
  std::string_view job_title;
  std::string_view short_label;  // "short" on the wire
  std::string_view group;
  std::string_view summary;
  std::span<const Family> families;
  Takes takes;
  bool pdf_only;
  bool uses_ffmpeg;
};

struct ActionInfo {
  std::string_view id;
  std::string_view name;
  // What the job list names the job of this action; empty for the actions that start none
  // (reveal and the two copies).
  std::string_view job_title;
  std::string_view short_label;
};

inline constexpr size_t kToolCount = 26;
inline constexpr size_t kActionCount = 6;

const std::array<ToolInfo, kToolCount>& tool_registry();
const std::array<ActionInfo, kActionCount>& action_table();

// The registry row with this id, or null.
const ToolInfo* find_tool(std::string_view id);
// The action table's row with this id, or null.
const ActionInfo* find_action(std::string_view id);

std::string_view takes_name(Takes takes);

// Whether the tool applies to a selection, given one format per selected file.
bool tool_matches(const ToolInfo& tool, std::span<const Format> selection);

// The registry rows that apply to a selection of paths, in registry order. A selection holding a
// file without a format, and the empty selection, give none.
std::vector<const ToolInfo*> applicable_tools(std::span<const std::filesystem::path> paths);

}  // namespace tovik
