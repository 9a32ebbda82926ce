// The picture arms of the tool runner: the six edits (tune, backdrop, cropPicture,
// redactPicture, resize, rotate), which write one edited picture per input file, and the two
// that make one file of several pictures (imagesToPdf, collage).
//
// An edit opens, edits and saves one picture at a time on the blocking pool; the job's token is
// tested before each file, and a file once started runs to its end. The pieces here are pure and
// safe on any thread; the arms are reached through execute_tool.
#pragma once

#include <cstdint>
#include <optional>

#include "core/base/result.hpp"
#include "core/formats/format_table.hpp"
#include "core/picture/picture.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// The format an edited picture is saved in: its own where an edit can write it, PNG where it
// cannot (ico, svg, unknown) or where transparency must be kept and the format has none (jpg,
// bmp), and HEIC only when HEIC can be written here.
Format edit_output_format(std::optional<Format> input, bool keep_alpha);

// Whether a backdrop needs transparency: a radius above 0 (rounded corners), or else the
// colour "transparent".
bool backdrop_keeps_alpha(const Backdrop& backdrop);

// A rectangle of pixels.
struct PixelRect {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The part of a width × height picture that a region of fractions names: each fraction clamped
// to 0…1 (NaN as 0), rounded half away from zero, at least one pixel wide and high and always
// inside the picture. The picture's sides must be at least 1.
PixelRect crop_rectangle(const Region& region, uint32_t width, uint32_t height);

// The rectangle cut out of the picture, in its layout; the rectangle must lie inside it.
Result<Picture> crop_picture(const Picture& picture, const PixelRect& rect);

}  // namespace tovik
