#include "core/json/json_text.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik {
namespace {

using Json = nlohmann::json;
using OutJson = nlohmann::ordered_json;

TEST(JsonTextTest, WritesEveryStyleAndNeverThrowsOnBytesThatAreNotUtf8) {
  const JsonTextStyle ascii{.ascii_only = true};
  struct {
    Json value;
    JsonTextStyle style;
    const char* text;
  } cases[] = {
      {Json::parse(R"({"b":[1,2.5,null],"a":"x"})"), {}, R"({"a":"x","b":[1,2.5,null]})"},
      {Json::parse(R"({"a":[1]})"), {.indent = 2}, "{\n  \"a\": [\n    1\n  ]\n}"},
      {"caf\u00e9 \U0001F600", {}, "\"caf\u00e9 \U0001F600\""},
      {"caf\u00e9 \U0001F600", ascii, R"("caf\u00e9 \ud83d\ude00")"},
      // A lone byte past ASCII, as a Latin-1 file name holds it, and a sequence cut short.
      {"a\xe9z", {}, "\"a\uFFFDz\""},
      {"a\xe9z", ascii, R"("a\ufffdz")"},
      {"a\xf0\x9f\x98", {}, "\"a\uFFFD\""},
      {Json::array({"\xff", "ok"}), {}, "[\"\uFFFD\",\"ok\"]"},
      {Json::parse(R"("</script>\u2028")"), ascii, R"("</script>\u2028")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_text(c.value, c.style), c.text) << c.text;
  }
}

// Text that is all UTF-8 is written to the byte as the library's own writer writes it, in every
// style: objects, arrays (empty and nested), every kind of number and every class of character.
TEST(JsonTextTest, WritesUtf8ValuesAsTheLibraryDoes) {
  const Json value = {
      {"plain", "path/of ascii.txt"},
      {"escapes", std::string("\"\\\n\r\t\b\f\x01\x1f\x7f\0", 12)},
      {"wide", "caf\u00e9 \u0080\u009f \u2028 \U0001F600 \uFFFF"},
      {"numbers", {0, -1, 18446744073709551615u, -9223372036854775807 - 1, 0.1, -2.5e-300, 1e300}},
      {"empty", {{"object", Json::object()}, {"array", Json::array()}, {"text", ""}}},
      {"nested", {{{"a", {1, {true, false, nullptr}}}}, Json::array({Json::array()})}},
      {"k\u00e9y \"q\"", 1},
  };
  for (int indent : {-1, 0, 2, 4}) {
    for (bool ascii : {false, true}) {
      const JsonTextStyle style{.indent = indent, .ascii_only = ascii};
      EXPECT_EQ(json_text(value, style), value.dump(indent, ' ', ascii)) << indent << ascii;
      const OutJson ordered = OutJson::parse(value.dump());
      EXPECT_EQ(json_text(ordered, style), ordered.dump(indent, ' ', ascii)) << indent << ascii;
    }
  }
  EXPECT_EQ(json_text(Json::object()), "{}");
  EXPECT_EQ(json_text(Json(3.0), {.indent = 2}), "3.0");
}

TEST(JsonTextTest, AnOrderedValueKeepsItsKeysInTheirOrder) {
  OutJson value;
  value["zeta"] = 1;
  value["alpha"] = "\xc3";
  EXPECT_EQ(json_text(value), "{\"zeta\":1,\"alpha\":\"\uFFFD\"}");
}

}  // namespace
}  // namespace tovik
