/*
 * Pins what the option schemas accept and the exact sentence they refuse with. JSON text is
 * parsed, handed to a kind's read together with a target value, and then either the filled value
 * or the error text is compared. Records go through schema::record, while choices, time spans and
 * tags use their named kinds directly. The sentences are compared in full, so rewording one in the
 * schema code means changing the tables here too.
 */
#include "core/tools/internal/option_schemas.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/records/request_options.hpp"

namespace tovik {
namespace {

using nlohmann::json;

// The refusal of a value read as T, or "<accepted>".
template <class T, class Kind>
std::string refusal_by(const Kind& kind, const char* text) {
  // Parsing throws on malformed JSON, so the text given here must be well-formed for the refusal
  // to come from the schema and not from the parser.
  T out{};
  schema::Status status = kind.read(json::parse(text), out);
  // A value that was wrongly accepted shows up as a mismatch against the expected sentence, and
  // error() is asked for only after a failed read.
  return status ? "<accepted>" : status.error().text();
}

template <class T>
std::string refusal(const char* text) {
  return refusal_by<T>(schema::record<T>(), text);
}

template <class T>
T read_record(const char* text) {
  T out{};
  schema::Status status = schema::record<T>().read(json::parse(text), out);
  // EXPECT and not ASSERT, because the ASSERT macros return void and cannot stand in a function
  // that returns a value. The streamed error text is evaluated only when the check fails.
  EXPECT_TRUE(status) << text << ": " << status.error().text();
  return out;
}

TEST(RequestOptionsTest, ReadsRecordsWithTheirDefaults) {
  // The array form fills the fields by position: x, y, w, h.
  EXPECT_EQ(read_record<Region>(R"([0.1,0.2,0.3,0.4])"), (Region{0.1, 0.2, 0.3, 0.4}));
  // The object form goes by name, so the order of keys does not matter. Keys are case-sensitive:
  // "X":9 is an unknown key that is ignored, and x stays 1.
  EXPECT_EQ(read_record<Region>(R"({"h":4,"w":3,"y":2,"x":1,"X":9})"), (Region{1, 2, 3, 4}));

  EXPECT_EQ(read_record<Tune>("{}"), Tune{});
  // An array may stop early when the remaining fields have defaults: one element sets brightness
  // and the other five keep theirs.
  EXPECT_EQ(read_record<Tune>("[0.5]"), (Tune{.brightness = 0.5f}));
  EXPECT_EQ(read_record<Tune>(R"({"brightness":1})"), (Tune{.brightness = 1.0f}));

  // The defaults are written out here, not compared with Backdrop{}, so a changed default value
  // fails the test.
  EXPECT_EQ(read_record<Backdrop>("{}"),
            (Backdrop{.padding = 0.08f, .color = "#f2f2f7", .radius = 0.03f, .shadow = true}));
  EXPECT_EQ(read_record<Collage>("{}"), (Collage{.columns = 3,
                                                 .cell = 600,
                                                 .aspect = 1.0f,
                                                 .gap = 16,
                                                 .background = "#ffffff",
                                                 .fill = true}));
  EXPECT_EQ(read_record<Turn>("{}"), Turn{});
  EXPECT_EQ(read_record<Turn>(R"({"quarterTurns":-1})"), (Turn{.quarter_turns = -1}));
  // For an optional field null means absent. A field with a plain default refuses null, as the
  // "exact":null case in the next test shows.
  EXPECT_EQ(read_record<Resize>(R"({"width":null,"percent":25})"),
            (Resize{.width = std::nullopt, .height = std::nullopt, .percent = 25.0f}));
  EXPECT_EQ(read_record<Pick>("[1,2]"), (Pick{.source = 1, .page = 2, .rotate = 0}));
  // The source is the largest 64-bit unsigned value, which a detour through a double would round.
  EXPECT_EQ(read_record<Pick>(R"({"page":0,"source":18446744073709551615,"rotate":-90})"),
            (Pick{.source = UINT64_MAX, .page = 0, .rotate = -90}));
}

TEST(RequestOptionsTest, RefusesRecordsWithOneExactMessage) {
  // With several faults one is reported: {"y":0} lacks x, w and h but names x, and a bad
  // brightness is reported although warmth is written first. Arrays that are too short and too
  // long get different sentences. A whole number out of range is an invalid value, such as
  // 4294967296 for an i32, while 2.0 for an integer field is an invalid type.
  struct {
    // Every instantiation of refusal has this one signature, so cases for different records can
    // share a table.
    std::string (*read)(const char*);
    const char* json;
    const char* message;
  } cases[] = {
      {&refusal<Region>, R"({"x":0,"y":0,"w":1})", "missing field `h`"},
      {&refusal<Region>, R"({"y":0})", "missing field `x`"},
      {&refusal<Region>, R"({"X":0,"y":0,"w":1,"h":1})", "missing field `x`"},
      {&refusal<Region>, "[1,2,3]", "invalid length 3, expected struct Region with 4 elements"},
      {&refusal<Region>, "[]", "invalid length 0, expected struct Region with 4 elements"},
      {&refusal<Region>, "[1,2,3,4,5]", "invalid length 5, expected 4 elements in sequence"},
      {&refusal<Region>, R"(["a",2,3])", "invalid type: string \"a\", expected f64"},
      {&refusal<Region>, "null", "invalid type: null, expected struct Region"},
      {&refusal<Tune>, R"({"warmth":"w","brightness":"b"})",
       "invalid type: string \"b\", expected f32"},
      {&refusal<Tune>, R"({"grayscale":1})", "invalid type: integer `1`, expected a boolean"},
      {&refusal<Tune>, "[0,0,0,0,0,false,1]", "invalid length 7, expected 6 elements in sequence"},
      {&refusal<Tune>, "7", "invalid type: integer `7`, expected struct Tune"},
      {&refusal<Backdrop>, R"({"color":null})", "invalid type: null, expected a string"},
      {&refusal<Backdrop>, R"({"padding":null})", "invalid type: null, expected f32"},
      {&refusal<Backdrop>, "[0,\"#fff\",0,true,1]",
       "invalid length 5, expected 4 elements in sequence"},
      {&refusal<Resize>, R"({"width":-5})", "invalid value: integer `-5`, expected u32"},
      {&refusal<Resize>, R"({"exact":null})", "invalid type: null, expected a boolean"},
      {&refusal<Resize>, R"({"percent":"50"})", "invalid type: string \"50\", expected f32"},
      {&refusal<Collage>, R"({"columns":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {&refusal<Collage>, R"({"columns":-1})", "invalid value: integer `-1`, expected u32"},
      {&refusal<Collage>, R"({"background":5})", "invalid type: integer `5`, expected a string"},
      {&refusal<Turn>, R"({"quarterTurns":4294967296})",
       "invalid value: integer `4294967296`, expected i32"},
      {&refusal<Turn>, R"({"quarterTurns":-2147483649})",
       "invalid value: integer `-2147483649`, expected i32"},
      {&refusal<Turn>, R"({"quarterTurns":1.5})",
       "invalid type: floating point `1.5`, expected i32"},
      {&refusal<Turn>, "[0,false,false,0]", "invalid length 4, expected 3 elements in sequence"},
      {&refusal<Pick>, R"({"source":1})", "missing field `page`"},
      {&refusal<Pick>, R"({"page":1})", "missing field `source`"},
      {&refusal<Pick>, "[1]", "invalid length 1, expected struct Pick with 3 elements"},
      {&refusal<Pick>, R"({"source":-1,"page":0})", "invalid value: integer `-1`, expected usize"},
      {&refusal<Pick>, R"({"source":0,"page":0,"rotate":90.0})",
       "invalid type: floating point `90.0`, expected i32"},
      {&refusal<Pick>, "\"1\"", "invalid type: string \"1\", expected struct Pick"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.read(c.json), c.message) << c.json;
}

TEST(RequestOptionsTest, ReadsChoices) {
  // A choice is a bare word, or a map whose single key is the word and whose value is null or an
  // empty map. Words are case-sensitive, so "A4" is unknown.
  struct {
    const char* json;
    const char* message;  // null: reads as a4
  } cases[] = {
      {R"("a4")", nullptr},
      {R"({"a4":null})", nullptr},
      {R"({"a4":{}})", nullptr},
      {R"("Fit")", "unknown variant `Fit`, expected one of `fit`, `a4`, `letter`"},
      {R"({"A4":null})", "unknown variant `A4`, expected one of `fit`, `a4`, `letter`"},
      {R"({"a4":1})", "invalid type: integer `1`, expected unit"},
      {R"({"a4":[]})", "invalid type: sequence, expected unit"},
      {R"({"a4":{"x":1}})", "invalid type: map, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"a4":null,"fit":null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {"[\"a4\"]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    // Starts at a value other than a4, so a read that reports success without storing anything is
    // caught.
    PageSize size = PageSize::fit;
    schema::Status status = tools_internal::kPageSize.read(json::parse(c.json), size);
    if (c.message == nullptr) {
      EXPECT_TRUE(status) << c.json;
      EXPECT_EQ(size, PageSize::a4) << c.json;
    } else {
      // Ends the test here if the value was accepted, before error() is read from a successful
      // status.
      ASSERT_FALSE(status) << c.json;
      EXPECT_EQ(status.error().text(), c.message) << c.json;
    }
  }

  // Words map onto the enumerations in order, formats included.
  for (size_t i = 0; i < kFormatCount; ++i) {
    Format format = Format::png;
    std::string word(format_extension(all_formats()[i]));
    // The word is wrapped as a JSON string directly, so no quoting or parsing is involved.
    ASSERT_TRUE(tools_internal::kFormat.read(json(word), format)) << word;
    EXPECT_EQ(format, all_formats()[i]) << word;
  }
  ChannelsMode mode = ChannelsMode::mono;
  ASSERT_TRUE(tools_internal::kChannelsMode.read(json("swap"), mode));
  EXPECT_EQ(mode, ChannelsMode::swap);
  VisualizeStyle style = VisualizeStyle::wave;
  ASSERT_TRUE(tools_internal::kVisualizeStyle.read(json("spectrum"), style));
  EXPECT_EQ(style, VisualizeStyle::spectrum);
}

TEST(RequestOptionsTest, ReadsShapes) {
  TimeSpan span;
  ASSERT_TRUE(tools_internal::kTimeSpan.read(json::parse("[1,2]"), span));
  EXPECT_EQ(span, (TimeSpan{1.0, 2.0}));
  // A span needs exactly two elements, and the sentence for one too few differs from the one for
  // one too many.
  EXPECT_EQ(refusal_by<TimeSpan>(tools_internal::kTimeSpan, "[5]"),
            "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(refusal_by<TimeSpan>(tools_internal::kTimeSpan, "[1,2,3]"),
            "invalid length 3, expected 2 elements in sequence");

  std::map<std::string, std::string> tags;
  ASSERT_TRUE(schema::kTags.read(json::parse(R"({"title":"T","album":"A","Artist":""})"), tags));
  // Keys keep their case and an empty value is kept, not dropped. Capitals sort before small
  // letters, hence Artist first.
  EXPECT_EQ(tags,
            (std::map<std::string, std::string>{{"Artist", ""}, {"album", "A"}, {"title", "T"}}));
  using Tags = std::map<std::string, std::string>;
  // One value that is not a string refuses the whole map, although "a" before it is fine.
  EXPECT_EQ(refusal_by<Tags>(schema::kTags, R"({"a":"x","b":7})"),
            "invalid type: integer `7`, expected a string");
  // An empty array does not pass for an empty map.
  EXPECT_EQ(refusal_by<Tags>(schema::kTags, "[]"), "invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace tovik
