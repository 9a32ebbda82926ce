/*
 * Rebuilds a job list from a stream of JSON payloads. The first whole list starts it, and later
 * changes build a new array that replaces the held one. `replayed_lists` runs a fresh replica over
 * the payloads and copies its state after each.
 */
#include "app/jobs/testing/job_list_replica.hpp"

#include <set>

namespace tovik::testing {
namespace {

using Json = nlohmann::json;

bool is_changes(const Json& value) {
  return value.is_object() && value.size() == 3 && value.contains("removed") &&
         value["removed"].is_array() && value.contains("added") && value["added"].is_array() &&
         value.contains("updated") && value["updated"].is_array();
}

}  // namespace

bool JobListReplica::apply(std::string_view payload) {
  Json value = Json::parse(payload, nullptr, false);
  if (value.is_array()) {
    list_ = std::move(value);
    return true;
  }
  if (!is_changes(value)) return false;
  if (!list_) return true;
  std::set<uint64_t> gone;
  for (const Json& id : value["removed"])
    gone.insert(id.get<uint64_t>());
  // An added job also displaces a held one with its id. Added jobs come first: held 1, 2, 3 with 2
  // removed and 4 added gives 4, 1, 3.
  for (const Json& job : value["added"])
    gone.insert(job["id"].get<uint64_t>());
  Json next = value["added"];
  for (Json& job : *list_) {
    const auto id = job["id"].get<uint64_t>();
    if (gone.contains(id)) continue;
    for (const Json& update : value["updated"]) {
      if (update["id"] != id) continue;
      job["finished"] = update["finished"];
      for (const Json& pair : update["items"]) {
        const auto index = pair[0].get<size_t>();
        // An index past the end is skipped, as indexing there would not find an item.
        if (index < job["items"].size()) job["items"][index] = pair[1];
      }
    }
    next.push_back(std::move(job));
  }
  list_ = std::move(next);
  return true;
}

std::vector<nlohmann::json> replayed_lists(const std::vector<std::string>& payloads) {
  JobListReplica replica;
  std::vector<nlohmann::json> lists;
  for (const auto& payload : payloads) {
    // The result is not needed: an unreadable payload just repeats the list held before it.
    replica.apply(payload);
    if (replica.list()) lists.push_back(*replica.list());
  }
  return lists;
}

}  // namespace tovik::testing
