// JobListReplica: the job list as a page that applies every "jobs" event holds it, for tests.
//
// A whole list replaces what it holds; a change object (removed, added, updated) is applied to
// it the way the interface applies it, and is passed over until a whole list has come. Not safe
// for concurrent use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovik::testing {

class JobListReplica {
 public:
  // Applies one payload; false for text that is neither form (nothing changes then).
  bool apply(std::string_view payload);
  // The list held, once a whole list has come.
  const std::optional<nlohmann::json>& list() const { return list_; }

 private:
  std::optional<nlohmann::json> list_;
};

// The list held after each payload in turn, from the first whole list on.
std::vector<nlohmann::json> replayed_lists(const std::vector<std::string>& payloads);

}  // namespace tovik::testing
