/*
 * Maps the settings to and from one flat JSON object by means of two field tables, one for the
 * output part and one for the rest. Reading starts from the defaults and runs both tables over the
 * same object; the first error refuses it all. Writing runs them in the same order into an ordered
 * object, from which both the compact and the indented text are made.
 */
#include "app/settings/app_settings.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <thread>
#include <tuple>

#include "core/json/json_schema.hpp"
#include "core/json/json_text.hpp"

namespace tovik {

// The settings object is flat: the output keys and the others stand side by side, so each of the
// two records reads its own keys of the same object and passes over the rest.
template <>
struct schema::Schema<OutputSettings> : schema::RecordSchema<OutputSettings> {
  static constexpr std::string_view name = "AppSettings";
  // The return type is deduced, so the body must stand before the first function that reads or
  // writes through it; it waits below until the word and integer kinds exist.
  static auto fields();
};

template <>
struct schema::Schema<AppSettings> : schema::RecordSchema<AppSettings> {
  static constexpr std::string_view name = "AppSettings";
  static auto fields();
};

namespace {

using Json = nlohmann::json;
using OutJson = nlohmann::ordered_json;

// A word's index is cast to the enumerator's value and back, so the words must keep the
// enumerators' order, counted from 0.
constexpr std::array<std::string_view, 4> kSpotWords = {"alongside", "downloads", "desktop",
                                                        "custom"};
constexpr std::array<std::string_view, 3> kSqueezeWords = {"light", "medium", "strong"};

// Exactly one of the words, as a string: the settings file knows no other form of a choice.
template <class E, size_t N>
struct WordKind {
  using Value = E;
  const std::array<std::string_view, N>* words;

  // The value is assigned only once the word is found, so a refusal leaves it as it was. Case
  // counts: "Medium" is an unknown variant.
  schema::Status read(const Json& value, Value& out) const {
    const auto* text = value.get_ptr<const Json::string_t*>();
    if (text == nullptr) return schema::invalid_type(value, "a string");
    auto found = std::find(words->begin(), words->end(), *text);
    if (found == words->end()) return schema::unknown_variant(*text, *words);
    out = static_cast<E>(found - words->begin());
    return {};
  }
  // The value indexes the words directly, so it must be below N.
  bool write(const Value& value, OutJson& out) const {
    out = (*words)[static_cast<size_t>(value)];
    return true;
  }
};

constexpr WordKind<OutputSpot, 4> kSpot{&kSpotWords};
constexpr WordKind<Squeeze, 3> kSqueeze{&kSqueezeWords};
// The names end up in the error text: 300 for a u8 is refused with "expected u8".
constexpr schema::IntKind<uint8_t> kU8{"u8"};
constexpr schema::IntKind<uint64_t> kU64{"u64"};

}  // namespace

// The tuple's order is the order of the keys in the written text. An optional field without a
// value is written as null, not left out.
auto schema::Schema<OutputSettings>::fields() {
  using S = OutputSettings;
  return std::tuple(defaulted_field("outputSpot", &S::output_spot, kSpot),
                    optional_field("customFolder", &S::custom_folder, kPath),
                    defaulted_field("quality", &S::quality, kU8),
                    defaulted_field("squeeze", &S::squeeze, kSqueeze),
                    optional_field("ffmpegPath", &S::ffmpeg_path, kPath));
}

auto schema::Schema<AppSettings>::fields() {
  using S = AppSettings;
  return std::tuple(defaulted_field("gestures", &S::gestures, kFlag),
                    defaulted_field("excludedApps", &S::excluded_apps, list_of(kText)),
                    defaulted_field("island", &S::island, kFlag),
                    defaulted_field("shortcut", &S::shortcut, kText),
                    defaulted_field("parallel", &S::parallel, kU64),
                    defaulted_field("openAtLaunch", &S::open_at_launch, kFlag));
}

// Clamping also covers the 0 that the standard library may report when it cannot tell the count: 0
// gives 2, 3 stays 3 and 16 gives 4.
AppSettings default_settings_for(unsigned processors) {
  AppSettings settings;
  settings.parallel = std::clamp<uint64_t>(processors, 2, 4);
  return settings;
}

AppSettings default_settings() {
  return default_settings_for(std::thread::hardware_concurrency());
}

// A key that belongs to the other record is passed over here even when its value has the wrong
// type.
Result<OutputSettings> read_output_settings(const nlohmann::json::object_t& object) {
  OutputSettings out;
  if (auto read = schema::read_fields(object, out); !read) return fail(read.error());
  return out;
}

Result<AppSettings> read_settings(const nlohmann::json& value) {
  // Yields null for anything but an object, so an array, a string or null is refused before a
  // field is looked at.
  const auto* object = value.get_ptr<const Json::object_t*>();
  if (object == nullptr) {
    return fail(schema::invalid_type(value, "struct AppSettings").error());
  }
  // Absent keys keep these values: the defaults, never the settings in force.
  AppSettings out = default_settings();
  // The output keys are read first, so when both parts hold a bad value the error is about the
  // output one.
  if (auto read = schema::read_fields(*object, out.output); !read) return fail(read.error());
  if (auto read = schema::read_fields(*object, out); !read) return fail(read.error());
  return out;
}

Result<nlohmann::ordered_json> settings_json(const AppSettings& settings) {
  OutJson json = OutJson::object();
  // The output part must be written first, because an ordered object keeps its keys in the order
  // they were added. A false from either call gives up the whole object, so no partly filled JSON
  // gets out.
  if (!schema::write_fields(settings.output, json) || !schema::write_fields(settings, json)) {
    return fail(CoreError::message("path contains invalid UTF-8 characters"));
  }
  return json;
}

Result<std::string> serialize_settings(const AppSettings& settings) {
  auto json = settings_json(settings);
  if (!json) return fail(json.error());
  return json_text(*json);
}

Result<std::string> settings_file_text(const AppSettings& settings) {
  auto json = settings_json(settings);
  if (!json) return fail(json.error());
  return json_text(*json, {.indent = 2});
}

}  // namespace tovik
