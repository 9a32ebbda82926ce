// ToolRequest: one tool job, as the interface sends it and the tool runner executes it.
//
// A tagged union of 29 variants: the 26 tools in registry order, then the file actions
// duplicate, checksum and zip. Each field is required, defaulted (its member initialiser is the
// value of a field the request leaves out) or optional (a std::optional). Nothing here is checked:
// every check of meaning is the tool runner's. Times are seconds from the beginning of the file
// and areas fractions of the picture. The JSON form is core/tools/tool_request_json.hpp's. Plain
// data; `request_input_files` is pure and safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/formats/format_table.hpp"
#include "core/records/mark.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// The variants, named through `ToolRequest` (ToolRequest::Compress and so on). They live outside
// the union only so that their member initialisers are usable inside it.
namespace requests {

using Paths = std::vector<std::filesystem::path>;

// Make files smaller.
struct Compress {
  Paths files{};
  // The greatest picture height of a compressed movie; none keeps every movie's height.
  std::optional<uint32_t> max_height{};

  friend bool operator==(const Compress&, const Compress&) = default;
};

// Clean copies of files, or copies with new tags.
struct Metadata {
  Paths files{};
  // Entries written into sound and movie copies, in key order.
  std::map<std::string, std::string> tags{};
  // Sound and movie files: drop all of the source's metadata from the copy.
  bool strip = true;

  friend bool operator==(const Metadata&, const Metadata&) = default;
};

struct Tune {
  Paths files{};
  tovik::Tune settings{};

  friend bool operator==(const Tune&, const Tune&) = default;
};

struct Backdrop {
  Paths files{};
  tovik::Backdrop settings{};

  friend bool operator==(const Backdrop&, const Backdrop&) = default;
};

struct CropPicture {
  std::filesystem::path file{};
  Region region{};

  friend bool operator==(const CropPicture&, const CropPicture&) = default;
};

struct RedactPicture {
  std::filesystem::path file{};
  std::vector<Region> regions{};
  RedactStyle style = RedactStyle::blur;

  friend bool operator==(const RedactPicture&, const RedactPicture&) = default;
};

struct Resize {
  Paths files{};
  tovik::Resize settings{};

  friend bool operator==(const Resize&, const Resize&) = default;
};

struct Rotate {
  Paths files{};
  Turn turn{};

  friend bool operator==(const Rotate&, const Rotate&) = default;
};

// One PDF page per picture, in list order.
struct ImagesToPdf {
  Paths files{};
  PageSize page_size = PageSize::fit;
  // Empty border on every side of each page, in points.
  double margin = 0.0;

  friend bool operator==(const ImagesToPdf&, const ImagesToPdf&) = default;
};

struct Collage {
  Paths files{};
  tovik::Collage settings{};
  Format format = Format::png;

  friend bool operator==(const Collage&, const Collage&) = default;
};

// Keep one stretch of a movie; the fades act on its sound.
struct TrimVideo {
  std::filesystem::path file{};
  double start = 0;
  double end = 0;
  double fade_in = 0.0;
  double fade_out = 0.0;

  friend bool operator==(const TrimVideo&, const TrimVideo&) = default;
};

struct CropVideo {
  std::filesystem::path file{};
  Region region{};

  friend bool operator==(const CropVideo&, const CropVideo&) = default;
};

struct Speed {
  std::filesystem::path file{};
  // 2 plays twice as fast.
  double factor = 0;
  // Keep the sound, at the same speed with its pitch preserved; false drops it.
  bool keep_audio = true;

  friend bool operator==(const Speed&, const Speed&) = default;
};

// Movies played one after another, in list order.
struct Join {
  Paths files{};

  friend bool operator==(const Join&, const Join&) = default;
};

// Stills of a movie at a fixed interval.
struct Frames {
  std::filesystem::path file{};
  // Seconds between two stills.
  double every = 0;
  Format format = Format::png;

  friend bool operator==(const Frames&, const Frames&) = default;
};

struct SplitVideo {
  std::filesystem::path file{};
  // Cut times as given: not sorted, merged or checked against the movie's length.
  std::vector<double> cuts{};
  // When present, the number of equal parts; `cuts` is then not used.
  std::optional<uint64_t> parts{};

  friend bool operator==(const SplitVideo&, const SplitVideo&) = default;
};

struct RedactVideo {
  std::filesystem::path file{};
  std::vector<Region> regions{};
  RedactStyle style = RedactStyle::blur;
  // The areas are hidden only within this stretch; none means the whole movie.
  std::optional<TimeSpan> window{};

  friend bool operator==(const RedactVideo&, const RedactVideo&) = default;
};

struct Normalize {
  Paths files{};
  // Target integrated loudness in LUFS.
  double loudness = -16.0;

  friend bool operator==(const Normalize&, const Normalize&) = default;
};

// A video that pictures one sound file.
struct Visualize {
  std::filesystem::path file{};
  VisualizeStyle style = VisualizeStyle::wave;
  // "#" and six hexadecimal digits; the spectrum style does not use it.
  std::string color{};
  uint32_t width = 0;
  uint32_t height = 0;

  friend bool operator==(const Visualize&, const Visualize&) = default;
};

struct TrimAudio {
  std::filesystem::path file{};
  double start = 0;
  double end = 0;
  double fade_in = 0.0;
  double fade_out = 0.0;

  friend bool operator==(const TrimAudio&, const TrimAudio&) = default;
};

struct Channels {
  Paths files{};
  ChannelsMode mode = ChannelsMode::mono;

  friend bool operator==(const Channels&, const Channels&) = default;
};

// Stretches covered with a beep tone, or with silence when `tone` is false.
struct Bleep {
  std::filesystem::path file{};
  std::vector<TimeSpan> ranges{};
  bool tone = true;

  friend bool operator==(const Bleep&, const Bleep&) = default;
};

struct MarkupPdf {
  std::filesystem::path file{};
  std::vector<Mark> marks{};

  friend bool operator==(const MarkupPdf&, const MarkupPdf&) = default;
};

// PDFs joined in list order.
struct MergePdf {
  Paths files{};

  friend bool operator==(const MergePdf&, const MergePdf&) = default;
};

// A new document of the picked pages, in pick order.
struct PagesPdf {
  Paths files{};
  std::vector<Pick> picks{};

  friend bool operator==(const PagesPdf&, const PagesPdf&) = default;
};

struct SplitPdf {
  std::filesystem::path file{};
  // Page ranges as the user typed them ("1-3, 5, 8-"), counted from 1; the empty text makes one
  // PDF of every page. The split operation reads it and refuses what it cannot read.
  std::string ranges{};

  friend bool operator==(const SplitPdf&, const SplitPdf&) = default;
};

struct Duplicate {
  Paths files{};

  friend bool operator==(const Duplicate&, const Duplicate&) = default;
};

struct Checksum {
  Paths files{};

  friend bool operator==(const Checksum&, const Checksum&) = default;
};

struct Zip {
  Paths files{};

  friend bool operator==(const Zip&, const Zip&) = default;
};

}  // namespace requests

struct ToolRequest {
  using Compress = requests::Compress;
  using Metadata = requests::Metadata;
  using Tune = requests::Tune;
  using Backdrop = requests::Backdrop;
  using CropPicture = requests::CropPicture;
  using RedactPicture = requests::RedactPicture;
  using Resize = requests::Resize;
  using Rotate = requests::Rotate;
  using ImagesToPdf = requests::ImagesToPdf;
  using Collage = requests::Collage;
  using TrimVideo = requests::TrimVideo;
  using CropVideo = requests::CropVideo;
  using Speed = requests::Speed;
  using Join = requests::Join;
  using Frames = requests::Frames;
  using SplitVideo = requests::SplitVideo;
  using RedactVideo = requests::RedactVideo;
  using Normalize = requests::Normalize;
  using Visualize = requests::Visualize;
  using TrimAudio = requests::TrimAudio;
  using Channels = requests::Channels;
  using Bleep = requests::Bleep;
  using MarkupPdf = requests::MarkupPdf;
  using MergePdf = requests::MergePdf;
  using PagesPdf = requests::PagesPdf;
  using SplitPdf = requests::SplitPdf;
  using Duplicate = requests::Duplicate;
  using Checksum = requests::Checksum;
  using Zip = requests::Zip;

  // The index of an alternative is the tool's place in the registry (0 to 25), then 26 to 28
  // for the file actions.
  std::variant<Compress, Metadata, Tune, Backdrop, CropPicture, RedactPicture, Resize, Rotate,
               ImagesToPdf, Collage, TrimVideo, CropVideo, Speed, Join, Frames, SplitVideo,
               RedactVideo, Normalize, Visualize, TrimAudio, Channels, Bleep, MarkupPdf, MergePdf,
               PagesPdf, SplitPdf, Duplicate, Checksum, Zip>
      value;

  friend bool operator==(const ToolRequest&, const ToolRequest&) = default;
};

// A copy of the request's `files`, or a list of its one `file`.
std::vector<std::filesystem::path> request_input_files(const ToolRequest& request);

}  // namespace tovik
