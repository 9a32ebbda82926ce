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

TEST(JsonTextTest, AnOrderedValueKeepsItsKeysInTheirOrder) {
  OutJson value;
  value["zeta"] = 1;
  value["alpha"] = "\xc3";
  EXPECT_EQ(json_text(value), "{\"zeta\":1,\"alpha\":\"\uFFFD\"}");
}

}  // namespace
}  // namespace tovik
