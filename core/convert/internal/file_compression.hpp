// The compress tool's work on one file: a smaller copy, made by the road the source's format
// chooses, at the compression level (`squeeze`) of the output settings.
//
//   pictures  jpg, heic, webp, avif keep their format; png, tiff, bmp become webp when the
//             decoded picture has an alpha channel and jpg otherwise: scaled down to a longest
//             side and saved at a fixed quality per level;
//   media     movies and sound re-encoded by ffmpeg (compress_media);
//   pdf       its large JPEG pictures recompressed (compress_pdf_images);
//   others    gif, ico, svg, documents, captions and unknown formats packed alone into a ZIP.
//
// The output is named "{stem} compressed.{ext}" in the output folder and never replaces a file.
// A failure after the name was reserved leaves nothing under it. A blocking call, safe on any
// thread; one call owns its output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/base/output_settings.hpp"
#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

// What each compression level does to a picture.
struct PictureSqueeze {
  uint8_t quality;
  uint32_t longest_side;
};
PictureSqueeze picture_squeeze(Squeeze level);

// Compresses `input` and gives the path written: its reserved name, or the next free name of its
// reservation when another copy of the program published there first. `max_height` (pixels) holds a
// compressed video to that height; it is ignored for everything else. Failures are those of the
// road's operations (open_picture, save_picture, compress_media, compress_pdf_images, zip_files),
// unchanged; the picture, PDF and archive work runs on the blocking pool, so a step that stops
// abruptly gives its "Worker stopped: {}".
Result<std::filesystem::path> compress_file(const std::filesystem::path& input,
                                            std::optional<uint32_t> max_height,
                                            const TaskContext& context);

// The picture road's last step: `picture` scaled down (Lanczos3) so that its longer side is at
// most `longest_side`, keeping its proportions, then saved at `output` in `format` with
// `settings`, whose quality the caller has set; the scaling runs on the context's executor and
// stops when its token fires. Gives the name published, as save_picture does.
Result<std::filesystem::path> compress_picture_task(Picture picture,
                                                    const std::filesystem::path& output,
                                                    Format format, const OutputSettings& settings,
                                                    uint32_t longest_side,
                                                    const TaskContext& context);

}  // namespace tovik
