#include "core/convert/file_conversion.hpp"

#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/blocking_pool.hpp"
#include "core/base/held_folders.hpp"
#include "core/base/held_sources.hpp"
#include "core/base/paths.hpp"
#include "core/convert/document_conversion.hpp"
#include "core/convert/internal/tool_steps.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/files/output_names.hpp"
#include "core/formats/conversion_targets.hpp"
#include "core/media/captions.hpp"
#include "core/media/media_conversion.hpp"
#include "core/pdf/images_to_pdf.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdf/pdf_render.hpp"
#include "core/picture/picture_conversion.hpp"

namespace tovik {

namespace {

// The engine operation for a single output, as the route names it, giving the name it published.
// Everything but ffmpeg runs on the blocking pool.
Result<std::filesystem::path> run_engine(Engine engine, const std::filesystem::path& source,
                                         Format source_format, Format target,
                                         const std::filesystem::path& output,
                                         const TaskContext& context) {
  switch (engine) {
    case Engine::picture:
      return run_blocking([&] { return convert_picture(source, target, output, context); });
    case Engine::picture_to_pdf:
      return run_blocking([&] { return picture_to_pdf(source, output, context); });
    case Engine::media:
      return convert_media(source, output, source_format, target, context);
    case Engine::document:
    case Engine::pdf_pages:  // a PDF of one page: the picture of that page
      return run_blocking(
          [&] { return convert_document(source, source_format, target, output, context); });
    case Engine::captions:
      return run_blocking([&] { return convert_captions(source, target, output, context); });
  }
  return fail(error_from_message("Unsupported conversion."));
}

}  // namespace

Result<std::vector<std::filesystem::path>> convert_file(const std::filesystem::path& source,
                                                        Format target, const TaskContext& context) {
  const std::optional<Format> source_format = format_of_path(source);
  if (!source_format) {
    return fail(
        error_from_message(fmt::format("{} isn't a format Tovik knows.", display_name(source))));
  }
  const std::optional<Engine> engine = route_engine(*source_format, target);
  if (!engine) {
    return fail(error_from_message(
        fmt::format("{} can't become {}.", format_label(*source_format), format_label(target))));
  }
  if (context.cancelled()) return fail(CoreError::cancelled());
  // From here on the source is the file its name leads to now, and the results go to the folder
  // the output setting's name leads to now, whatever becomes of the names.
  const std::vector<std::filesystem::path> folders = chosen_output_folders(context.settings());
  const SourceHold hold(std::span(&source, 1), folders);

  if (*engine == Engine::pdf_pages) {
    auto pages = run_blocking([&] { return pdf_page_count(source); });
    if (!pages) return fail(std::move(pages.error()));
    if (*pages >= 2) {
      // Built out of sight and published whole: a kill leaves no folder of some of the pages.
      auto folder = staged_output_dir(context, source, format_extension(target));
      if (!folder) return fail(std::move(folder.error()));
      auto pictures = run_blocking(
          [&] { return pdf_to_pictures(source, folder->temporary_path(), target, context); });
      if (!pictures) return fail(std::move(pictures.error()));
      if (auto published = folder->publish(); !published) {
        return fail(std::move(published.error()));
      }
      // The folder may have taken the next free name of its reservation.
      for (std::filesystem::path& picture : *pictures)
        picture = folder->published(picture);
      return pictures;
    }
  }

  const std::filesystem::path output = output_path(context, source, "", format_extension(target));
  auto done = run_engine(*engine, source, *source_format, target, output, context);
  if (!done) return fail(std::move(done.error()));
  if (!entry_exists(*done)) return fail(error_from_message("The conversion produced no file."));
  return std::vector<std::filesystem::path>{std::move(*done)};
}

}  // namespace tovik
