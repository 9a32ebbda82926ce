/*
 * Pins down the settings' JSON forms: the exact bytes written, the objects accepted and the
 * wording of each refusal listed. Written texts are compared whole, so a change in key order,
 * spacing or escaping fails. Reading is tested by applying a small change to the defaults and
 * comparing the complete settings, which also shows that the other fields were left alone.
 */
#include "app/settings/app_settings.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

using Json = nlohmann::json;

// A fixed count of 4 keeps the expected text the same on every machine; default_settings would let
// "parallel" vary.
AppSettings defaults4() {
  return default_settings_for(4);
}

TEST(AppSettingsTest, ParallelDefaultFollowsTheProcessorsBetweenTwoAndFour) {
  struct {
    unsigned processors;
    uint64_t parallel;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {16, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(default_settings_for(c.processors).parallel, c.parallel) << c.processors;
  // The machine running the test may have any number of processors, so only the bounds can be
  // checked here.
  auto d = default_settings();
  EXPECT_GE(d.parallel, 2u);
  EXPECT_LE(d.parallel, 4u);
}

// The two unset paths must appear as null and the empty list as "[]" on one line, with no newline
// after the closing brace.
TEST(AppSettingsTest, FileFormOfTheDefaultsByteForByte) {
  EXPECT_EQ(*settings_file_text(defaults4()),
            "{\n"
            "  \"outputSpot\": \"alongside\",\n"
            "  \"customFolder\": null,\n"
            "  \"quality\": 85,\n"
            "  \"squeeze\": \"medium\",\n"
            "  \"ffmpegPath\": null,\n"
            "  \"gestures\": true,\n"
            "  \"excludedApps\": [],\n"
            "  \"island\": true,\n"
            "  \"shortcut\": \"Ctrl+Alt+Space\",\n"
            "  \"parallel\": 4,\n"
            "  \"openAtLaunch\": true\n"
            "}");
}

TEST(AppSettingsTest, FileAndCompactFormsOfChangedSettings) {
  // Every field set below differs from its default, so one that is dropped or crossed with another
  // shows up in the text or in the final comparison.
  AppSettings s = defaults4();
  s.output.output_spot = OutputSpot::custom;
  // The quotation marks must come out escaped in both forms.
  s.output.custom_folder = "/home/ana/Converted \"files\"";
  // The largest value a u8 holds.
  s.output.quality = 255;
  s.output.squeeze = Squeeze::strong;
  s.output.ffmpeg_path = "/opt/ffmpeg/bin";
  s.gestures = false;
  s.excluded_apps = {"gimp", "blender"};
  s.island = false;
  s.shortcut = "";
  // Zero is stored as it is: the clamp to between 2 and 4 shapes the default, not a chosen value.
  s.parallel = 0;
  s.open_at_launch = false;
  EXPECT_EQ(*settings_file_text(s),
            "{\n"
            "  \"outputSpot\": \"custom\",\n"
            "  \"customFolder\": \"/home/ana/Converted \\\"files\\\"\",\n"
            "  \"quality\": 255,\n"
            "  \"squeeze\": \"strong\",\n"
            "  \"ffmpegPath\": \"/opt/ffmpeg/bin\",\n"
            "  \"gestures\": false,\n"
            "  \"excludedApps\": [\n"
            "    \"gimp\",\n"
            "    \"blender\"\n"
            "  ],\n"
            "  \"island\": false,\n"
            "  \"shortcut\": \"\",\n"
            "  \"parallel\": 0,\n"
            "  \"openAtLaunch\": false\n"
            "}");
  EXPECT_EQ(*serialize_settings(s),
            R"({"outputSpot":"custom","customFolder":"/home/ana/Converted \"files\"",)"
            R"("quality":255,"squeeze":"strong","ffmpegPath":"/opt/ffmpeg/bin","gestures":false,)"
            R"("excludedApps":["gimp","blender"],"island":false,"shortcut":"","parallel":0,)"
            R"("openAtLaunch":false})");
  // Reading the file form back must give equal settings, so nothing is lost on the way out or in.
  EXPECT_EQ(*read_settings(Json::parse(*settings_file_text(s))), s);
}

TEST(AppSettingsTest, APathThatIsNotTextCannotBeWritten) {
  AppSettings s = defaults4();
  // The byte 0xFF never occurs in UTF-8, yet a Linux path may hold it. Both forms must fail, since
  // both are made from the same JSON value.
  s.output.custom_folder = std::string("/home/\xff");
  EXPECT_FALSE(settings_file_text(s));
  EXPECT_FALSE(serialize_settings(s));
}

TEST(AppSettingsTest, ReadableObjects) {
  // Each object is read over the defaults; `change` says how the result differs from them.
  struct {
    const char* json;
    // The lambdas capture nothing, so they convert to plain function pointers and fit in the
    // table.
    void (*change)(AppSettings&);
  } cases[] = {
      {R"({})", [](AppSettings&) {}},
      {R"({"island": false})", [](AppSettings& s) { s.island = false; }},
      {R"({"openAtLaunch": false, "outputSpot": "desktop", "unknown": [1, {"x": null}]})",
       [](AppSettings& s) {
         s.open_at_launch = false;
         s.output.output_spot = OutputSpot::desktop;
       }},
      {R"({"customFolder": "/srv/out", "ffmpegPath": null, "quality": 0, "squeeze": "light"})",
       [](AppSettings& s) {
         s.output.custom_folder = "/srv/out";
         s.output.quality = 0;
         s.output.squeeze = Squeeze::light;
       }},
      {R"({"quality": 255, "parallel": 0, "excludedApps": ["a.exe", ""], "shortcut": " "})",
       [](AppSettings& s) {
         s.output.quality = 255;
         s.parallel = 0;
         s.excluded_apps = {"a.exe", ""};
         s.shortcut = " ";
       }},
      {R"({"parallel": 18446744073709551615, "gestures": false})",
       [](AppSettings& s) {
         // The largest 64-bit number must arrive exactly; a detour through a signed integer or a
         // double would change it.
         s.parallel = UINT64_MAX;
         s.gestures = false;
       }},
      // Key names are matched exactly: these are unknown keys, ignored.
      {R"({"Island": false, "open_at_launch": false})", [](AppSettings&) {}},
  };
  for (const auto& c : cases) {
    auto read = read_settings(Json::parse(c.json));
    // Stops before the dereference below and prints the reader's own words.
    ASSERT_TRUE(read) << c.json << ": " << error_text(read.error());
    // This must be the machine's defaults, not defaults4: the reader fills missing keys from
    // default_settings, so with two processors "parallel" would be 2, not 4.
    AppSettings expected = default_settings();
    c.change(expected);
    EXPECT_EQ(*read, expected) << c.json;
  }
}

// A number of the right kind but out of range is an invalid value (300 or -1 for a u8), while one
// written as floating point is an invalid type even when whole: 85.0 and 1e3 are both refused.
// Null is no substitute for a missing key in "gestures" or "shortcut", though the optional paths
// accept it.
TEST(AppSettingsTest, UnreadableObjects) {
  struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"([])", "invalid type: sequence, expected struct AppSettings"},
      {R"("settings")", "invalid type: string \"settings\", expected struct AppSettings"},
      {R"(null)", "invalid type: null, expected struct AppSettings"},
      {R"({"quality": 300})", "invalid value: integer `300`, expected u8"},
      {R"({"quality": -1})", "invalid value: integer `-1`, expected u8"},
      {R"({"quality": 85.0})", "invalid type: floating point `85.0`, expected u8"},
      {R"({"quality": "85"})", "invalid type: string \"85\", expected u8"},
      {R"({"squeeze": "Medium"})",
       "unknown variant `Medium`, expected one of `light`, `medium`, `strong`"},
      {R"({"outputSpot": "home"})",
       "unknown variant `home`, expected one of `alongside`, `downloads`, `desktop`, `custom`"},
      {R"({"parallel": -2})", "invalid value: integer `-2`, expected u64"},
      {R"({"parallel": 1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"gestures": null})", "invalid type: null, expected a boolean"},
      {R"({"shortcut": null})", "invalid type: null, expected a string"},
      {R"({"excludedApps": ["a", 3]})", "invalid type: integer `3`, expected a string"},
      {R"({"excludedApps": "a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"customFolder": 7})", "invalid type: integer `7`, expected path string"},
      {R"({"island": 1})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto read = read_settings(Json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(error_text(read.error()), c.message) << c.json;
  }
}

TEST(AppSettingsTest, OutputKeysAloneReadByTheSameRules) {
  // The string under "island" would make read_settings refuse the object; here it is an unknown
  // key and does no harm.
  auto object = Json::parse(R"({"quality": 40, "island": "not an output key"})");
  // Gives a reference into the parsed value, which must therefore outlive the call; the library
  // throws if the value is not an object.
  auto output = read_output_settings(object.get_ref<const Json::object_t&>());
  ASSERT_TRUE(output);
  EXPECT_EQ(output->quality, 40);
  EXPECT_EQ(output->output_spot, OutputSpot::alongside);
  // A choice is read from its word alone, so an index is refused even where a word stands at it.
  auto bad = Json::parse(R"({"outputSpot": 1})");
  EXPECT_FALSE(read_output_settings(bad.get_ref<const Json::object_t&>()));
}

}  // namespace
}  // namespace tovik
