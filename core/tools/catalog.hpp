// The JSON rows of the format table, the tool registry and the action table, as the interface
// receives them: keys in the order the interface documents, rows in table order.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "core/formats/format_table.hpp"
#include "core/tools/tool_registry.hpp"

namespace tovik {

nlohmann::ordered_json format_info_json(const FormatInfo& info);
nlohmann::ordered_json tool_info_json(const ToolInfo& tool);
nlohmann::ordered_json action_info_json(const ActionInfo& action);

// {"formats": [...32], "tools": [...26], "actions": [...6]}.
nlohmann::ordered_json catalog_json();

}  // namespace tovik
