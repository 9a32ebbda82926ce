/*
 * Turns requests for picture tools into saved files. Each run_arm overload for an edit wraps one
 * picture operation, with its settings captured, in a function object and hands it to
 * checked_edit, which checks the inputs and passes them to edit_pictures to loop over. For each
 * file the output format is settled first, then the name whose extension depends on it, and then
 * edit_task opens, edits and saves. The PDF and collage overloads skip that loop: they make the
 * same input check, name one output after the first file and do the whole job in a single blocking
 * step. Errors travel back as Result values, and a failed step goes through remove_output_on_error
 * before its error is returned.
 */
#include "core/convert/picture_tools.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "core/base/blocking_pool.hpp"
#include "core/convert/internal/arms.hpp"
#include "core/files/output_names.hpp"
#include "core/pdf/images_to_pdf.hpp"
#include "core/picture/adjustments.hpp"
#include "core/picture/backdrop.hpp"
#include "core/picture/collage.hpp"
#include "core/picture/colour_text.hpp"
#include "core/picture/imaging_platform.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/redaction.hpp"
#include "core/picture/save_picture.hpp"

namespace tovik {

Format edit_output_format(std::optional<Format> input, bool keep_alpha) {
  if (!input) return Format::png;
  switch (*input) {
    case Format::jpg:
    case Format::bmp:
      return keep_alpha ? Format::png : *input;
    case Format::heic:
      // The answer depends on the machine at run time, so the same HEIC input may come out with
      // either extension. keep_alpha plays no part here.
      return heif_encoder_available() ? Format::heic : Format::png;
    case Format::png:
    case Format::webp:
    case Format::avif:
    case Format::tiff:
    case Format::gif:
      return *input;
    default:
      return Format::png;
  }
}

bool backdrop_keeps_alpha(const Backdrop& backdrop) {
  if (backdrop.radius > 0) return true;
  return is_transparent(backdrop.color);
}

namespace {

double clamp_fraction(double value) {
  // NaN needs its own test: it compares false with everything, so it would pass both the test
  // against 0 and std::min unchanged and reach the integer conversion further on.
  if (std::isnan(value) || value < 0) return 0;
  return std::min(value, 1.0);
}

// std::round takes halves away from zero, so 0.5 of 5 pixels is 3. The clamp to the range of
// uint32_t matters because converting an out-of-range double to an integer is undefined.
uint32_t pixels_of(double fraction, uint32_t side) {
  const double value = std::round(fraction * side);
  return static_cast<uint32_t>(std::clamp(value, 0.0, 4294967295.0));
}

// One side of the rectangle: its start and length along a side of `side` pixels.
std::pair<uint32_t, uint32_t> span_of(double start, double length, uint32_t side) {
  // With a side of 100, a start of 0.75 and a length of 0.5 give first 75 and room 25, so the 50
  // pixels asked for become 25. With a side of 10 and a start of 1.0, first is 10 and room is 0;
  // the count is raised to 1 and the start pulled back to 9, the last pixel.
  const uint32_t first = pixels_of(clamp_fraction(start), side);
  // The subtraction is unsigned and would wrap to a huge number if first were ever larger than
  // side.
  const uint32_t room = first > side ? 0 : side - first;
  // The upper bound is raised to at least 1 because std::clamp is undefined when its upper bound
  // is below its lower one, which a room of 0 would cause.
  const uint32_t count =
      std::clamp(pixels_of(clamp_fraction(length), side), uint32_t{1}, std::max(room, uint32_t{1}));
  // A side of 0 would make side - 1 wrap, hence the rule that sides are at least 1.
  return {std::min(first, side - 1), count};
}

}  // namespace

PixelRect crop_rectangle(const Region& region, uint32_t width, uint32_t height) {
  const auto [left, w] = span_of(region.x, region.w, width);
  const auto [top, h] = span_of(region.y, region.h, height);
  return {left, top, w, h};
}

Result<Picture> crop_picture(const Picture& picture, const PixelRect& rect) {
  auto cut = Picture::blank(rect.width, rect.height, picture.layout());
  if (!cut) return cut;
  // Columns are skipped in bytes, so a left of 10 in a layout of 3 bytes per pixel starts 30 bytes
  // into the row. Widening before the multiplication keeps it out of 32-bit arithmetic.
  const size_t offset = static_cast<size_t>(rect.left) * pixel_bytes(picture.layout());
  for (uint32_t y = 0; y < rect.height; ++y) {
    std::memcpy(cut->row(y).data(), picture.row(rect.top + y).data() + offset, cut->stride());
  }
  return cut;
}

namespace convert_internal {

namespace {

constexpr std::string_view kPictureLabel = "a picture";

// One edit of a picture, run on a blocking thread between opening and saving, with a context
// that runs it to its end: a file, once started, is finished.
using Edit = std::function<Result<Picture>(const Picture&, const TaskContext&)>;

Result<void> edit_task(const std::filesystem::path& source, const std::filesystem::path& output,
                       Format format, const Edit& edit, const TaskContext& context) {
  auto picture = open_picture(source);
  if (!picture) return fail(std::move(picture.error()));
  auto edited = edit(*picture, context);
  if (!edited) return fail(std::move(edited.error()));
  *picture = Picture();
  // The opened picture has been replaced by an empty one before this call, so its pixels are not
  // held in memory while the result is encoded. The edit must therefore return a picture that does
  // not refer to its input.
  return save_picture(*edited, output, format, context.settings());
}

// Stops at the first failure or cancellation and returns only the error: if the third of five
// files fails, the names of the two already saved are not reported, and only the third output is
// handed to remove_output_on_error.
Result<ToolOutcome> edit_pictures(const std::vector<std::filesystem::path>& files,
                                  const TaskContext& context, const Edit& edit,
                                  std::string_view suffix, bool keep_alpha) {
  ToolOutcome outcome;
  const TaskContext step_context = run_to_end_context(context);
  const size_t n = files.size();
  for (size_t i = 0; i < n; ++i) {
    // Asks the caller's context, not step_context, which is meant to carry a started file through
    // to its end.
    if (context.cancelled()) return fail(CoreError::cancelled());
    const std::filesystem::path& file = files[i];
    const Format format = edit_output_format(format_of_path(file), keep_alpha);
    // The name must follow the chosen format, not the input's: a jpg edited with keep_alpha is
    // named and written as a PNG.
    std::filesystem::path output = output_path(context, file, suffix, format_extension(format));
    auto done = remove_output_on_error(
        run_blocking([&] { return edit_task(file, output, format, edit, step_context); }), output);
    if (!done) return fail(std::move(done.error()));
    // The path is moved away only here, after the step and its clean-up have finished using it.
    outcome.outputs.push_back(std::move(output));
    context.progress(std::min(static_cast<double>(i + 1) / static_cast<double>(n), 1.0));
  }
  return outcome;
}

Result<ToolOutcome> checked_edit(const std::vector<std::filesystem::path>& files,
                                 const TaskContext& context, const Edit& edit,
                                 std::string_view suffix, bool keep_alpha = false) {
  if (auto checked = check_input_family(files, Family::picture, kPictureLabel); !checked) {
    return fail(std::move(checked.error()));
  }
  return edit_pictures(files, context, edit, suffix, keep_alpha);
}

}  // namespace

Result<ToolOutcome> run_arm(ToolRequest::Tune&& request, const TaskContext& context) {
  return checked_edit(
      request.files, context,
      [tune = request.settings](const Picture& p, const TaskContext& c) {
        return tune_picture(p, tune, c);
      },
      "adjusted");
}

Result<ToolOutcome> run_arm(ToolRequest::Backdrop&& request, const TaskContext& context) {
  // Worked out before the call because the settings are moved into the lambda below.
  const bool keep_alpha = backdrop_keeps_alpha(request.settings);
  return checked_edit(
      request.files, context,
      [style = std::move(request.settings)](const Picture& p, const TaskContext& c) {
        return add_backdrop(p, style, c);
      },
      "backdrop", keep_alpha);
}

Result<ToolOutcome> run_arm(ToolRequest::CropPicture&& request, const TaskContext& context) {
  return checked_edit(
      {request.file}, context,
      [region = request.region](const Picture& p, const TaskContext&) -> Result<Picture> {
        // An empty picture is passed through unchanged, since crop_rectangle needs sides of at
        // least 1. The rectangle is computed inside the edit because the size is known only once
        // the file is open: x 0.25 and w 0.5 on a width of 400 give left 100 and width 200.
        if (p.empty()) return p;
        return crop_picture(p, crop_rectangle(region, p.width(), p.height()));
      },
      "cropped");
}

Result<ToolOutcome> run_arm(ToolRequest::RedactPicture&& request, const TaskContext& context) {
  // Tested before the regions are moved into the edit, and before any file is opened or output
  // named.
  if (request.regions.empty()) {
    return fail(error_from_message("Draw at least one area to hide."));
  }
  return checked_edit(
      {request.file}, context,
      [regions = std::move(request.regions), style = request.style](
          const Picture& p, const TaskContext& c) { return redact_picture(p, regions, style, c); },
      "redacted");
}

Result<ToolOutcome> run_arm(ToolRequest::Resize&& request, const TaskContext& context) {
  return checked_edit(
      request.files, context,
      [size = request.settings](const Picture& p, const TaskContext& c) {
        return resize_picture(p, size, c);
      },
      "resized");
}

Result<ToolOutcome> run_arm(ToolRequest::Rotate&& request, const TaskContext& context) {
  return checked_edit(
      request.files, context,
      [turn = request.turn](const Picture& p, const TaskContext& c) {
        return rotate_picture(p, turn, c);
      },
      "rotated");
}

Result<ToolOutcome> run_arm(ToolRequest::ImagesToPdf&& request, const TaskContext& context) {
  if (auto checked = check_input_family(request.files, Family::picture, kPictureLabel); !checked) {
    return fail(std::move(checked.error()));
  }
  const std::string_view suffix = request.files.size() == 1 ? "" : "and more";
  std::filesystem::path output = output_path(context, request.files.front(), suffix, "pdf");
  // The caller's own context goes in here, not one made by run_to_end_context as for the edits.
  auto done = remove_output_on_error(run_blocking([&] {
                                       return images_to_pdf(request.files, request.page_size,
                                                            request.margin, output, context);
                                     }),
                                     output);
  if (!done) return fail(std::move(done.error()));
  return ToolOutcome{{std::move(output)}, std::nullopt};
}

namespace {

// Formats other than these three fall back to PNG without an error. The result also decides the
// file extension, so name and content agree.
Format collage_format(Format requested) {
  switch (requested) {
    case Format::jpg:
    case Format::png:
    case Format::webp:
      return requested;
    default:
      return Format::png;
  }
}

Result<void> collage_task(const std::vector<std::filesystem::path>& files,
                          const std::filesystem::path& output, const Collage& layout, Format format,
                          const TaskContext& context) {
  // Every source stays decoded in memory until the collage is made, because make_collage takes
  // them together; memory use grows with the number and size of the pictures.
  std::vector<Picture> pictures;
  pictures.reserve(files.size());
  const double n = static_cast<double>(files.size());
  for (const std::filesystem::path& file : files) {
    if (context.cancelled()) return fail(CoreError::cancelled());
    auto picture = open_picture(file);
    if (!picture) return fail(std::move(picture.error()));
    pictures.push_back(std::move(*picture));
    // Opening the files accounts for the first 80 percent of the progress: four pictures report
    // 0.2, 0.4, 0.6 and 0.8.
    context.progress(std::min(static_cast<double>(pictures.size()) / n * 0.8, 1.0));
  }
  auto collage = make_collage(pictures, layout, context);
  if (!collage) return fail(std::move(collage.error()));
  // Releases the sources before encoding, when only the finished collage is still needed.
  pictures.clear();
  return save_picture(*collage, output, format, context.settings());
}

}  // namespace

Result<ToolOutcome> run_arm(ToolRequest::Collage&& request, const TaskContext& context) {
  if (auto checked = check_input_family(request.files, Family::picture, kPictureLabel); !checked) {
    return fail(std::move(checked.error()));
  }
  // Comes after the family check, so a single file of the wrong kind is reported as such and not
  // as too few pictures.
  if (request.files.size() < 2) return fail(error_from_message("Choose at least two pictures."));
  const Format format = collage_format(request.format);
  std::filesystem::path output =
      output_path(context, request.files.front(), "collage", format_extension(format));
  auto done = remove_output_on_error(
      run_blocking(
          [&] { return collage_task(request.files, output, request.settings, format, context); }),
      output);
  if (!done) return fail(std::move(done.error()));
  return ToolOutcome{{std::move(output)}, std::nullopt};
}

}  // namespace convert_internal

}  // namespace tovik
