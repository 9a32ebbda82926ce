// The JSON form of a tool request (core/records/tool_request.hpp).
//
// An object with "tool" and one key per field, or an array of the tool id followed by the field
// values in declared order. A defaulted field takes its member initialiser only when the key is
// absent (null is refused); an optional field takes absent or null as no value. Reading checks
// presence, JSON type and numeric width only; every check of meaning is the tool runner's. Every
// function here is pure and safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/records/tool_request.hpp"

namespace tovik {

// Reads the `request` argument of the run_tool command. A refusal is one line: the first problem
// met, with keys visited in ascending byte order. Numbers JSON cannot carry (a constructed value
// may hold NaN or an infinity) read as null, so they never reach an engine.
Result<ToolRequest> deserialize_tool_request(const nlohmann::json& request);

// The request's JSON form: "tool" and then every field in declared order, none left out (an
// optional field without a value as null). Fails with "path contains invalid UTF-8 characters"
// when a path or text is not valid UTF-8.
Result<nlohmann::ordered_json> tool_request_json(const ToolRequest& request);

// The tool id under "tool" in the request's JSON form, which becomes a job's kind. It follows from
// the request's variant alone, never from its paths, so a request whose file names are not UTF-8
// (and so has no JSON form) still has its id.
std::string_view tool_id(const ToolRequest& request);

}  // namespace tovik
