/*
 * Turns picture requests into files on disk. Each edit arm wraps its settings in an Edit and
 * passes it to checked_edit, which tests the whole list and then, through edit_pictures, opens,
 * edits and saves file by file under the shared loop's rules. The PDF and collage arms bypass that
 * loop: they check the list, reserve one output named after the first file and do all the work in
 * a single blocking call. Stopping differs accordingly: an edit run stops between files, while a
 * collage tests the token before each picture it opens.
 */
#include "core/convert/internal/picture_tools.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "core/base/blocking_pool.hpp"
#include "core/convert/internal/arms.hpp"
#include "core/convert/internal/file_loop.hpp"
#include "core/convert/internal/tool_steps.hpp"
#include "core/files/output_names.hpp"
#include "core/pdf/images_to_pdf.hpp"
#include "core/picture/adjustments.hpp"
#include "core/picture/backdrop.hpp"
#include "core/picture/collage.hpp"
#include "core/picture/colour_text.hpp"
#include "core/picture/crop.hpp"
#include "core/picture/imaging_platform.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/redaction.hpp"
#include "core/picture/save_picture.hpp"

namespace tovik {

Format edit_output_format(std::optional<Format> input, bool keep_alpha) {
  // The edit arms refuse files of unknown format beforehand, so this answer matters to direct
  // callers.
  if (!input) return Format::png;
  switch (*input) {
    case Format::jpg:
    case Format::bmp:
      // A JPEG with a rounded backdrop becomes a PNG, while the same JPEG merely rotated stays a
      // JPEG.
      return keep_alpha ? Format::png : *input;
    case Format::heic:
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

namespace convert_internal {

namespace {

// Inserted as it stands into both messages of check_input_family, so it carries its own article:
// "Add a picture first."
constexpr std::string_view kPictureLabel = "a picture";

// One edit of a picture, run on a blocking thread between opening and saving, with a context
// that runs it to its end: a file, once started, is finished.
using Edit = std::function<Result<Picture>(const Picture&, const TaskContext&)>;

Result<std::filesystem::path> edit_task(const std::filesystem::path& source,
                                        const std::filesystem::path& output, Format format,
                                        const Edit& edit, const TaskContext& context) {
  auto picture = open_picture(source);
  if (!picture) return fail(std::move(picture.error()));
  // The input picture is replaced by an empty one once the edit is done, so that the source and
  // the result are not both held while saving. An edit's result must therefore not point into the
  // picture it was given.
  auto edited = edit(*picture, context);
  if (!edited) return fail(std::move(edited.error()));
  *picture = Picture();
  return save_picture(*edited, output, format, context.settings());
}

Result<ToolOutcome> edit_pictures(const std::vector<std::filesystem::path>& files,
                                  const TaskContext& context, const Edit& edit,
                                  std::string_view suffix, bool keep_alpha) {
  // Two contexts are in play: the loop gets the caller's, whose token it tests between files, and
  // the edit gets this one, so that a stop request doesn't break off a file halfway.
  const TaskContext step_context = run_to_end_context(context);
  const auto format_for = [keep_alpha](const std::filesystem::path& file) {
    return edit_output_format(format_of_path(file), keep_alpha);
  };
  // The lambdas capture locals and `edit` by reference, which holds because the loop has finished
  // with them when it returns. Don't keep the step beyond this call.
  return for_each_file(files, kPictureEditRules,
                       reserve_and_write(
                           std::string(suffix),
                           [&](const std::filesystem::path& file) {
                             // The extension and the encoder's format both come from format_for,
                             // so the reserved name agrees with what is written into it.
                             return std::string(format_extension(format_for(file)));
                           },
                           [&](const std::filesystem::path& file,
                               const std::filesystem::path& output, const TaskContext&) {
                             return run_blocking([&] {
                               return edit_task(file, output, format_for(file), edit, step_context);
                             });
                           }),
                       context);
}

Result<ToolOutcome> checked_edit(const std::vector<std::filesystem::path>& files,
                                 const TaskContext& context, const Edit& edit,
                                 std::string_view suffix, bool keep_alpha = false) {
  // The whole list is checked before the first output is reserved, so one wrong file at the end
  // means that nothing is written for the earlier ones.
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
  // Worked out in its own statement because the settings are moved into the lambda below, and the
  // order in which a call's arguments are evaluated is not fixed.
  const bool keep_alpha = backdrop_keeps_alpha(request.settings);
  return checked_edit(
      request.files, context,
      [style = std::move(request.settings)](const Picture& p, const TaskContext& c) {
        return add_backdrop(p, style, c);
      },
      "backdrop", keep_alpha);
}

Result<ToolOutcome> run_arm(ToolRequest::CropPicture&& request, const TaskContext& context) {
  // The single file becomes a list of one, so a crop goes through the same check and loop as the
  // edits of many files.
  return checked_edit(
      {request.file}, context,
      [region = request.region](const Picture& p, const TaskContext&) {
        return crop_picture(p, region);
      },
      "cropped");
}

Result<ToolOutcome> run_arm(ToolRequest::RedactPicture&& request, const TaskContext& context) {
  // Tested before the file itself, so a request with neither areas nor a usable picture gets this
  // message.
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
  // Also guarantees that the list isn't empty, which front() below depends on.
  if (auto checked = check_input_family(request.files, Family::picture, kPictureLabel); !checked) {
    return fail(std::move(checked.error()));
  }
  // For a.png and b.png the PDF is named "a and more.pdf", or the next free name.
  const std::string_view suffix = request.files.size() == 1 ? "" : "and more";
  std::filesystem::path output = output_path(context, request.files.front(), suffix, "pdf");
  limit_to_sources(output, request.files);
  // Unlike the edits, the work gets the caller's own context, with its token and progress. The
  // outcome lists the path that comes back, not `output`, since a writer may publish under another
  // name.
  auto done = run_blocking([&] {
    return images_to_pdf(request.files, request.page_size, request.margin, output, context);
  });
  if (!done) return fail(std::move(done.error()));
  return ToolOutcome{{std::move(*done)}, std::nullopt};
}

namespace {

// A request for GIF, for example, gives a PNG, and the output's extension follows since the arm
// names the file from this result.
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

Result<std::filesystem::path> collage_task(const std::vector<std::filesystem::path>& files,
                                           const std::filesystem::path& output,
                                           const Collage& layout, Format format,
                                           const TaskContext& context) {
  // The layout needs all the pictures together, so every decoded source is in memory at once.
  std::vector<Picture> pictures;
  pictures.reserve(files.size());
  const double n = static_cast<double>(files.size());
  for (const std::filesystem::path& file : files) {
    if (context.cancelled()) return fail(CoreError::cancelled());
    auto picture = open_picture(file, context.token());
    if (!picture) return fail(std::move(picture.error()));
    pictures.push_back(std::move(*picture));
    // Opening takes the first 0.8 of the progress: with four pictures the reports are 0.2, 0.4,
    // 0.6 and 0.8.
    context.progress(std::min(static_cast<double>(pictures.size()) / n * 0.8, 1.0));
  }
  auto collage = make_collage(pictures, layout, context);
  if (!collage) return fail(std::move(collage.error()));
  // The sources are dropped before encoding to lower the memory held, so the collage must not
  // refer to their pixels.
  pictures.clear();
  return save_picture(*collage, output, format, context.settings());
}

}  // namespace

Result<ToolOutcome> run_arm(ToolRequest::Collage&& request, const TaskContext& context) {
  if (auto checked = check_input_family(request.files, Family::picture, kPictureLabel); !checked) {
    return fail(std::move(checked.error()));
  }
  // An empty list was already answered with "Add a picture first.", so this message is for exactly
  // one picture.
  if (request.files.size() < 2) return fail(error_from_message("Choose at least two pictures."));
  const Format format = collage_format(request.format);
  std::filesystem::path output =
      output_path(context, request.files.front(), "collage", format_extension(format));
  limit_to_sources(output, request.files);
  auto done = run_blocking(
      [&] { return collage_task(request.files, output, request.settings, format, context); });
  if (!done) return fail(std::move(done.error()));
  return ToolOutcome{{std::move(*done)}, std::nullopt};
}

}  // namespace convert_internal

}  // namespace tovik
