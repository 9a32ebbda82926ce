/*
 * Turns a JSON tree into text by recursive descent. Both json_text overloads go through write,
 * which starts at depth 0; value sends objects and arrays to members and elements, which call it
 * again one level deeper, and strings to the escaper. Everything is appended to one buffer, which
 * take moves out at the end, so a writer serves a single value.
 */
#include "core/json/json_text.hpp"

#include <nlohmann/json.hpp>

#include "core/base/quoted_text.hpp"
#include "core/base/utf8.hpp"

namespace tovik {
namespace {

// Writes a value as nlohmann's dump does, but for strings, which go through the program's one
// string escaper (bytes that are not UTF-8 as U+FFFD first) so that writing never throws.
template <class Json>
class JsonWriter {
 public:
  explicit JsonWriter(JsonTextStyle style) : style_(style) {}

  void value(const Json& v, int depth) {
    // json and ordered_json share one value_t enumeration, so these labels fit both
    // instantiations.
    switch (v.type()) {
      case nlohmann::json::value_t::object:
        members(v, depth);
        break;
      case nlohmann::json::value_t::array:
        elements(v, depth);
        break;
      case nlohmann::json::value_t::string:
        string(v.template get_ref<const typename Json::string_t&>());
        break;
      default:
        // Numbers, booleans, null and binary hold no text that can fail.
        out_ += v.dump(style_.indent, ' ', style_.ascii_only);
        break;
    }
  }

  std::string take() { return std::move(out_); }

 private:
  bool pretty() const { return style_.indent >= 0; }

  // Call only when pretty() holds: a negative indent cast to size_t would ask for an enormous run
  // of spaces. Indent 2 at depth 2 gives four spaces; indent 0 still breaks the line.
  void line_start(int depth) {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth) * static_cast<size_t>(style_.indent), ' ');
  }

  void members(const Json& v, int depth) {
    // Returning here keeps an empty object as {} on one line, even in the indented style.
    if (v.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out_ += ',';
      first = false;
      if (pretty()) line_start(depth + 1);
      string(it.key());
      out_ += pretty() ? ": " : ":";
      value(it.value(), depth + 1);
    }
    if (pretty()) line_start(depth);
    out_ += '}';
  }

  void elements(const Json& v, int depth) {
    if (v.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const Json& element : v) {
      if (!first) out_ += ',';
      first = false;
      if (pretty()) line_start(depth + 1);
      value(element, depth + 1);
    }
    if (pretty()) line_start(depth);
    out_ += ']';
  }

  void string(std::string_view text) {
    const QuoteRules rules = style_.ascii_only ? QuoteRules::json_ascii : QuoteRules::json;
    const size_t start = out_.size();
    // Cutting back to start drops anything the failed attempt appended, so the repaired copy
    // doesn't follow half a string.
    if (!append_quoted(out_, text, rules)) {
      out_.resize(start);
      append_quoted(out_, lossy_utf8(text), rules);
    }
  }

  JsonTextStyle style_;
  std::string out_;
};

template <class Json>
std::string write(const Json& value, JsonTextStyle style) {
  JsonWriter<Json> writer(style);
  writer.value(value, 0);
  return writer.take();
}

}  // namespace

std::string json_text(const nlohmann::json& value, JsonTextStyle style) {
  return write(value, style);
}

std::string json_text(const nlohmann::ordered_json& value, JsonTextStyle style) {
  return write(value, style);
}

}  // namespace tovik
