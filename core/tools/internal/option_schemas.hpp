// The schemas of the values tool requests carry: the option records, the choice lists, the pair
// of numbers and the mark union with its four kinds. Keys are listed in declared order, which is
// the order of the array form, of the written form and of the missing-field check.
//
// Constant tables; safe on any thread. Private to core/tools.
#pragma once

#include <array>
#include <string_view>

#include "core/formats/format_table.hpp"
#include "core/json/json_schema.hpp"
#include "core/records/mark.hpp"
#include "core/records/request_options.hpp"

namespace tovik::tools_internal {

// ---- Choices ------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 3> kPageSizeWords = {"fit", "a4", "letter"};
// The choice kinds below get the words alone, with no enumerator beside them, so the order here
// has to follow the enumeration. Swapping two words would change what a request means without any
// compile error.
inline constexpr std::array<std::string_view, 3> kRedactStyleWords = {"blur", "pixelate", "black"};
inline constexpr std::array<std::string_view, 5> kChannelsModeWords = {"mono", "stereo", "left",
                                                                       "right", "swap"};
inline constexpr std::array<std::string_view, 3> kVisualizeStyleWords = {"wave", "bars",
                                                                         "spectrum"};

// The format ids in table order, which is the order of the Format enumeration.
schema::WordList format_words();

// A choice kind holds a function that gives its words, not the words themselves. That lets the
// constant lists here and the list that format_words fills at run time be used in the same way.
inline constexpr schema::ChoiceKind<PageSize> kPageSize{
    [] { return schema::WordList(kPageSizeWords); }};
inline constexpr schema::ChoiceKind<RedactStyle> kRedactStyle{
    [] { return schema::WordList(kRedactStyleWords); }};
inline constexpr schema::ChoiceKind<ChannelsMode> kChannelsMode{
    [] { return schema::WordList(kChannelsModeWords); }};
inline constexpr schema::ChoiceKind<VisualizeStyle> kVisualizeStyle{
    [] { return schema::WordList(kVisualizeStyleWords); }};
// The address of format_words is a constant, so this kind can be constexpr although its words are
// made on the first call.
inline constexpr schema::ChoiceKind<Format> kFormat{&format_words};

// ---- Shapes -------------------------------------------------------------------------------

inline constexpr schema::PairKind<TimeSpan> kTimeSpan{"a tuple of size 2", &TimeSpan::start,
                                                      &TimeSpan::end};
// The phrase ends up in refusals: the point [0.5] gives "invalid length 1, expected an array of
// length 2". The members follow in array order, x before y.
inline constexpr schema::PairKind<Point> kPoint{"an array of length 2", &Point::x, &Point::y};

// ---- Marks --------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 4> kMarkKinds = {"highlight", "box", "ink", "text"};

}  // namespace tovik::tools_internal

// The schemas are specialisations of core/json's `Schema`, so they stand in its namespace.
namespace tovik::schema {

// ---- Records ------------------------------------------------------------------------------

template <>
struct Schema<Region> : RecordSchema<Region> {
  static constexpr std::string_view name = "Region";
  // All four are required, so a region with a key missing is refused instead of being filled in.
  static auto fields() {
    return std::tuple{required_field("x", &V::x, kF64), required_field("y", &V::y, kF64),
                      required_field("w", &V::w, kF64), required_field("h", &V::h, kF64)};
  }
};

template <>
struct Schema<Tune> : RecordSchema<Tune> {
  static constexpr std::string_view name = "Tune";
  // Each key may be left out, so a request names just the settings it changes.
  static auto fields() {
    return std::tuple{defaulted_field("brightness", &V::brightness, kF32),
                      defaulted_field("contrast", &V::contrast, kF32),
                      defaulted_field("saturation", &V::saturation, kF32),
                      defaulted_field("warmth", &V::warmth, kF32),
                      defaulted_field("sharpen", &V::sharpen, kF32),
                      defaulted_field("grayscale", &V::grayscale, kFlag)};
  }
};

template <>
struct Schema<Backdrop> : RecordSchema<Backdrop> {
  static constexpr std::string_view name = "Backdrop";
  // The color is read as plain text, and its form is not checked here.
  static auto fields() {
    return std::tuple{
        defaulted_field("padding", &V::padding, kF32), defaulted_field("color", &V::color, kText),
        defaulted_field("radius", &V::radius, kF32), defaulted_field("shadow", &V::shadow, kFlag)};
  }
};

template <>
struct Schema<Resize> : RecordSchema<Resize> {
  static constexpr std::string_view name = "Resize";
  // The three measures are optional, not defaulted, so the record can tell a missing one from a
  // number. No rule here ties them together, so width beside percent is not refused by these
  // fields.
  static auto fields() {
    return std::tuple{
        optional_field("width", &V::width, kU32), optional_field("height", &V::height, kU32),
        optional_field("percent", &V::percent, kF32), defaulted_field("exact", &V::exact, kFlag)};
  }
};

template <>
struct Schema<Turn> : RecordSchema<Turn> {
  static constexpr std::string_view name = "Turn";
  // The keys are the spelling used in requests and are separate from the member names, so renaming
  // a member leaves requests as they are. The turns are signed, so a negative number can be read.
  static auto fields() {
    return std::tuple{defaulted_field("quarterTurns", &V::quarter_turns, kI32),
                      defaulted_field("flipHorizontal", &V::flip_horizontal, kFlag),
                      defaulted_field("flipVertical", &V::flip_vertical, kFlag)};
  }
};

template <>
struct Schema<Collage> : RecordSchema<Collage> {
  static constexpr std::string_view name = "Collage";
  // Position carries the meaning in the array form, so a new field belongs at the end. Put before
  // gap, it would shift gap, background and fill by one.
  static auto fields() {
    return std::tuple{defaulted_field("columns", &V::columns, kU32),
                      defaulted_field("cell", &V::cell, kU32),
                      defaulted_field("aspect", &V::aspect, kF32),
                      defaulted_field("gap", &V::gap, kU32),
                      defaulted_field("background", &V::background, kText),
                      defaulted_field("fill", &V::fill, kFlag)};
  }
};

template <>
struct Schema<Pick> : RecordSchema<Pick> {
  static constexpr std::string_view name = "Pick";
  // The field that may be left out stands last, because the array form can drop elements only from
  // its end.
  static auto fields() {
    return std::tuple{required_field("source", &V::source, kUsize),
                      required_field("page", &V::page, kUsize),
                      defaulted_field("rotate", &V::rotate, kI32)};
  }
};

// ---- Marks --------------------------------------------------------------------------------

template <>
struct Schema<Mark> {
  static constexpr std::string_view name = "Mark";
  static constexpr std::string_view tag = "kind";
  // Lets the kind be given as a number too: 2 means ink, and 4 is refused as outside 0 <= i < 4.
  static constexpr bool index_tags = true;
  // The place of a word in this list is also its index, so reordering the words would change what
  // a numeric kind selects.
  static WordList ids() { return tools_internal::kMarkKinds; }
};

template <>
struct Schema<marks::Highlight> : VariantSchema<marks::Highlight> {
  static constexpr std::string_view name = "Mark::Highlight";
  // There is no filled here. In an object the extra key is ignored, but in an array it is one
  // element too many: 7 after the kind where 6 are expected.
  static auto fields() {
    return std::tuple{
        required_field("page", &V::page, kUsize), required_field("x", &V::x, kF64),
        required_field("y", &V::y, kF64),         required_field("w", &V::w, kF64),
        required_field("h", &V::h, kF64),         required_field("color", &V::color, kText)};
  }
};

template <>
struct Schema<marks::Box> : VariantSchema<marks::Box> {
  static constexpr std::string_view name = "Mark::Box";
  // Because filled is defaulted, the array form takes 6 or 7 elements after the kind, and 5 or 8
  // are refused. Leaving filled out is not the same as null, which is refused as not a boolean.
  static auto fields() {
    return std::tuple{required_field("page", &V::page, kUsize),
                      required_field("x", &V::x, kF64),
                      required_field("y", &V::y, kF64),
                      required_field("w", &V::w, kF64),
                      required_field("h", &V::h, kF64),
                      required_field("color", &V::color, kText),
                      defaulted_field("filled", &V::filled, kFlag)};
  }
};

template <>
struct Schema<marks::Ink> : VariantSchema<marks::Ink> {
  static constexpr std::string_view name = "Mark::Ink";
  // The points are a list of pairs such as [[0.5,0.5],[1,0]]. An empty list passes, but leaving
  // the key out does not.
  static auto fields() {
    return std::tuple{required_field("page", &V::page, kUsize),
                      required_field("points", &V::points, list_of(tools_internal::kPoint)),
                      required_field("color", &V::color, kText),
                      required_field("width", &V::width, kF64)};
  }
};

template <>
struct Schema<marks::Text> : VariantSchema<marks::Text> {
  static constexpr std::string_view name = "Mark::Text";
  // In the array form size comes before text, as in ["text",0,0.1,0.2,0.026,"a","#000"], where
  // 0.026 is the size.
  static auto fields() {
    return std::tuple{
        required_field("page", &V::page, kUsize), required_field("x", &V::x, kF64),
        required_field("y", &V::y, kF64),         required_field("size", &V::size, kF64),
        required_field("text", &V::text, kText),  required_field("color", &V::color, kText)};
  }
};

}  // namespace tovik::schema

namespace tovik::tools_internal {

// Stands in a reopened namespace after the schemas of the four kinds, because a template
// specialisation must be declared before the first use that would instantiate it. For the opposite
// reason kPoint stands above them: the ink schema uses it.
inline constexpr schema::UnionKind<Mark> kMark{};

}  // namespace tovik::tools_internal
