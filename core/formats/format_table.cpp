/*
 * Maps formats to their ids, labels, families and extensions, and file names or ids back to
 * formats. Everything rests on one constant table indexed by the enumerator's number, so rows and
 * enumerators must stay in step. The lookups by format read one row directly, while the lookups by
 * path or id walk the formats in table order and return the first match. Nothing is allocated or
 * changed after compile time except the lowered copy of an extension.
 */
#include "core/formats/format_table.hpp"

#include <string>

#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"

namespace tovik {

namespace {

using Exts = std::span<const std::string_view>;

// The rows of kTable hold spans into these arrays, so they need static storage and must be defined
// before it. Entries are written in lower case because only the path's extension is lowered before
// the comparison. The id comes first in each.
constexpr std::string_view kJpg[] = {"jpg", "jpeg", "jpe", "jfif"};
constexpr std::string_view kPng[] = {"png"};
constexpr std::string_view kHeic[] = {"heic", "heif"};
constexpr std::string_view kWebp[] = {"webp"};
constexpr std::string_view kAvif[] = {"avif"};
constexpr std::string_view kTiff[] = {"tiff", "tif"};
constexpr std::string_view kBmp[] = {"bmp"};
constexpr std::string_view kGif[] = {"gif"};
constexpr std::string_view kIco[] = {"ico"};
constexpr std::string_view kSvg[] = {"svg"};
constexpr std::string_view kMp3[] = {"mp3"};
// Several extensions can lead to one format: "voice.aac" is read as m4a, whose id is "m4a".
constexpr std::string_view kM4a[] = {"m4a", "aac", "m4b"};
constexpr std::string_view kWav[] = {"wav"};
constexpr std::string_view kFlac[] = {"flac"};
constexpr std::string_view kOgg[] = {"ogg", "oga"};
constexpr std::string_view kOpus[] = {"opus"};
constexpr std::string_view kAiff[] = {"aiff", "aif"};
constexpr std::string_view kWma[] = {"wma"};
constexpr std::string_view kMp4[] = {"mp4", "m4v"};
constexpr std::string_view kMov[] = {"mov", "qt"};
constexpr std::string_view kMkv[] = {"mkv"};
constexpr std::string_view kWebm[] = {"webm"};
constexpr std::string_view kAvi[] = {"avi"};
constexpr std::string_view kWmv[] = {"wmv"};
constexpr std::string_view kPdf[] = {"pdf"};
constexpr std::string_view kDocx[] = {"docx"};
constexpr std::string_view kRtf[] = {"rtf"};
constexpr std::string_view kTxt[] = {"txt", "text", "log"};
constexpr std::string_view kMd[] = {"md", "markdown"};
constexpr std::string_view kHtml[] = {"html", "htm"};
constexpr std::string_view kSrt[] = {"srt"};
constexpr std::string_view kVtt[] = {"vtt"};

// Row i describes the format numbered i. Inserting a row without its enumerator in the same place
// would shift every later format onto the wrong row. Too many rows do not compile, but too few
// leave blank rows at the end.
constexpr FormatInfo kTable[kFormatCount] = {
    {"jpg", "JPEG", Family::picture, Exts(kJpg)},   {"png", "PNG", Family::picture, Exts(kPng)},
    {"heic", "HEIC", Family::picture, Exts(kHeic)}, {"webp", "WebP", Family::picture, Exts(kWebp)},
    {"avif", "AVIF", Family::picture, Exts(kAvif)}, {"tiff", "TIFF", Family::picture, Exts(kTiff)},
    {"bmp", "BMP", Family::picture, Exts(kBmp)},    {"gif", "GIF", Family::picture, Exts(kGif)},
    {"ico", "ICO", Family::picture, Exts(kIco)},    {"svg", "SVG", Family::picture, Exts(kSvg)},
    {"mp3", "MP3", Family::sound, Exts(kMp3)},      {"m4a", "M4A", Family::sound, Exts(kM4a)},
    {"wav", "WAV", Family::sound, Exts(kWav)},      {"flac", "FLAC", Family::sound, Exts(kFlac)},
    {"ogg", "OGG", Family::sound, Exts(kOgg)},      {"opus", "Opus", Family::sound, Exts(kOpus)},
    {"aiff", "AIFF", Family::sound, Exts(kAiff)},   {"wma", "WMA", Family::sound, Exts(kWma)},
    {"mp4", "MP4", Family::movie, Exts(kMp4)},      {"mov", "MOV", Family::movie, Exts(kMov)},
    {"mkv", "MKV", Family::movie, Exts(kMkv)},      {"webm", "WebM", Family::movie, Exts(kWebm)},
    {"avi", "AVI", Family::movie, Exts(kAvi)},      {"wmv", "WMV", Family::movie, Exts(kWmv)},
    {"pdf", "PDF", Family::page, Exts(kPdf)},       {"docx", "Word", Family::page, Exts(kDocx)},
    {"rtf", "RTF", Family::page, Exts(kRtf)},       {"txt", "Text", Family::page, Exts(kTxt)},
    {"md", "Markdown", Family::page, Exts(kMd)},    {"html", "HTML", Family::page, Exts(kHtml)},
    {"srt", "SRT", Family::caption, Exts(kSrt)},    {"vtt", "VTT", Family::caption, Exts(kVtt)},
};

// Relies on the enumerators running from 0 to kFormatCount - 1 without gaps, so each index casts
// to a declared format.
constexpr std::array<Format, kFormatCount> make_all_formats() {
  std::array<Format, kFormatCount> all{};
  for (size_t i = 0; i < kFormatCount; ++i)
    all[i] = static_cast<Format>(i);
  return all;
}

constexpr std::array<Format, kFormatCount> kAllFormats = make_all_formats();

}  // namespace

const std::array<Format, kFormatCount>& all_formats() {
  return kAllFormats;
}

// Indexes without a range check: `format` must be one of the enumerators. The reference stays
// valid for the whole run, as do the views and spans inside the row.
const FormatInfo& format_info(Format format) {
  return kTable[static_cast<size_t>(format)];
}

std::optional<Format> format_of_path(const std::filesystem::path& path) {
  // A name that starts with its only dot has no extension, which path_extension already says.
  auto extension = path_extension(path);
  // Covers a name without a dot, one that ends in a dot, and an extension that is not valid UTF-8.
  // Only the extension is checked, so bad bytes earlier in the name do not stop a match.
  if (!extension || extension->empty() || !is_valid_utf8(*extension)) return std::nullopt;
  std::string lowered = *extension;
  for (char& c : lowered) {
    // Folds A to Z by hand, which keeps the result independent of the locale and leaves the bytes
    // of other letters untouched. "scan.TIF" becomes "tif" and finds tiff.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // No extension stands in two rows, so the walk order does not change the answer. Adding a
  // duplicate would make the earlier format win.
  for (Format format : kAllFormats) {
    for (std::string_view candidate : format_info(format).extensions) {
      if (candidate == lowered) return format;
    }
  }
  return std::nullopt;
}

std::string_view format_extension(Format format) {
  return format_info(format).id;
}

std::string_view format_label(Format format) {
  return format_info(format).label;
}

Family format_family(Format format) {
  return format_info(format).family;
}

// Compares ids as exact bytes, with no folding or trimming, and does not look at the other
// extensions of a row.
std::optional<Format> format_from_id(std::string_view id) {
  for (Format format : kAllFormats) {
    if (format_info(format).id == id) return format;
  }
  return std::nullopt;
}

std::string_view family_name(Family family) {
  switch (family) {
    case Family::picture:
      return "picture";
    case Family::sound:
      return "sound";
    case Family::movie:
      return "movie";
    case Family::page:
      return "page";
    case Family::caption:
      return "caption";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point out a new family.
  return "picture";
}

}  // namespace tovik
