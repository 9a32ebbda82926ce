// Job, JobItem and JobStatus: the job list as the interface sees it, and its JSON form.
//
// The job list travels as a compact JSON array of jobs, newest first, with the keys of each
// object in a fixed order: a job's "id", "title", "kind", "items", "started", "finished" (null
// while absent); an item's "name", "source" (null when absent), "progress", "status",
// "outputs", "error" (or null), "needsFfmpeg", "text" (or null). Times are milliseconds since the
// Unix epoch. Plain data; pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

// queued and running are the open statuses; done, failed and cancelled the finished ones.
enum class JobStatus : uint8_t { queued, running, done, failed, cancelled };

std::string_view job_status_word(JobStatus status);
bool is_open(JobStatus status);

struct JobItem {
  // The file's display name, or "{n} files" for a tool run over no file or several.
  std::string name;
  std::optional<std::filesystem::path> source;
  // Stored as reported; 1.0 once done.
  double progress = 0;
  JobStatus status = JobStatus::queued;
  // Files or folders written, in the order the work gave them; empty until done.
  std::vector<std::filesystem::path> outputs;
  // The sentence shown for a failed item.
  std::optional<std::string> error;
  bool needs_ffmpeg = false;
  // The result text of the item (only the checksum tool gives one).
  std::optional<std::string> text;

  friend bool operator==(const JobItem&, const JobItem&) = default;
};

struct Job {
  uint64_t id = 0;
  std::string title;
  // "convert", or the tool id of a tool job.
  std::string kind;
  // One per file of a conversion, one for a tool run; their order never changes.
  std::vector<JobItem> items;
  uint64_t started = 0;
  // Set once, when for the first time no item is open.
  std::optional<uint64_t> finished;

  friend bool operator==(const Job&, const Job&) = default;
};

// A queued item: progress 0, no outputs, no error, no text.
JobItem queued_item(std::string name, std::optional<std::filesystem::path> source);

bool has_open_item(const Job& job);

// The job list's JSON text; fails when a path or text is not valid UTF-8.
Result<std::string> serialize_jobs(const std::vector<Job>& jobs);

// The pieces of that text, for a registry that keeps each item's text and rewrites only the
// items that change: one item's object, written over `text` (whose storage it reuses; left empty
// on failure), and one job's object around its items' texts.
Result<void> write_item_json(const JobItem& item, std::string& text);
Result<void> append_job_json(std::string& out, const Job& job,
                             std::span<const std::string> item_texts);

}  // namespace tovik
