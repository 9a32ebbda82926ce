#include "app/jobs/job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// Whether any of the eight bytes is a control character, a quote, a backslash or not ASCII: the
// bytes the writer must look at one by one. (A byte below one of those tests may show as one
// too; such a word goes byte by byte, which is only slower.)
bool needs_care(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v; };
  const uint64_t below_space = (word - kOnes * 0x20) & ~word;
  return ((below_space | word | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) &
          kHighs) != 0;
}

// Appends a JSON string of the text: quotes, backslashes and control characters escaped, the
// rest as it is. Fails, having appended part of it, when the text is not valid UTF-8. Paths and
// names are mostly plain ASCII, which is passed eight bytes at a time and needs no UTF-8 check.
bool append_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  bool checked = false;
  size_t plain = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!needs_care(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Everything before is ASCII, so the rest decides.
      if (!checked && !is_valid_utf8(text.substr(i))) return false;
      checked = true;
      ++i;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.substr(plain, i - plain));
    plain = ++i;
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

// A number JSON cannot carry (NaN, an infinity) is written as null. A queued item's 0 and a done
// item's 1, most of what a large job writes, skip the general conversion.
void append_number(std::string& out, double value) {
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

Result<void> write_item_json(const JobItem& item, std::string& out) {
  size_t size = 128 + item.name.size();
  if (item.source) size += item.source->native().size();
  for (const auto& output : item.outputs)
    size += output.native().size() + 3;
  if (item.error) size += item.error->size();
  if (item.text) size += item.text->size();
  out.clear();
  out.reserve(size);
  out += "{\"name\":";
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
    std::vector<std::string> items(jobs[j].items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (auto written = write_item_json(jobs[j].items[i], items[i]); !written) {
        return fail(written.error());
      }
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
