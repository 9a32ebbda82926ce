// SVG rendering: a drawing becomes an rgba8 picture.
//
// A drawing smaller than the target is enlarged until its longer side reaches it; a larger one is
// drawn at its own size; nothing is shrunk. Linked files are found beside the SVG file: only
// regular files inside its folder, none of them hidden, read here and handed to the renderer as
// private copies (internal/svg_links.hpp), so that a named pipe or a device there never stalls it
// and a key in a hidden folder is never drawn. Text is set with the system's installed fonts.
// The renderer cannot be stopped inside a tile, so a drawing whose filters would cost it too much
// is refused before anything is drawn (internal/svg_cost.hpp), and so is one whose groups and
// references nest deeper than the renderer's recursion can take. The renderer runs on a thread
// of its own, with a stack of a known size, while the caller waits. Safe on any thread; nothing
// is shared between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>

#include "core/base/result.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

// The longer side open_picture renders small drawings to.
inline constexpr uint32_t kSvgTarget = 2048;

// The pixel size of a drawing of w × h user units for a target longer side: scale
// s = max(target / L, 1) with L the longer side (w when h is not a number; a ratio that is not a
// number gives 1), each side ceil(side · s) held to 0…4,294,967,295, then a 0 made 1.
struct SvgSize {
  double scale;
  uint32_t width;
  uint32_t height;
};
SvgSize svg_pixel_size(float width, float height, uint32_t target);

// Renders the SVG file at the size svg_pixel_size gives for the drawing's own size: its width and
// height; where one is a percentage, its viewBox's size or proportions; without either, as far
// from its origin as its content reaches (nothing for an empty drawing, which gives one clear
// pixel). Tests `stop` before each tile.
// Failures: "Couldn't read {}." when the file cannot be read; "Couldn't read the SVG: {}" with
// the parser's text when it does not parse; "The SVG is too large." when the width exceeds
// 536,870,911 pixels (a row would pass 2^31 − 1 bytes), when the picture, with the surfaces its
// filters hold, would pass the 512 MiB decoding limit of every codec (judged before anything is
// drawn) or when its memory cannot be had; "Couldn't read the SVG: its filters would take too long
// to draw." past about ten seconds of a core; "Couldn't read the SVG: it holds {}, which can't be
// drawn." for what the renderer cannot take; "Couldn't read {}: its groups and references nest
// too deeply to draw." (the display name) past 1,024 elements on one road of its recursion;
// "OS can't spawn worker thread: {}" when the drawing's thread cannot start; Io when the linked
// files' copies cannot be made; Cancelled when `stop` fires.
Result<Picture> render_svg(const std::filesystem::path& path, uint32_t target,
                           const std::stop_token& stop = {});

}  // namespace tovik
