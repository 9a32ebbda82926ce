// The format table: the system's one vocabulary of file formats.
//
// Exactly 32 formats in five families, in a fixed order that is behaviour: the catalog lists them
// in it, and the search for a file's format walks it. A file whose name ends in none of the
// table's extensions has no format. The table is constant; every function here is pure and safe
// on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace tovik {

enum class Family : uint8_t { picture, sound, movie, page, caption };

// Enumerators carry the format ids; the absence of a format is an empty std::optional<Format>.
// One line per family.
// clang-format off
enum class Format : uint8_t {
  jpg, png, heic, webp, avif, tiff, bmp, gif, ico, svg,
  mp3, m4a, wav, flac, ogg, opus, aiff, wma,
  mp4, mov, mkv, webm, avi, wmv,
  pdf, docx, rtf, txt, md, html,
  srt, vtt,
};
// clang-format on

inline constexpr size_t kFormatCount = 32;

// One row of the table as the catalog shows it.
struct FormatInfo {
  std::string_view id;
  std::string_view label;
  Family family;
  // The file-name extensions that identify the format; the first is always the id.
  std::span<const std::string_view> extensions;
};

// The 32 formats in table order.
const std::array<Format, kFormatCount>& all_formats();

const FormatInfo& format_info(Format format);

// The format of a file, judged by its name's last extension alone (any ASCII case).
std::optional<Format> format_of_path(const std::filesystem::path& path);

// The id, which is also the extension of every output file of the format.
std::string_view format_extension(Format format);
std::string_view format_label(Format format);
Family format_family(Format format);
// Exact, case-sensitive match against the ids only: "jpeg" and "PNG" find nothing.
std::optional<Format> format_from_id(std::string_view id);

std::string_view family_name(Family family);

}  // namespace tovik
