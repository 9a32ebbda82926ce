// A document's general entities, as its parser expands them before the renderer builds its tree.
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::picture_internal {

// How much text the entity references of a drawing's documents may add before the renderer
// builds their trees; each added byte costs the renderer many more, and a small entity used
// thousands of times (each use of one that uses others in turn) would otherwise grow to
// gigabytes.
inline constexpr uint64_t kEntityBudget = uint64_t{16} << 20;

// The document as its parser reads it, the references to its general entities replaced by what
// they stand for; nothing when it declares none. What they add is counted into `added`, with
// that of the documents counted before; past kEntityBudget nothing is expanded and `too_much`
// is set. Counted and expanded without recursion, however deep the entities use each other.
std::optional<std::string> entities_expanded(std::string_view doc, uint64_t& added, bool& too_much);

}  // namespace tovik::picture_internal
