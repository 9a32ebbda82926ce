// The picture arms of the tool runner: the six edits (tune, backdrop, cropPicture,
// redactPicture, resize, rotate), which write one edited picture per input file, and the two
// that make one file of several pictures (imagesToPdf, collage).
//
// An edit opens, edits and saves one picture at a time on the blocking pool; the job's token is
// tested before each file, and a file once started runs to its end. The pieces here are pure and
// safe on any thread; the arms are reached through execute_tool.
#pragma once

#include <optional>

#include "core/base/result.hpp"
#include "core/formats/format_table.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// The format an edited picture is saved in: its own where an edit can write it, PNG where it
// cannot (ico, svg, unknown) or where transparency must be kept and the format has none (jpg,
// bmp), and HEIC only when HEIC can be written here.
Format edit_output_format(std::optional<Format> input, bool keep_alpha);

// Whether a backdrop needs transparency: a radius above 0 (rounded corners), or else the
// colour "transparent".
bool backdrop_keeps_alpha(const Backdrop& backdrop);

}  // namespace tovik
