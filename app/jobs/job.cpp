#include "app/jobs/job.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"

namespace tovik {
namespace {

using OutJson = nlohmann::ordered_json;

// Every text goes through here, so the final dump meets only valid UTF-8 and cannot throw.
bool put_text(OutJson& object, const char* key, std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  object[key] = std::string(text);
  return true;
}

bool put_optional_text(OutJson& object, const char* key, const std::optional<std::string>& text) {
  if (!text) {
    object[key] = nullptr;
    return true;
  }
  return put_text(object, key, *text);
}

bool put_item(OutJson& list, const JobItem& item) {
  OutJson object = OutJson::object();
  if (!put_text(object, "name", item.name)) return false;
  if (item.source) {
    if (!put_text(object, "source", item.source->native())) return false;
  } else {
    object["source"] = nullptr;
  }
  object["progress"] = item.progress;
  object["status"] = job_status_word(item.status);
  OutJson outputs = OutJson::array();
  for (const auto& output : item.outputs) {
    if (!is_valid_utf8(output.native())) return false;
    outputs.push_back(output.native());
  }
  object["outputs"] = std::move(outputs);
  if (!put_optional_text(object, "error", item.error)) return false;
  object["needsFfmpeg"] = item.needs_ffmpeg;
  if (!put_optional_text(object, "text", item.text)) return false;
  list.push_back(std::move(object));
  return true;
}

}  // namespace

std::string_view job_status_word(JobStatus status) {
  switch (status) {
    case JobStatus::queued:
      return "queued";
    case JobStatus::running:
      return "running";
    case JobStatus::done:
      return "done";
    case JobStatus::failed:
      return "failed";
    case JobStatus::cancelled:
      return "cancelled";
  }
  return "queued";
}

bool is_open(JobStatus status) {
  return status == JobStatus::queued || status == JobStatus::running;
}

JobItem queued_item(std::string name, std::optional<std::filesystem::path> source) {
  JobItem item;
  item.name = std::move(name);
  item.source = std::move(source);
  return item;
}

bool has_open_item(const Job& job) {
  return std::any_of(job.items.begin(), job.items.end(),
                     [](const JobItem& item) { return is_open(item.status); });
}

Result<std::string> serialize_jobs(const std::vector<Job>& jobs) {
  OutJson list = OutJson::array();
  for (const Job& job : jobs) {
    OutJson object = OutJson::object();
    object["id"] = job.id;
    OutJson items = OutJson::array();
    bool written = put_text(object, "title", job.title) && put_text(object, "kind", job.kind);
    for (const JobItem& item : job.items)
      written = written && put_item(items, item);
    if (!written) return fail(CoreError::message("path contains invalid UTF-8 characters"));
    object["items"] = std::move(items);
    object["started"] = job.started;
    if (job.finished) {
      object["finished"] = *job.finished;
    } else {
      object["finished"] = nullptr;
    }
    list.push_back(std::move(object));
  }
  // A NaN or infinite progress is written as null rather than failing the list.
  return list.dump();
}

}  // namespace tovik
