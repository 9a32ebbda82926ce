// Making a PDF smaller by re-encoding its large JPEG pictures, and removing its metadata.
//
// Both rewrite an existing PDF (opened with open_pdf) into a new file at a path the caller
// reserved, keep the source's PDF version, and never replace an existing file. Plain blocking
// calls without shared state: any number may run at once.
#pragma once

#include <filesystem>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"

namespace tovik {

// The largest side and JPEG quality a squeeze level recompresses pictures to.
struct SqueezeTarget {
  uint32_t longest_side;
  uint8_t quality;
};
SqueezeTarget squeeze_target(Squeeze level);

// Re-encodes every picture the trailer reaches that is a JPEG (a DCTDecode filter alone) in
// DeviceRGB or DeviceGray of at least 60000 bytes, with no soft mask or mask: shrunk to fit the
// squeeze level's longest side (Lanczos3) and encoded at its quality, replacing the stored JPEG
// only when shorter. A picture that cannot be decoded stays as it is; a /Decode array stays too,
// since the new samples mean what the old ones did. Then only what the trailer reaches is kept,
// streams without a filter are Flate-compressed, and the result is written at `output` when it
// is smaller than the source, else the source is copied there unchanged. The token is tested
// before each object, progress reported as 0.9 × the objects done, then 1.
// Gives the name the result was published under: `output`, or the next free name of its
// reservation when another copy of the program published there first.
Result<std::filesystem::path> compress_pdf_images(const std::filesystem::path& source,
                                                  const std::filesystem::path& output,
                                                  const TaskContext& context);

// Writes the source without its document information dictionary (the trailer's Info) and the
// catalogue's XMP metadata stream, keeping only what the trailer still reaches; streams stay as
// they are stored. Gives the name published, as compress_pdf_images does.
Result<std::filesystem::path> strip_pdf_metadata(const std::filesystem::path& source,
                                                 const std::filesystem::path& output);

}  // namespace tovik
