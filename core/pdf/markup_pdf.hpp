// Drawing the user's marks onto the pages of a PDF: translucent highlights, boxes, ink strokes
// and text.
//
// A mark's positions are fractions of the page as the user sees it (its rotation applied), from
// the top-left corner; they are mapped onto the page's crop box (else its media box, else US
// Letter) through its rotation, which counts only as 90, 180 or 270 (see rotation_value). Each
// marked page gets its old contents wrapped in q/Q and one new content stream with the drawing,
// and its own copy of its resources naming a shared graphics state (TovikHL: 0.38 opacity,
// multiply) and Helvetica (TovikF). Everything else in the document stays as it was; the source's
// PDF version is kept. The output is a new file, written only once complete.
//
// Plain blocking calls without shared state: any number may run at once.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/records/mark.hpp"

namespace tovik {

// The marks drawn onto the source's pages, saved at `output`. Fails with "Page {n} doesn't
// exist." for the lowest page past the end (nothing written), the errors of open_pdf, a message
// when a page's resources refer to something that is not a dictionary, or Io. Gives the name the
// result was published under: `output`, or the next free name of its reservation when another
// copy of the program published there first.
Result<std::filesystem::path> markup_pdf(const std::filesystem::path& source,
                                         std::span<const Mark> marks,
                                         const std::filesystem::path& output);

// A colour text "#RRGGBB" (any number of leading '#', anything after six bytes ignored) as three
// fractions; black when fewer than six bytes remain, 0 for a pair that is not hexadecimal.
std::array<double, 3> parse_hex_color(std::string_view text);

// The page geometry marks are mapped with.
struct PageFrame {
  double x0 = 0, y0 = 0, width = 612, height = 792;  // the box: corner and signed sides
  int rotation = 0;                                  // 0..359
};

// The content-stream operators of one mark on a page of that frame ("" for an ink stroke of
// fewer than two points and for an empty text).
std::string mark_operators(const Mark& mark, const PageFrame& frame);

}  // namespace tovik
