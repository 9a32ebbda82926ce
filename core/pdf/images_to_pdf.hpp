// Pictures to PDF: one new PDF with one page per picture, in the order given.
//
// Every picture is flattened onto white, stored as a JPEG image and drawn scaled and centred on
// its page: a page of the picture's own size (one pixel to one point) plus the margin, or an A4
// or US Letter page turned to the picture's orientation. The file is written only once every
// picture has been read; a failure or a cancel leaves no file behind.
//
// A blocking call without shared state; any number may run at once, each on its own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// The widest margin a page keeps free on each side, in points.
inline constexpr double kMaxPictureMargin = 144;

// Where a picture goes on its page, in points from the page's lower left corner.
struct PicturePlacement {
  double page_width = 0;
  double page_height = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The page and the drawn rectangle of a w × h picture. A picture wider than tall gets a landscape
// A4 or Letter page; a square one a portrait page. It is scaled, up or down, to fill the page less
// the margin on every side, and centred. The margin is held to 0…kMaxPictureMargin (a value that
// is not a number counts as 0), so that the free area of a page is never negative.
PicturePlacement place_picture(uint32_t width, uint32_t height, PageSize page_size, double margin);

// The page contents that draw image /Im0 into its placement:
// "q {w} 0 0 {h} {x} {y} cm /Im0 Do Q", each number with three decimals.
std::string picture_page_contents(const PicturePlacement& placement);

// Writes the pictures at `pictures` as a PDF at `output`. Tests the context's token before each
// picture (Cancelled), reports progress after each page, and encodes at the settings' quality
// but at least 70. The errors of open_picture and encode_jpeg pass unchanged; writing the file
// fails only with Io. Gives the name the PDF was published under: `output`, or the next free name
// of its reservation when another copy of the program published there first.
Result<std::filesystem::path> images_to_pdf(std::span<const std::filesystem::path> pictures,
                                            PageSize page_size, double margin,
                                            const std::filesystem::path& output,
                                            const TaskContext& context);

// The PDF target of a picture's conversion: a one-page PDF at `output` whose page is exactly the
// picture's size in points (one pixel to one point), without margin. As images_to_pdf.
Result<std::filesystem::path> picture_to_pdf(const std::filesystem::path& picture,
                                             const std::filesystem::path& output,
                                             const TaskContext& context);

}  // namespace tovik
