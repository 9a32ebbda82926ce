/*
 * Builds the job list's JSON text by appending to strings, and answers small questions about item
 * status. Writing has two levels: `write_item_json` makes one item's object, and `append_job_json`
 * wraps finished item texts in their job's object without reading the items again.
 * `serialize_jobs` runs both over a whole list, while a caller that keeps the item texts can call
 * them separately. Text that is not UTF-8 makes the writing fail instead of being replaced.
 */
#include "app/jobs/job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "core/base/decimal_text.hpp"
#include "core/base/quoted_text.hpp"

namespace tovik {
namespace {

// The list is written directly rather than built as a JSON value first: a conversion of
// thousands of files sends its whole list after every item's start and end.

CoreError not_text() {
  return CoreError::message("path contains invalid UTF-8 characters");
}

// A JSON string of the text; fails, having appended part of it, when the text is not UTF-8.
bool append_text(std::string& out, std::string_view text) {
  return append_quoted(out, text, QuoteRules::json);
}

bool append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (!text) {
    out += "null";
    return true;
  }
  return append_text(out, *text);
}

void append_number(std::string& out, uint64_t value) {
  out += std::to_string(value);
}

// A number JSON cannot carry (NaN, an infinity) is written as null. A queued item's 0 and a done
// item's 1, most of what a large job writes, skip the general conversion.
void append_number(std::string& out, double value) {
  // Negative zero compares equal to 0.0, so the sign is tested too and -0.0 takes the general
  // conversion.
  if (value == 0.0 && !std::signbit(value)) {
    out += '0';
  } else if (value == 1.0) {
    out += '1';
  } else {
    out += std::isfinite(value) ? decimal_text(value) : "null";
  }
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
  // Reached only by a value outside the enumerators, since the switch returns for each of them.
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

// A job without items has no open item, so this gives false for it.
bool has_open_item(const Job& job) {
  return std::any_of(job.items.begin(), job.items.end(),
                     [](const JobItem& item) { return is_open(item.status); });
}

Result<void> write_item_json(const JobItem& item, std::string& out) {
  // An estimate to avoid regrowing the string: 128 for keys and short values, plus the variable
  // texts. Each output adds 3 for its two quotes and a comma, so a 10-byte path counts 13. Escaped
  // characters can exceed the estimate, and the string then simply grows.
  size_t size = 128 + item.name.size();
  if (item.source) size += item.source->native().size();
  for (const auto& output : item.outputs)
    size += output.native().size() + 3;
  if (item.error) size += item.error->size();
  if (item.text) size += item.text->size();
  out.clear();
  out.reserve(size);
  out += "{\"name\":";
  // Once `written` is false, the && in later steps skips further text appends. The fixed parts are
  // still added, leaving malformed text that the check at the end throws away.
  bool written = append_text(out, item.name);
  out += ",\"source\":";
  if (item.source) {
    written = written && append_text(out, item.source->native());
  } else {
    out += "null";
  }
  out += ",\"progress\":";
  append_number(out, item.progress);
  out += ",\"status\":\"";
  out += job_status_word(item.status);
  out += "\",\"outputs\":[";
  for (size_t i = 0; i < item.outputs.size(); ++i) {
    if (i > 0) out += ',';
    written = written && append_text(out, item.outputs[i].native());
  }
  out += "],\"error\":";
  written = written && append_optional_text(out, item.error);
  out += item.needs_ffmpeg ? ",\"needsFfmpeg\":true,\"text\":" : ",\"needsFfmpeg\":false,\"text\":";
  written = written && append_optional_text(out, item.text);
  out += '}';
  if (!written) {
    out.clear();
    return fail(not_text());
  }
  return {};
}

// `item_texts` must hold one complete object per item, in item order, because the texts are joined
// as they are and not compared with `job.items`. On failure `out` keeps what was already appended,
// so the caller must discard it or cut it back.
Result<void> append_job_json(std::string& out, const Job& job,
                             std::span<const std::string> item_texts) {
  out += "{\"id\":";
  append_number(out, job.id);
  out += ",\"title\":";
  if (!append_text(out, job.title)) return fail(not_text());
  out += ",\"kind\":";
  if (!append_text(out, job.kind)) return fail(not_text());
  out += ",\"items\":[";
  for (size_t i = 0; i < item_texts.size(); ++i) {
    if (i > 0) out += ',';
    out += item_texts[i];
  }
  out += "],\"started\":";
  append_number(out, job.started);
  out += ",\"finished\":";
  if (job.finished) {
    append_number(out, *job.finished);
  } else {
    out += "null";
  }
  out += '}';
  return {};
}

// One bad text in any job fails the whole list, and the partial string is dropped with it. An
// empty list gives "[]".
Result<std::string> serialize_jobs(const std::vector<Job>& jobs) {
  std::string out = "[";
  for (size_t j = 0; j < jobs.size(); ++j) {
    std::vector<std::string> items(jobs[j].items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (auto written = write_item_json(jobs[j].items[i], items[i]); !written) {
        return fail(written.error());
      }
    }
    // The comma goes in only after this job's items were written, and before each job but the
    // first, so two jobs give [{…},{…}].
    if (j > 0) out += ',';
    if (auto appended = append_job_json(out, jobs[j], items); !appended) {
      return fail(appended.error());
    }
  }
  out += ']';
  return out;
}

}  // namespace tovik
