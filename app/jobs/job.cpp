#include "app/jobs/job.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/base/decimal_text.hpp"
#include "core/base/utf8.hpp"

namespace tovik {
namespace {

// The list is written directly rather than built as a JSON value first: a conversion of
// thousands of files sends its whole list after every item's start and end.

CoreError not_text() {
  return CoreError::message("path contains invalid UTF-8 characters");
}

// A JSON string of valid UTF-8 text: quotes, backslashes and control characters escaped, the
// rest as it is.
void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

bool append_text(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  append_string(out, text);
  return true;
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

// A number JSON cannot carry (NaN, an infinity) is written as null.
void append_number(std::string& out, double value) {
  out += std::isfinite(value) ? decimal_text(value) : "null";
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

Result<std::string> job_item_json(const JobItem& item) {
  std::string out = "{\"name\":";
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
  if (!written) return fail(not_text());
  return out;
}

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

Result<std::string> serialize_jobs(const std::vector<Job>& jobs) {
  std::string out = "[";
  for (size_t j = 0; j < jobs.size(); ++j) {
    std::vector<std::string> items;
    items.reserve(jobs[j].items.size());
    for (const JobItem& item : jobs[j].items) {
      auto text = job_item_json(item);
      if (!text) return fail(text.error());
      items.push_back(std::move(*text));
    }
    if (j > 0) out += ',';
    if (auto appended = append_job_json(out, jobs[j], items); !appended) {
      return fail(appended.error());
    }
  }
  out += ']';
  return out;
}

}  // namespace tovik
