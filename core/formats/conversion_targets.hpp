// Which formats a file, or every file of a selection, can be converted to.
//
// The lists are constant and their order is the order in which targets are offered. Pure
// functions, safe on any thread.
#pragma once

#include <span>
#include <vector>

#include "core/formats/format_table.hpp"

namespace tovik {

// The targets of one source format, in offering order; never the source itself.
std::vector<Format> conversion_targets(Format source);

// The formats every one of `selection` can become, in the order of the first one's targets.
// An empty selection gives none.
std::vector<Format> common_targets(std::span<const Format> selection);

}  // namespace tovik
