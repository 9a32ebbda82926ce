// FileInfo: what the inspect command tells the interface about one file, and its JSON form.
//
// What cannot be learned of a file stays absent or empty; nothing here fails. A plain value,
// built by one inspection and written once; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/formats/format_table.hpp"
#include "core/media/media_probe.hpp"

namespace tovik {

struct FileInfo {
  // The path exactly as asked about, and its display name.
  std::filesystem::path path{};
  std::string name{};
  // The length in bytes, links followed; 0 when it cannot be read.
  uint64_t size = 0;
  // The format the extension names and its family; neither for an extension outside the table.
  std::optional<Format> format{};
  std::optional<Family> family{};
  // The picture size: a picture's from its header, a movie's from its probe. Both or neither.
  std::optional<uint32_t> width{};
  std::optional<uint32_t> height{};
  // Seconds, from the probe of a sound or movie (0 when the file states none); always finite.
  std::optional<double> duration{};
  // The page count of a PDF.
  std::optional<size_t> pages{};
  // The probe's detail rows, then at most 12 of its tags as (key, value); empty without a probe.
  std::vector<MediaDetail> details{};

  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

// The interface's FileInfo object: "path", "name", "size", "format", "family", "width",
// "height", "duration", "pages" and "details" in that order, the format and family as their
// words, each detail as a [label, value] array, and null for what is absent.
nlohmann::ordered_json file_info_json(const FileInfo& info);

}  // namespace tovik
