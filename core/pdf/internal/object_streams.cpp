#include "core/pdf/internal/object_streams.hpp"

#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/pdf/internal/bounded_inflate.hpp"
#include "core/pdf/internal/qpdf_handles.hpp"

namespace tovik::pdf_internal {

namespace {

// Object streams under other filters than Flate are inflated by qpdf to be measured, so only
// small ones: LZW, the worst of the others, grows a few thousand times at most.
constexpr size_t kLargestOtherFiltered = size_t{64} << 10;
// Cross-reference sections followed back from the newest; updated files have a few.
constexpr size_t kMostSections = 64;

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

void skip_space(std::string_view text, size_t& at) {
  while (at < text.size() && is_space(text[at]))
    ++at;
}

std::optional<uint64_t> number_at(std::string_view text, size_t& at) {
  skip_space(text, at);
  const size_t start = at;
  uint64_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 18)
    value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
  if (at == start) return std::nullopt;
  return value;
}

std::optional<uint64_t> newest_section(uint64_t file_size, const ReadAt& read_at) {
  constexpr size_t kTail = 2048;
  const uint64_t from = file_size > kTail ? file_size - kTail : 0;
  const std::string tail = read_at(from, kTail);
  const size_t keyword = tail.rfind("startxref");
  if (keyword == std::string::npos) return std::nullopt;
  size_t at = keyword + 9;
  return number_at(tail, at);
}

// The "N G obj" that starts a section which is a cross-reference stream.
std::optional<std::pair<int, int>> object_header(std::string_view text) {
  size_t at = 0;
  const auto number = number_at(text, at);
  const auto generation = number_at(text, at);
  skip_space(text, at);
  if (!number || !generation || *number > std::numeric_limits<int>::max() || *generation > 65535 ||
      text.substr(at, 3) != "obj") {
    return std::nullopt;
  }
  return std::pair{static_cast<int>(*number), static_cast<int>(*generation)};
}

std::optional<long long> integer_key(qpdf_data q, qpdf_oh dict, const char* key) {
  Handle value(q, qpdf_oh_get_key(q, dict, key));
  if (!qpdf_oh_is_integer(q, value)) return std::nullopt;
  return qpdf_oh_get_int_value(q, value);
}

// A stream's data, raw or decoded as qpdf decodes it, in memory qpdf allocated with malloc.
struct StreamData {
  std::unique_ptr<unsigned char, decltype(&std::free)> bytes{nullptr, &std::free};
  size_t size = 0;
};

StreamData stream_data(qpdf_data q, qpdf_oh stream, qpdf_stream_decode_level_e level) {
  StreamData data;
  unsigned char* bytes = nullptr;
  if (qpdf_oh_get_stream_data(q, stream, level, nullptr, &bytes, &data.size) & QPDF_ERRORS) {
    std::free(bytes);
    return {};
  }
  data.bytes.reset(bytes);
  return data;
}

// The object streams that the rows of the cross-reference stream `xref` store objects in, and
// how many objects they store there, added to `stored`.
void collect_streams(qpdf_data q, qpdf_oh xref, qpdf_oh dict, std::set<int>& streams,
                     uint64_t& stored) {
  Handle w(q, qpdf_oh_get_key(q, dict, "/W"));
  if (!qpdf_oh_is_array(q, w) || qpdf_oh_get_array_n_items(q, w) != 3) return;
  size_t widths[3];
  for (int i = 0; i < 3; ++i) {
    Handle item(q, qpdf_oh_get_array_item(q, w, i));
    const long long width = qpdf_oh_is_integer(q, item) ? qpdf_oh_get_int_value(q, item) : -1;
    if (width < 0 || width > 8) return;
    widths[i] = static_cast<size_t>(width);
  }
  const size_t row = widths[0] + widths[1] + widths[2];
  if (row == 0) return;
  const StreamData data = stream_data(q, xref, qpdf_dl_generalized);
  const unsigned char* bytes = data.bytes.get();
  // Only which stream each row names matters here, not which object a row stands for, so the
  // rows are read in order whatever /Index says.
  for (size_t at = 0; bytes && at + row <= data.size && stored <= kMostObjectStreamObjects;
       at += row) {
    auto field = [&](size_t from, size_t width) {
      uint64_t value = 0;
      for (size_t i = 0; i < width; ++i)
        value = (value << 8) | bytes[at + from + i];
      return value;
    };
    const uint64_t type = widths[0] == 0 ? 1 : field(0, widths[0]);
    const uint64_t stream = field(widths[0], widths[1]);
    if (type == 2 && stream <= static_cast<uint64_t>(std::numeric_limits<int>::max())) {
      streams.insert(static_cast<int>(stream));
      ++stored;
    }
  }
}

bool is_flate(qpdf_data q, qpdf_oh filter) {
  auto flate_name = [q](qpdf_oh name) {
    return qpdf_oh_is_name_and_equals(q, name, "/FlateDecode") ||
           qpdf_oh_is_name_and_equals(q, name, "/Fl");
  };
  if (flate_name(filter)) return true;
  if (!qpdf_oh_is_array(q, filter) || qpdf_oh_get_array_n_items(q, filter) != 1) return false;
  Handle only(q, qpdf_oh_get_array_item(q, filter, 0));
  return flate_name(only);
}

}  // namespace

Result<void> check_object_streams(qpdf_data q, uint64_t file_size, const ReadAt& read_at,
                                  const std::string& name) {
  auto refuse = [&](std::string_view why) {
    return fail(error_from_message(fmt::format("Couldn't open {}: {}", name, why)));
  };
  const auto newest = newest_section(file_size, read_at);
  if (!newest) return {};

  const std::string too_many =
      fmt::format("its object streams hold more than {} objects.", kMostObjectStreamObjects);
  std::set<int> streams;
  uint64_t stored = 0;
  std::set<uint64_t> visited;
  std::vector<uint64_t> sections = {*newest};
  for (size_t step = 0; !sections.empty() && step < kMostSections; ++step) {
    const uint64_t offset = sections.back();
    sections.pop_back();
    if (!visited.insert(offset).second) continue;
    const std::string head = read_at(offset, 64);
    size_t at = 0;
    skip_space(head, at);
    if (std::string_view(head).substr(at, 4) == "xref") {
      // A table: only the newest one's trailer, which qpdf keeps, is at hand; an older table
      // and what it leads to are left to qpdf.
      if (step == 0) {
        Handle trailer(q, qpdf_get_trailer(q));
        for (const char* key : {"/XRefStm", "/Prev"}) {
          if (auto next = integer_key(q, trailer, key); next && *next >= 0) {
            sections.push_back(static_cast<uint64_t>(*next));
          }
        }
      }
      continue;
    }
    const auto id = object_header(head);
    if (!id) continue;
    Handle xref(q, qpdf_get_object_by_id(q, id->first, id->second));
    if (!qpdf_oh_is_stream(q, xref)) continue;
    Handle dict(q, qpdf_oh_get_dict(q, xref));
    if (!qpdf_oh_is_dictionary_of_type(q, dict, "/XRef", "")) continue;
    collect_streams(q, xref, dict, streams, stored);
    if (stored > kMostObjectStreamObjects) return refuse(too_many);
    if (auto prev = integer_key(q, dict, "/Prev"); prev && *prev >= 0) {
      sections.push_back(static_cast<uint64_t>(*prev));
    }
  }

  const std::string too_large = fmt::format("its object streams would inflate to more than {} MiB.",
                                            kMostObjectStreamBytes >> 20);
  uint64_t inflated = 0, objects = 0;
  for (const int number : streams) {
    Handle stream(q, qpdf_get_object_by_id(q, number, 0));
    // Anything else is for qpdf to find fault with.
    if (!qpdf_oh_is_stream(q, stream)) continue;
    Handle dict(q, qpdf_oh_get_dict(q, stream));
    const long long count = integer_key(q, dict, "/N").value_or(0);
    if (count > 0) objects += static_cast<uint64_t>(count);
    if (objects > kMostObjectStreamObjects) return refuse(too_many);
    Handle filter(q, qpdf_oh_get_key(q, dict, "/Filter"));
    const StreamData raw = stream_data(q, stream, qpdf_dl_none);
    if (!raw.bytes) continue;
    const size_t budget = static_cast<size_t>(kMostObjectStreamBytes - inflated);
    std::optional<size_t> size;
    if (qpdf_oh_is_null(q, filter)) {
      size = raw.size;
    } else if (is_flate(q, filter)) {
      size = inflated_size(
          std::string_view(reinterpret_cast<const char*>(raw.bytes.get()), raw.size), budget);
    } else if (raw.size <= kLargestOtherFiltered) {
      size = stream_data(q, stream, qpdf_dl_all).size;
    } else {
      return refuse(too_large);
    }
    // Damaged data are for qpdf to report when it reads them.
    if (!size) continue;
    if (*size > budget) return refuse(too_large);
    inflated += *size;
  }
  return {};
}

}  // namespace tovik::pdf_internal
