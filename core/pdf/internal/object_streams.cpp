#include "core/pdf/internal/object_streams.hpp"

#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>
// The fuzz build's compiler cannot take qpdf's C++ headers (see draw_budget_unmeasured.cpp); it
// checks documents through the C interface alone.
#ifndef TOVIK_NO_QPDF_CPP
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#endif

#include "core/pdf/internal/bounded_inflate.hpp"
#include "core/pdf/internal/qpdf_handles.hpp"
#include "core/pdf/internal/syntax_chars.hpp"

namespace tovik::pdf_internal {

namespace {

// Object streams under other filters than Flate are inflated by qpdf to be measured, so only
// small ones: LZW, the worst of the others, grows a few thousand times at most.
constexpr size_t kLargestOtherFiltered = size_t{64} << 10;
// Cross-reference sections followed back from the newest; updated files have a few.
constexpr size_t kMostSections = 64;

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

enum class Filter { none, flate, other };

// What the check reads of a stream object's dictionary.
struct StreamFacts {
  bool cross_reference = false;  // of /Type /XRef
  // /W's entries, -1 for one that is no integer; empty when /W is no array.
  std::vector<long long> widths;
  std::optional<long long> prev;   // /Prev
  std::optional<long long> count;  // /N
  Filter filter = Filter::none;
};

// The filter named by /Filter's value, given as the names it lists ("" for an entry that is no
// name), or nothing when there is no /Filter.
Filter filter_of(const std::optional<std::vector<std::string>>& names) {
  if (!names) return Filter::none;
  if (names->size() == 1 && ((*names)[0] == "/FlateDecode" || (*names)[0] == "/Fl")) {
    return Filter::flate;
  }
  return Filter::other;
}

// The reads the check makes of a document, through either of qpdf's interfaces, so that both
// share one check.
class Objects {
 public:
  virtual std::optional<long long> trailer_integer(const char* key) = 0;
  // Object `number` `generation` when it is a stream.
  virtual std::optional<StreamFacts> stream(int number, int generation) = 0;
  // The stream's data decoded to `level` (raw at qpdf_dl_none), handed to `use`; false when qpdf
  // cannot give them.
  virtual bool with_data(int number, int generation, qpdf_stream_decode_level_e level,
                         const std::function<void(std::string_view)>& use) = 0;

 protected:
  ~Objects() = default;
};

class CObjects final : public Objects {
 public:
  explicit CObjects(qpdf_data q) : q_(q) {}

  std::optional<long long> trailer_integer(const char* key) override {
    Handle trailer(q_, qpdf_get_trailer(q_));
    return integer_key(trailer, key);
  }

  std::optional<StreamFacts> stream(int number, int generation) override {
    Handle stream(q_, qpdf_get_object_by_id(q_, number, generation));
    if (!qpdf_oh_is_stream(q_, stream)) return std::nullopt;
    Handle dict(q_, qpdf_oh_get_dict(q_, stream));
    StreamFacts facts;
    facts.cross_reference = qpdf_oh_is_dictionary_of_type(q_, dict, "/XRef", "");
    Handle w(q_, qpdf_oh_get_key(q_, dict, "/W"));
    const int entries = qpdf_oh_is_array(q_, w) ? qpdf_oh_get_array_n_items(q_, w) : 0;
    for (int i = 0; i < entries; ++i) {
      Handle item(q_, qpdf_oh_get_array_item(q_, w, i));
      facts.widths.push_back(qpdf_oh_is_integer(q_, item) ? qpdf_oh_get_int_value(q_, item) : -1);
    }
    facts.prev = integer_key(dict, "/Prev");
    facts.count = integer_key(dict, "/N");
    Handle filter(q_, qpdf_oh_get_key(q_, dict, "/Filter"));
    std::optional<std::vector<std::string>> names;
    if (!qpdf_oh_is_null(q_, filter)) {
      names.emplace();
      auto name_of = [this](qpdf_oh oh) {
        return std::string(qpdf_oh_is_name(q_, oh) ? qpdf_oh_get_name(q_, oh) : "");
      };
      if (qpdf_oh_is_array(q_, filter)) {
        for (int i = 0, n = qpdf_oh_get_array_n_items(q_, filter); i < n; ++i) {
          Handle item(q_, qpdf_oh_get_array_item(q_, filter, i));
          names->push_back(name_of(item));
        }
      } else {
        names->push_back(name_of(filter));
      }
    }
    facts.filter = filter_of(names);
    return facts;
  }

  bool with_data(int number, int generation, qpdf_stream_decode_level_e level,
                 const std::function<void(std::string_view)>& use) override {
    Handle stream(q_, qpdf_get_object_by_id(q_, number, generation));
    unsigned char* bytes = nullptr;
    size_t size = 0;
    const bool failed =
        qpdf_oh_get_stream_data(q_, stream, level, nullptr, &bytes, &size) & QPDF_ERRORS;
    // Memory qpdf allocated with malloc.
    const std::unique_ptr<unsigned char, decltype(&std::free)> owned(bytes, &std::free);
    if (failed || !bytes) return false;
    use(std::string_view(reinterpret_cast<const char*>(bytes), size));
    return true;
  }

 private:
  std::optional<long long> integer_key(qpdf_oh dict, const char* key) {
    Handle value(q_, qpdf_oh_get_key(q_, dict, key));
    if (!qpdf_oh_is_integer(q_, value)) return std::nullopt;
    return qpdf_oh_get_int_value(q_, value);
  }

  qpdf_data q_;
};

#ifndef TOVIK_NO_QPDF_CPP
std::optional<long long> integer_key(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle value = dict.getKey(key);
  if (!value.isInteger()) return std::nullopt;
  return value.getIntValue();
}

// qpdf's C++ interface reports by exceptions what its C one holds as an error; either way, what
// cannot be read is for qpdf to find fault with later, as it reads the document.
class CppObjects final : public Objects {
 public:
  explicit CppObjects(QPDF& pdf) : pdf_(pdf) {}

  std::optional<long long> trailer_integer(const char* key) override {
    try {
      return integer_key(pdf_.getTrailer(), key);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  std::optional<StreamFacts> stream(int number, int generation) override {
    try {
      QPDFObjectHandle stream = pdf_.getObjectByID(number, generation);
      if (!stream.isStream()) return std::nullopt;
      QPDFObjectHandle dict = stream.getDict();
      StreamFacts facts;
      facts.cross_reference = dict.isDictionaryOfType("/XRef");
      if (QPDFObjectHandle w = dict.getKey("/W"); w.isArray()) {
        for (QPDFObjectHandle& item : w.aitems())
          facts.widths.push_back(item.isInteger() ? item.getIntValue() : -1);
      }
      facts.prev = integer_key(dict, "/Prev");
      facts.count = integer_key(dict, "/N");
      QPDFObjectHandle filter = dict.getKey("/Filter");
      std::optional<std::vector<std::string>> names;
      if (!filter.isNull()) {
        names.emplace();
        auto name_of = [](QPDFObjectHandle oh) { return oh.isName() ? oh.getName() : ""; };
        if (filter.isArray()) {
          for (QPDFObjectHandle& item : filter.aitems())
            names->push_back(name_of(item));
        } else {
          names->push_back(name_of(filter));
        }
      }
      facts.filter = filter_of(names);
      return facts;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  bool with_data(int number, int generation, qpdf_stream_decode_level_e level,
                 const std::function<void(std::string_view)>& use) override {
    std::shared_ptr<Buffer> data;
    try {
      QPDFObjectHandle stream = pdf_.getObjectByID(number, generation);
      data = level == qpdf_dl_none ? stream.getRawStreamData() : stream.getStreamData(level);
    } catch (const std::exception&) {
      return false;
    }
    if (!data) return false;
    use(std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    return true;
  }

 private:
  QPDF& pdf_;
};

// The object streams that the rows of the cross-reference stream `number` store objects in, and
// how many objects they store there, added to `stored`.
#endif

void collect_streams(Objects& objects, int number, int generation, const StreamFacts& facts,
                     std::set<int>& streams, uint64_t& stored) {
  if (facts.widths.size() != 3) return;
  size_t widths[3];
  for (int i = 0; i < 3; ++i) {
    const long long width = facts.widths[i];
    if (width < 0 || width > 8) return;
    widths[i] = static_cast<size_t>(width);
  }
  const size_t row = widths[0] + widths[1] + widths[2];
  if (row == 0) return;
  objects.with_data(number, generation, qpdf_dl_generalized, [&](std::string_view data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // Only which stream each row names matters here, not which object a row stands for, so the
    // rows are read in order whatever /Index says.
    for (size_t at = 0; at + row <= data.size() && stored <= kMostObjectStreamObjects; at += row) {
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
  });
}

Result<void> check(Objects& objects, uint64_t file_size, const ReadAt& read_at,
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
        for (const char* key : {"/XRefStm", "/Prev"}) {
          if (auto next = objects.trailer_integer(key); next && *next >= 0) {
            sections.push_back(static_cast<uint64_t>(*next));
          }
        }
      }
      continue;
    }
    const auto id = object_header(head);
    if (!id) continue;
    const auto xref = objects.stream(id->first, id->second);
    if (!xref || !xref->cross_reference) continue;
    collect_streams(objects, id->first, id->second, *xref, streams, stored);
    if (stored > kMostObjectStreamObjects) return refuse(too_many);
    if (xref->prev && *xref->prev >= 0) sections.push_back(static_cast<uint64_t>(*xref->prev));
  }

  const std::string too_large = fmt::format("its object streams would inflate to more than {} MiB.",
                                            kMostObjectStreamBytes >> 20);
  uint64_t inflated = 0, counted_objects = 0;
  for (const int number : streams) {
    // Anything else is for qpdf to find fault with.
    const auto stream = objects.stream(number, 0);
    if (!stream) continue;
    if (stream->count.value_or(0) > 0) counted_objects += static_cast<uint64_t>(*stream->count);
    if (counted_objects > kMostObjectStreamObjects) return refuse(too_many);
    const size_t budget = static_cast<size_t>(kMostObjectStreamBytes - inflated);
    std::optional<size_t> size;
    bool too_costly = false;
    const bool read = objects.with_data(number, 0, qpdf_dl_none, [&](std::string_view raw) {
      if (stream->filter == Filter::none) {
        size = raw.size();
      } else if (stream->filter == Filter::flate) {
        size = inflated_size(raw, budget);
      } else if (raw.size() > kLargestOtherFiltered) {
        too_costly = true;
      }
    });
    if (!read) continue;
    if (too_costly) return refuse(too_large);
    if (!size && stream->filter == Filter::other) {
      objects.with_data(number, 0, qpdf_dl_all, [&](std::string_view data) { size = data.size(); });
    }
    // Damaged data are for qpdf to report when it reads them.
    if (!size) continue;
    if (*size > budget) return refuse(too_large);
    inflated += *size;
  }
  return {};
}

}  // namespace

ReadAt read_descriptor(int fd) {
  return [fd](uint64_t offset, size_t count) {
    std::string out(count, '\0');
    const ssize_t got = ::pread(fd, out.data(), count, static_cast<off_t>(offset));
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
  };
}

Result<void> check_object_streams(qpdf_data q, uint64_t file_size, const ReadAt& read_at,
                                  const std::string& name) {
  CObjects objects(q);
  return check(objects, file_size, read_at, name);
}

#ifndef TOVIK_NO_QPDF_CPP
Result<void> check_object_streams(QPDF& pdf, uint64_t file_size, const ReadAt& read_at,
                                  const std::string& name) {
  CppObjects objects(pdf);
  return check(objects, file_size, read_at, name);
}
#endif

}  // namespace tovik::pdf_internal
