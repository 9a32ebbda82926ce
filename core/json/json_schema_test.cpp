/*
 * Pins down the exact words describe gives for a JSON value and the digits float_text gives for a
 * double. The first test runs a table of values, with control characters, invalid UTF-8 and
 * non-finite numbers among them; the second parses the text back and expects an equal double.
 */
#include "core/json/json_schema.hpp"

#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tovik::schema {
namespace {

TEST(JsonSchemaTest, DescribesValuesAsMessagesNameThem) {
  struct {
    Json value;
    const char* description;
  } cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {7, "integer `7`"},
      {-1, "integer `-1`"},
      {std::numeric_limits<uint64_t>::max(), "integer `18446744073709551615`"},
      {std::numeric_limits<int64_t>::min(), "integer `-9223372036854775808`"},
      {3.0, "floating point `3.0`"},
      {-0.0, "floating point `-0.0`"},
      {0.1, "floating point `0.1`"},
      {12.5, "floating point `12.5`"},
      {1e-7, "floating point `0.0000001`"},
      {1.8446744073709552e19, "floating point `18446744073709552000.0`"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {"zip", "string \"zip\""},
      {"", "string \"\""},
      {"a\"b\\c", "string \"a\\\"b\\\\c\""},
      {"1\n2\r3\t4", "string \"1\\n2\\r3\\t4\""},
      {std::string("a\0b", 3), "string \"a\\0b\""},
      {"\x1b[0m\x7f", "string \"\\u{1b}[0m\\u{7f}\""},
      {"\xc2\x85 caf\xc3\xa9", "string \"\\u{85} caf\xc3\xa9\""},
      {std::string("\xff"), "string \"\xef\xbf\xbd\""},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
      {Json::binary({1, 2}), "byte array"},
      {Json(Json::value_t::discarded), "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(c.value), c.description) << c.description;
  // Without an exponent 1e-300 takes 299 zeros between the point and the 1, so the expected text
  // is put together here.
  EXPECT_EQ(describe(1e-300), "floating point `0." + std::string(299, '0') + "1`");
}

TEST(JsonSchemaTest, FloatTextReadsBackAsTheSameValue) {
  // 2.5e-310 is subnormal and 1.7976931348623157e308 is the largest finite double, so both
  // extremes are tried.
  for (double v : {0.1, 1.0 / 3.0, 2.5e-310, 1.7976931348623157e308, -123456.789, 1e21, 1e22}) {
    std::string text = float_text(v);
    // Equality is exact: a text short of digits, such as 0.333 for 1.0 / 3.0, would read back as
    // another double.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tovik::schema
