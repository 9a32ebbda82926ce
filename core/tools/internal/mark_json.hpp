// The JSON form of a mark (core/records/mark.hpp), as the markupPdf tool's requests carry it.
//
// The reader checks JSON types only: coordinates outside 0 to 1, empty texts, colours of any form
// and pages past the end of the document all pass. `deserialize_mark` is pure and safe on any
// thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/records/mark.hpp"

namespace tovik {

// One mark from its JSON value (an object tagged on "kind", or an array of the kind followed by
// the fields in declared order), or the one sentence that refuses it.
Result<Mark> deserialize_mark(const nlohmann::json& value);

}  // namespace tovik
