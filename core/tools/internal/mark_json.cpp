/*
 * Reads a mark through the kMark schema and returns either the mark or an error, which carries the
 * schema's own refusal or reports a failed allocation.
 */
#include "core/tools/internal/mark_json.hpp"

#include <new>

#include "core/tools/internal/option_schemas.hpp"

namespace tovik {

Result<Mark> deserialize_mark(const nlohmann::json& value) {
  try {
    Mark mark;
    if (schema::Status s = tools_internal::kMark.read(value, mark); !s)
      return fail(std::move(s).error());
    return mark;
  } catch (const std::bad_alloc&) {
    return fail(error_from_message("Not enough memory to read the mark."));
  }
}

}  // namespace tovik
