// The schema-driven JSON reader and writer: tool requests, marks, settings and commands read their
// JSON through it, so they refuse a value with the same exact messages.
//
// Every variant, record and union is declared once, as a `Schema<T>` table of fields (key, member,
// kind, required or not); the generic readers here walk a parsed JSON value by those tables, so
// the rules of the JSON form live in one place:
//   - a record is an object of its fields or an array of their values in declared order;
//   - object keys are visited in ascending byte order (the parsed object keeps them so), a key
//     that is no field is skipped unread, and the first value that fails ends the reading;
//   - after the walk the first absent required field, in declared order, is missing; an absent
//     field that is not required keeps the member initialiser of its struct (its default);
//   - a union is tagged by one key (or its array's first element) naming the alternative.
// A kind reads one JSON value into one C++ value and writes it back. Only defaulted fields'
// kinds refuse null; `OptionalKind` takes null as no value. Every message is built here, so
// nlohmann's own texts never reach a user; the library is used for parsing and holding values
// only (get_ptr, never get<T>()).
//
// Stateless: all functions are pure and safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"

namespace tovik::schema {

using Json = nlohmann::json;
using OutJson = nlohmann::ordered_json;
// Success, or a Message error holding the one line that refuses the value.
using Status = Result<void>;
using WordList = std::span<const std::string_view>;

// ---- Messages -----------------------------------------------------------------------------

// How messages name a JSON value: "null", "boolean `true`", "integer `7`", "floating point
// `3.0`", "string \"zip\"", "sequence", "map".
std::string describe(const Json& value);
// The shortest decimal that reads back as the same double, never with an exponent, and with a
// decimal point always ("3.0", "0.0001", "18446744073709552000.0").
std::string float_text(double value);

Status missing_field(std::string_view key);
Status unknown_variant(std::string_view text, WordList words);
Status invalid_type(const Json& value, std::string_view expected);
Status invalid_value(std::string_view description, std::string_view expected);
Status invalid_length(size_t count, std::string_view expected);
// "1 element in sequence", "{n} elements in sequence".
std::string elements_in_sequence(size_t count);

// Null, and the numbers JSON cannot carry (NaN, infinities), which only a constructed value can
// hold: they read as null everywhere.
bool reads_as_null(const Json& value);

// ---- Plain kinds --------------------------------------------------------------------------
// Each kind: `Value`, `read(json, value&)`, and `write(value, json&)`, which fails only for a
// text or path that is not valid UTF-8.

struct PathKind {
  using Value = std::filesystem::path;
  Status read(const Json& value, Value& out) const;
  bool write(const Value& value, OutJson& out) const;
};

struct TextKind {
  using Value = std::string;
  Status read(const Json& value, Value& out) const;
  bool write(const Value& value, OutJson& out) const;
};

struct FlagKind {
  using Value = bool;
  Status read(const Json& value, Value& out) const;
  bool write(const Value& value, OutJson& out) const;
};

// Any JSON number; integers are converted to the nearest double.
struct F64Kind {
  using Value = double;
  Status read(const Json& value, Value& out) const;
  bool write(const Value& value, OutJson& out) const;
};

// Any JSON number narrowed to the nearest float; one beyond the float range, which would become
// an infinity, is refused as an invalid value.
struct F32Kind {
  using Value = float;
  Status read(const Json& value, Value& out) const;
  bool write(const Value& value, OutJson& out) const;
};

// A JSON integer within the range of T; a number with a fraction or an exponent is no integer.
template <class T>
struct IntKind {
  using Value = T;
  std::string_view word;  // "u32", "usize", "i32"

  Status read(const Json& value, Value& out) const {
    switch (value.type()) {
      case Json::value_t::number_unsigned:
        return store(*value.get_ptr<const Json::number_unsigned_t*>(), value, out);
      case Json::value_t::number_integer:
        return store(*value.get_ptr<const Json::number_integer_t*>(), value, out);
      default:
        return invalid_type(value, word);
    }
  }
  bool write(const Value& value, OutJson& out) const {
    out = value;
    return true;
  }

 private:
  template <class N>
  Status store(N number, const Json& value, Value& out) const {
    if (!std::in_range<T>(number)) return invalid_value(describe(value), word);
    out = static_cast<T>(number);
    return {};
  }
};

// An object whose values are all strings, kept in ascending byte order of its keys.
struct TagsKind {
  using Value = std::map<std::string, std::string>;
  Status read(const Json& value, Value& out) const;
  bool write(const Value& value, OutJson& out) const;
};

inline constexpr PathKind kPath{};
inline constexpr TextKind kText{};
inline constexpr FlagKind kFlag{};
inline constexpr F64Kind kF64{};
inline constexpr F32Kind kF32{};
inline constexpr IntKind<uint32_t> kU32{"u32"};
inline constexpr IntKind<uint64_t> kUsize{"usize"};
inline constexpr IntKind<int32_t> kI32{"i32"};
inline constexpr TagsKind kTags{};

// ---- Composite kinds ----------------------------------------------------------------------

// Null (or a number JSON cannot carry) is no value; anything else is read by the inner kind.
template <class K>
struct OptionalKind {
  using Value = std::optional<typename K::Value>;
  K inner;

  Status read(const Json& value, Value& out) const {
    if (reads_as_null(value)) {
      out.reset();
      return {};
    }
    typename K::Value read_value{};
    if (Status s = inner.read(value, read_value); !s) return s;
    out = std::move(read_value);
    return {};
  }
  bool write(const Value& value, OutJson& out) const {
    if (!value) {
      out = nullptr;
      return true;
    }
    return inner.write(*value, out);
  }
};

template <class K>
constexpr OptionalKind<K> optional_of(K inner) {
  return {inner};
}

// An array, each element read by the element kind; any length, none included.
template <class K>
struct ListKind {
  using Value = std::vector<typename K::Value>;
  K element;

  Status read(const Json& value, Value& out) const {
    const auto* items = value.get_ptr<const Json::array_t*>();
    if (items == nullptr) return invalid_type(value, "a sequence");
    out.clear();
    out.reserve(items->size());
    for (const Json& item : *items) {
      if (Status s = element.read(item, out.emplace_back()); !s) return s;
    }
    return {};
  }
  bool write(const Value& value, OutJson& out) const {
    out = OutJson::array();
    for (const auto& item : value) {
      OutJson written;
      if (!element.write(item, written)) return false;
      out.push_back(std::move(written));
    }
    return true;
  }
};

template <class K>
constexpr ListKind<K> list_of(K element) {
  return {element};
}

// One word of a list, or an object whose only key is a word and whose value is null or {}.
// Gives the word's index.
Status read_choice(const Json& value, WordList words, size_t& index);

// An enumeration whose values are the indexes of its words.
template <class E>
struct ChoiceKind {
  using Value = E;
  WordList (*words)();

  Status read(const Json& value, Value& out) const {
    size_t index = 0;
    if (Status s = read_choice(value, words(), index); !s) return s;
    out = static_cast<E>(index);
    return {};
  }
  bool write(const Value& value, OutJson& out) const {
    WordList list = words();
    auto index = static_cast<size_t>(value);
    if (index >= list.size()) return false;
    out = list[index];
    return true;
  }
};

// Two numbers in an array, named `expected` in errors ("a tuple of size 2").
Status read_pair(const Json& value, std::string_view expected, double& first, double& second);
bool write_pair(double first, double second, OutJson& out);

template <class P>
struct PairKind {
  using Value = P;
  std::string_view expected;
  double P::*first;
  double P::*second;

  Status read(const Json& value, Value& out) const {
    return read_pair(value, expected, out.*first, out.*second);
  }
  bool write(const Value& value, OutJson& out) const {
    return write_pair(value.*first, value.*second, out);
  }
};

// ---- Schemas ------------------------------------------------------------------------------

// Specialised for every record, variant and union. A record or variant derives from
// RecordSchema or VariantSchema (which name it "struct ..." or "struct variant ..." in errors)
// and gives
//   static constexpr std::string_view name;     // "Region", "ToolRequest::Zip"
//   static auto fields();                       // a tuple of Field
// and a union (a struct whose `value` is a std::variant of schema'd alternatives) gives
//   static constexpr std::string_view name;     // "ToolRequest"
//   static constexpr std::string_view tag;      // "tool"
//   static constexpr bool index_tags;           // a whole number may name the alternative
//   static WordList ids();                      // one word per alternative, in order
template <class T>
struct Schema;

// Bases of the Schema specialisations; V names the declared struct in member pointers.
template <class T>
struct RecordSchema {
  using V = T;
  static constexpr bool is_variant = false;
};

template <class T>
struct VariantSchema {
  using V = T;
  static constexpr bool is_variant = true;
};

template <class S, class K>
struct Field {
  std::string_view key;
  typename K::Value S::*member;
  K kind;
  bool required;
};

template <class S, class V, class K>
constexpr Field<S, K> required_field(std::string_view key, V S::*member, K kind) {
  static_assert(std::is_same_v<V, typename K::Value>);
  return {key, member, kind, true};
}

// Absent: the member keeps its initialiser. Null is refused like any value of the wrong kind.
template <class S, class V, class K>
constexpr Field<S, K> defaulted_field(std::string_view key, V S::*member, K kind) {
  static_assert(std::is_same_v<V, typename K::Value>);
  return {key, member, kind, false};
}

// Absent or null: no value.
template <class S, class V, class K>
constexpr Field<S, OptionalKind<K>> optional_field(std::string_view key, V S::*member, K kind) {
  static_assert(std::is_same_v<V, std::optional<typename K::Value>>);
  return {key, member, optional_of(kind), false};
}

// "struct Region with 4 elements", "struct variant ToolRequest::Zip with 1 element".
std::string struct_length_text(bool is_variant, std::string_view name, size_t field_count);

namespace detail {

template <class S>
using FieldsOf = decltype(Schema<S>::fields());

template <class S>
inline constexpr size_t kFieldCount = std::tuple_size_v<FieldsOf<S>>;

template <class S, class Fields, size_t... I>
Status read_object_fields(const Json::object_t& object, S& out, const Fields& fields,
                          std::index_sequence<I...>) {
  std::array<bool, sizeof...(I)> seen{};
  for (const auto& [key, value] : object) {
    Status status;
    // At most one field has this key; unknown keys match none and are passed over unread.
    (void)((std::get<I>(fields).key == key &&
            (seen[I] = true,
             status = std::get<I>(fields).kind.read(value, out.*std::get<I>(fields).member),
             true)) ||
           ...);
    if (!status) return status;
  }
  Status status;
  (void)((std::get<I>(fields).required && !seen[I] &&
          (status = missing_field(std::get<I>(fields).key), true)) ||
         ...);
  return status;
}

template <class S, class Fields, size_t... I>
Status read_array_fields(std::span<const Json> items, S& out, const Fields& fields,
                         std::index_sequence<I...>) {
  constexpr size_t count = sizeof...(I);
  Status status;
  // Fields take the elements in declared order; past the end a required field is refused and
  // the others keep their defaults.
  (void)((I < items.size()
              ? (status = std::get<I>(fields).kind.read(items[I], out.*std::get<I>(fields).member),
                 !status.has_value())
              : (std::get<I>(fields).required &&
                 (status = invalid_length(
                      I, struct_length_text(Schema<S>::is_variant, Schema<S>::name, count)),
                  true))) ||
         ...);
  if (!status) return status;
  if (items.size() > count) return invalid_length(items.size(), elements_in_sequence(count));
  return {};
}

}  // namespace detail

// The fields of S from an object (every entry is offered; the tag of a union is no field).
template <class S>
Status read_fields(const Json::object_t& object, S& out) {
  return detail::read_object_fields(object, out, Schema<S>::fields(),
                                    std::make_index_sequence<detail::kFieldCount<S>>{});
}

// The fields of S from the values in declared order.
template <class S>
Status read_fields(std::span<const Json> items, S& out) {
  return detail::read_array_fields(items, out, Schema<S>::fields(),
                                   std::make_index_sequence<detail::kFieldCount<S>>{});
}

// Appends every field of S to an object, in declared order.
template <class S>
bool write_fields(const S& value, OutJson& object) {
  return std::apply(
      [&](const auto&... field) {
        return ([&] {
          OutJson written;
          if (!field.kind.write(value.*field.member, written)) return false;
          object[std::string(field.key)] = std::move(written);
          return true;
        }() && ...);
      },
      Schema<S>::fields());
}

// A record: an object of its fields or an array of their values, else "struct {name}".
template <class S>
struct RecordKind {
  using Value = S;

  Status read(const Json& value, Value& out) const {
    if (const auto* object = value.get_ptr<const Json::object_t*>()) {
      return read_fields(*object, out);
    }
    if (const auto* items = value.get_ptr<const Json::array_t*>()) {
      return read_fields(std::span<const Json>(*items), out);
    }
    return invalid_type(value, std::string("struct ") + std::string(Schema<S>::name));
  }
  bool write(const Value& value, OutJson& out) const {
    out = OutJson::object();
    return write_fields(value, out);
  }
};

template <class S>
constexpr RecordKind<S> record() {
  return {};
}

// The alternative a union's tag names: a word of `ids`, or, with `index_tags`, its index.
Status read_tag(const Json& tag, WordList ids, bool index_tags, size_t& index);

namespace detail {

template <class U, class ReadFields, size_t... I>
Status read_alternative(size_t index, const ReadFields& read, U& out, std::index_sequence<I...>) {
  Status status;
  (void)((index == I && (status = read(out.value.template emplace<I>()), true)) || ...);
  return status;
}

}  // namespace detail

// A union: an object holding the tag key, or an array whose first element is the tag; the tag is
// judged before any field is looked at.
template <class U>
struct UnionKind {
  using Value = U;
  using Alternatives = std::make_index_sequence<std::variant_size_v<decltype(U::value)>>;

  Status read(const Json& value, Value& out) const {
    using Sch = Schema<U>;
    size_t index = 0;
    if (const auto* object = value.get_ptr<const Json::object_t*>()) {
      auto tag = object->find(std::string(Sch::tag));
      if (tag == object->end()) return missing_field(Sch::tag);
      if (Status s = read_tag(tag->second, Sch::ids(), Sch::index_tags, index); !s) return s;
      return detail::read_alternative(
          index, [&](auto& alternative) { return read_fields(*object, alternative); }, out,
          Alternatives{});
    }
    if (const auto* items = value.get_ptr<const Json::array_t*>()) {
      if (items->empty()) return missing_field(Sch::tag);
      if (Status s = read_tag(items->front(), Sch::ids(), Sch::index_tags, index); !s) return s;
      std::span<const Json> rest = std::span<const Json>(*items).subspan(1);
      return detail::read_alternative(
          index, [&](auto& alternative) { return read_fields(rest, alternative); }, out,
          Alternatives{});
    }
    return invalid_type(value, std::string("internally tagged enum ") + std::string(Sch::name));
  }

  // An object with the tag first, then the alternative's fields.
  bool write(const Value& value, OutJson& out) const {
    using Sch = Schema<U>;
    out = OutJson::object();
    out[std::string(Sch::tag)] = Sch::ids()[value.value.index()];
    return std::visit([&](const auto& alternative) { return write_fields(alternative, out); },
                      value.value);
  }
};

}  // namespace tovik::schema
