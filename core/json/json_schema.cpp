/*
 * Holds the non-template half of the reader and writer: the message builders, the plain kinds, and
 * the parts that choices, pairs and union tags share. A reader asks for the stored type, copies
 * the value out on a match, and otherwise returns a one-line refusal that describes what it found.
 * Writers return false instead of a message. After a failed read or write the output may be partly
 * filled, so callers must not use it.
 */
#include "core/json/json_schema.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/decimal_text.hpp"
#include "core/base/quoted_text.hpp"
#include "core/base/utf8.hpp"

namespace tovik::schema {

namespace {

// The five message builders below all end here, which gives every refusal the same kind of error.
Status refuse(std::string message) {
  return fail(CoreError::message(std::move(message)));
}

// The value of a JSON number as a double, if it is a number JSON can carry.
std::optional<double> number_value(const Json& value) {
  // Switches on the exact stored type because nlohmann keeps unsigned, signed and floating numbers
  // apart. Integers above 2^53 may be rounded: 18446744073709551615 becomes 18446744073709551616.
  switch (value.type()) {
    case Json::value_t::number_unsigned:
      return static_cast<double>(*value.get_ptr<const Json::number_unsigned_t*>());
    case Json::value_t::number_integer:
      return static_cast<double>(*value.get_ptr<const Json::number_integer_t*>());
    case Json::value_t::number_float: {
      double d = *value.get_ptr<const Json::number_float_t*>();
      if (std::isfinite(d)) return d;
      // No value here makes the caller refuse the number, and describe() then shows it as null:
      // "invalid type: null, expected f64".
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// The check comes first because nlohmann's default dump throws on invalid UTF-8. On failure `out`
// is left as it was.
bool write_text(const std::string& text, OutJson& out) {
  if (!is_valid_utf8(text)) return false;
  out = text;
  return true;
}

bool write_number(double value, OutJson& out) {
  if (std::isfinite(value)) {
    out = value;
  } else {
    // JSON has no form for NaN or infinities. A null written here is refused by a plain number
    // kind on reading, while an optional one takes it as no value.
    out = nullptr;
  }
  return true;
}

std::string one_of(WordList words) {
  std::string out = "one of ";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += words[i];
    out += '`';
  }
  return out;
}

}  // namespace

std::string float_text(double value) {
  // NaN has to be tested before the sign, since NaN < 0 is false and would come out as "inf".
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  std::string text = decimal_text(value);
  // Keeps a whole float apart from an integer in messages: "3" becomes "3.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

bool reads_as_null(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    // The marker nlohmann uses for a value its parser rejected or dropped.
    case Json::value_t::discarded:
      return true;
    case Json::value_t::number_float:
      return !std::isfinite(*value.get_ptr<const Json::number_float_t*>());
    default:
      return false;
  }
}

std::string describe(const Json& value) {
  // Handled first so that a non-finite float is named null and never reaches the floating point
  // case below.
  if (reads_as_null(value)) return "null";
  switch (value.type()) {
    case Json::value_t::boolean:
      return *value.get_ptr<const Json::boolean_t*>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", *value.get_ptr<const Json::number_unsigned_t*>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", *value.get_ptr<const Json::number_integer_t*>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`",
                         float_text(*value.get_ptr<const Json::number_float_t*>()));
    case Json::value_t::string:
      return "string " + quoted_text(*value.get_ptr<const Json::string_t*>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    default:
      return "null";
  }
}

Status missing_field(std::string_view key) {
  return refuse(fmt::format("missing field `{}`", key));
}

Status unknown_variant(std::string_view text, WordList words) {
  // A constructed value can hold bytes that are not UTF-8; they are replaced so that the message
  // itself stays valid text.
  std::string shown = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
  return refuse(fmt::format("unknown variant `{}`, expected {}", shown, one_of(words)));
}

Status invalid_type(const Json& value, std::string_view expected) {
  return refuse(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

Status invalid_value(std::string_view description, std::string_view expected) {
  return refuse(fmt::format("invalid value: {}, expected {}", description, expected));
}

Status invalid_length(size_t count, std::string_view expected) {
  return refuse(fmt::format("invalid length {}, expected {}", count, expected));
}

std::string elements_in_sequence(size_t count) {
  return count == 1 ? "1 element in sequence" : fmt::format("{} elements in sequence", count);
}

std::string struct_length_text(bool is_variant, std::string_view name, size_t field_count) {
  return fmt::format("struct {}{} with {} element{}", is_variant ? "variant " : "", name,
                     field_count, field_count == 1 ? "" : "s");
}

Status PathKind::read(const Json& value, Value& out) const {
  // get_ptr gives null when the stored type differs and does not throw, so one call serves as both
  // type test and access. The other readers here use the same pattern.
  const auto* text = value.get_ptr<const Json::string_t*>();
  if (text == nullptr) return invalid_type(value, "path string");
  out = std::filesystem::path(*text);
  return {};
}

bool PathKind::write(const Value& value, OutJson& out) const {
  // native() is the stored path text, without normalising. It must be a std::string for this call,
  // so the code builds only where native paths are narrow.
  return write_text(value.native(), out);
}

Status TextKind::read(const Json& value, Value& out) const {
  const auto* text = value.get_ptr<const Json::string_t*>();
  if (text == nullptr) return invalid_type(value, "a string");
  out = *text;
  return {};
}

bool TextKind::write(const Value& value, OutJson& out) const {
  return write_text(value, out);
}

// Accepts JSON true and false only; 0, 1 and "true" are refused as the wrong type.
Status FlagKind::read(const Json& value, Value& out) const {
  const auto* flag = value.get_ptr<const Json::boolean_t*>();
  if (flag == nullptr) return invalid_type(value, "a boolean");
  out = *flag;
  return {};
}

bool FlagKind::write(const Value& value, OutJson& out) const {
  out = value;
  return true;
}

Status F64Kind::read(const Json& value, Value& out) const {
  std::optional<double> number = number_value(value);
  if (!number) return invalid_type(value, "f64");
  out = *number;
  return {};
}

bool F64Kind::write(const Value& value, OutJson& out) const {
  return write_number(value, out);
}

Status F32Kind::read(const Json& value, Value& out) const {
  std::optional<double> number = number_value(value);
  if (!number) return invalid_type(value, "f32");
  // Must precede the cast, because converting a double outside float's range is undefined. The
  // limit is about 3.4e38, so 1e39 is refused, and so is -1e39 through fabs.
  if (std::fabs(*number) > static_cast<double>(std::numeric_limits<float>::max())) {
    return invalid_value(describe(value), "f32");
  }
  out = static_cast<float>(*number);
  return {};
}

bool F32Kind::write(const Value& value, OutJson& out) const {
  // Widening is exact, so the same float is read back, but the written digits are those of the
  // double: 0.1f appears as 0.10000000149011612.
  return write_number(static_cast<double>(value), out);
}

Status TagsKind::read(const Json& value, Value& out) const {
  const auto* object = value.get_ptr<const Json::object_t*>();
  if (object == nullptr) return invalid_type(value, "a map");
  // Cleared only once the value is known to be an object. If a later entry is not a string, the
  // entries before it stay in `out`.
  out.clear();
  for (const auto& [key, text] : *object) {
    const auto* string = text.get_ptr<const Json::string_t*>();
    if (string == nullptr) return invalid_type(text, "a string");
    // The parsed object is walked in ascending key order, so each key belongs at the end and the
    // hint spares a search.
    out.emplace_hint(out.end(), key, *string);
  }
  return {};
}

bool TagsKind::write(const Value& value, OutJson& out) const {
  out = OutJson::object();
  for (const auto& [key, text] : value) {
    // One bad key or value fails the whole map, with the entries before it already in `out`.
    if (!is_valid_utf8(key) || !is_valid_utf8(text)) return false;
    out[key] = text;
  }
  return true;
}

Status read_choice(const Json& value, WordList words, size_t& index) {
  // Sets `index` only on a match. Both accepted forms, the bare word and the single-key object, go
  // through it and so refuse an unknown word with the same message.
  auto match = [&](std::string_view text) -> Status {
    auto found = std::find(words.begin(), words.end(), text);
    if (found == words.end()) return unknown_variant(text, words);
    index = static_cast<size_t>(found - words.begin());
    return {};
  };
  if (const auto* text = value.get_ptr<const Json::string_t*>()) return match(*text);
  if (const auto* object = value.get_ptr<const Json::object_t*>()) {
    // Guarantees that begin() on the next line points to an entry, and that no second key is
    // silently ignored.
    if (object->size() != 1) return invalid_value("map", "map with a single key");
    const auto& [word, content] = *object->begin();
    // The word is judged before its content, so an unknown word holding a wrong value is reported
    // as an unknown variant.
    if (Status s = match(word); !s) return s;
    // Null and {} both count as no content. An empty array does not: it gives "invalid type:
    // sequence, expected unit".
    if (reads_as_null(content) || (content.is_object() && content.empty())) return {};
    return invalid_type(content, "unit");
  }
  return invalid_type(value, "string or map");
}

Status read_pair(const Json& value, std::string_view expected, double& first, double& second) {
  const auto* items = value.get_ptr<const Json::array_t*>();
  if (items == nullptr) return invalid_type(value, expected);
  double* slots[] = {&first, &second};
  for (size_t i = 0; i < 2; ++i) {
    // The length is checked inside the loop so that elements are judged in order: ["a"] is refused
    // for its text, while [1] sets `first` and then gives "invalid length 1".
    if (i >= items->size()) return invalid_length(i, expected);
    if (Status s = kF64.read((*items)[i], *slots[i]); !s) return s;
  }
  // Surplus is refused only after both numbers were read, so [1,2,3] has already set them when it
  // gives "invalid length 3, expected 2 elements in sequence".
  if (items->size() > 2) return invalid_length(items->size(), elements_in_sequence(2));
  return {};
}

// The result of write_number is ignored because it is true for every double. A NaN is written as
// null, which read_pair would refuse.
bool write_pair(double first, double second, OutJson& out) {
  OutJson a;
  OutJson b;
  write_number(first, a);
  write_number(second, b);
  out = OutJson::array({std::move(a), std::move(b)});
  return true;
}

// A string is always taken as a word, even one made of digits; numbers are considered only when
// `index_tags` allows them.
Status read_tag(const Json& tag, WordList ids, bool index_tags, size_t& index) {
  if (const auto* text = tag.get_ptr<const Json::string_t*>()) {
    auto found = std::find(ids.begin(), ids.end(), std::string_view(*text));
    if (found == ids.end()) return unknown_variant(*text, ids);
    index = static_cast<size_t>(found - ids.begin());
    return {};
  }
  if (index_tags) {
    std::optional<uint64_t> number;
    // nlohmann parses a whole number without a minus sign as unsigned, but a constructed value may
    // hold it as signed, so both are accepted. A negative one leaves `number` empty and ends in
    // the type refusal at the bottom.
    if (tag.type() == Json::value_t::number_unsigned) {
      number = *tag.get_ptr<const Json::number_unsigned_t*>();
    } else if (tag.type() == Json::value_t::number_integer &&
               *tag.get_ptr<const Json::number_integer_t*>() >= 0) {
      number = static_cast<uint64_t>(*tag.get_ptr<const Json::number_integer_t*>());
    }
    if (number) {
      // Compared as 64-bit before the cast to size_t. With three ids, 3 gives "invalid value:
      // integer `3`, expected variant index 0 <= i < 3".
      if (*number >= ids.size()) {
        return invalid_value(describe(tag), fmt::format("variant index 0 <= i < {}", ids.size()));
      }
      index = static_cast<size_t>(*number);
      return {};
    }
  }
  // Also reached by a float such as 1.0, even when indexes are allowed, and by any number when
  // they are not.
  return invalid_type(tag, "variant identifier");
}

}  // namespace tovik::schema
