// The arms that work on files of any family (compress, metadata) and the PDF and file tools
// (markupPdf, mergePdf, pagesPdf, splitPdf, duplicate, checksum, zip).
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "core/base/blocking_pool.hpp"
#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/convert/file_compression.hpp"
#include "core/convert/internal/arms.hpp"
#include "core/convert/metadata_tool.hpp"
#include "core/files/checksum.hpp"
#include "core/files/duplicate.hpp"
#include "core/files/output_names.hpp"
#include "core/files/zip_archive.hpp"
#include "core/media/ffmpeg_runner.hpp"
#include "core/pdf/compress_pdf_images.hpp"
#include "core/pdf/markup_pdf.hpp"
#include "core/pdf/page_assembly.hpp"
#include "core/picture/metadata_removal.hpp"

namespace tovik {

std::vector<std::string> metadata_ffmpeg_args(const std::string& source,
                                              const std::map<std::string, std::string>& tags,
                                              bool strip, const std::string& output) {
  std::vector<std::string> args = {"-i", source, "-map",          "0",
                                   "-c", "copy", "-map_metadata", strip ? "-1" : "0"};
  for (const auto& [name, value] : tags) {
    args.push_back("-metadata");
    args.push_back(fmt::format("{}={}", name, value));
  }
  args.push_back(output);
  return args;
}

namespace convert_internal {

Result<std::string> ffmpeg_path_text(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return fail(CoreError::io(error, FileStep::read, display_name(path)));
  return absolute.string();
}

namespace {

Result<ToolOutcome> one_output(Result<void> done, std::filesystem::path output) {
  if (!done) return fail(std::move(done.error()));
  return ToolOutcome{{std::move(output)}, std::nullopt};
}

// Sound and movies: every stream copied by ffmpeg into a new file published at `output`.
Result<void> copy_streams(const std::filesystem::path& source, const std::filesystem::path& output,
                          const ToolRequest::Metadata& request, const TaskContext& context) {
  if (Result<void> regular = check_media_input(source); !regular) return regular;
  auto input = ffmpeg_path_text(source);
  if (!input) return fail(std::move(input.error()));
  if (auto found = require_ffmpeg(context); !found) return found;
  auto file = OutputFile::create(output);
  if (!file) return fail(std::move(file.error()));
  auto written = ffmpeg_path_text(file->temporary_path());
  if (!written) return fail(std::move(written.error()));
  auto ran =
      run_ffmpeg(metadata_ffmpeg_args(*input, request.tags, request.strip, *written), context, 0);
  if (!ran) return ran;
  return file->publish();
}

Result<void> clean_file(const std::filesystem::path& file, Format format,
                        const std::filesystem::path& output, const ToolRequest::Metadata& request,
                        const TaskContext& context) {
  switch (format_family(format)) {
    case Family::picture: {
      const TaskContext picture_context = run_to_end_context(context);
      return run_blocking([&] { return strip_picture_metadata(file, output, picture_context); });
    }
    case Family::sound:
    case Family::movie:
      return copy_streams(file, output, request, context);
    case Family::page:
      if (format == Format::pdf) {
        return run_blocking([&] { return strip_pdf_metadata(file, output); });
      }
      break;
    case Family::caption:
      break;
  }
  return fail(error_from_message(
      fmt::format("{} files carry no metadata Tovik can remove.", format_label(format))));
}

}  // namespace

Result<ToolOutcome> run_arm(ToolRequest::Compress&& request, const TaskContext& context) {
  if (request.files.empty()) return fail(error_from_message("Add files to compress."));
  ToolOutcome outcome;
  const double n = static_cast<double>(request.files.size());
  for (size_t i = 0; i < request.files.size(); ++i) {
    const TaskContext step = with_progress_range(context, static_cast<double>(i) / n, 1 / n);
    auto written = compress_file(request.files[i], request.max_height, step);
    if (!written) return fail(std::move(written.error()));
    outcome.outputs.push_back(std::move(*written));
  }
  return outcome;
}

Result<ToolOutcome> run_arm(ToolRequest::Metadata&& request, const TaskContext& context) {
  ToolOutcome outcome;
  for (const std::filesystem::path& file : request.files) {
    if (context.cancelled()) return fail(CoreError::cancelled());
    const std::optional<Format> format = format_of_path(file);
    if (!format) {
      return fail(
          error_from_message(fmt::format("{} isn't a format Tovik knows.", display_name(file))));
    }
    std::filesystem::path output = output_path(context, file, "clean", format_extension(*format));
    auto done = remove_output_on_error(clean_file(file, *format, output, request, context), output);
    if (!done) return fail(std::move(done.error()));
    outcome.outputs.push_back(std::move(output));
  }
  return outcome;
}

Result<ToolOutcome> run_arm(ToolRequest::MarkupPdf&& request, const TaskContext& context) {
  if (format_of_path(request.file) != Format::pdf) {
    return fail(error_from_message(fmt::format("{} isn't a PDF.", display_name(request.file))));
  }
  std::filesystem::path output = output_path(context, request.file, "marked up", "pdf");
  auto done = run_blocking([&] { return markup_pdf(request.file, request.marks, output); });
  return one_output(remove_output_on_error(std::move(done), output), std::move(output));
}

Result<ToolOutcome> run_arm(ToolRequest::MergePdf&& request, const TaskContext& context) {
  if (request.files.size() < 2) return fail(error_from_message("Choose at least two PDFs."));
  std::filesystem::path output = output_path(context, request.files.front(), "merged", "pdf");
  auto done = run_blocking([&] { return merge_pdfs(request.files, output); });
  return one_output(remove_output_on_error(std::move(done), output), std::move(output));
}

Result<ToolOutcome> run_arm(ToolRequest::PagesPdf&& request, const TaskContext& context) {
  if (request.files.empty()) return fail(error_from_message("Add a PDF first."));
  std::filesystem::path output = output_path(context, request.files.front(), "arranged", "pdf");
  auto done = run_blocking([&] { return assemble_pages(request.files, request.picks, output); });
  return one_output(remove_output_on_error(std::move(done), output), std::move(output));
}

Result<ToolOutcome> run_arm(ToolRequest::SplitPdf&& request, const TaskContext& context) {
  auto parts = run_blocking([&] { return split_pdf(request.file, request.ranges, context); });
  if (!parts) return fail(std::move(parts.error()));
  return ToolOutcome{std::move(*parts), std::nullopt};
}

Result<ToolOutcome> run_arm(ToolRequest::Duplicate&& request, const TaskContext& context) {
  // The copies run to their end once started: a cancel does not stop a duplicate job.
  const TaskContext step = run_to_end_context(context);
  ToolOutcome outcome;
  for (const std::filesystem::path& file : request.files) {
    auto copy = run_blocking([&] { return duplicate_file(file, step); });
    if (!copy) return fail(std::move(copy.error()));
    outcome.outputs.push_back(std::move(*copy));
  }
  return outcome;
}

Result<ToolOutcome> run_arm(ToolRequest::Checksum&& request, const TaskContext& context) {
  auto text = run_blocking([&] { return checksum_files(request.files, context); });
  if (!text) return fail(std::move(text.error()));
  return ToolOutcome{{}, std::move(*text)};
}

Result<ToolOutcome> run_arm(ToolRequest::Zip&& request, const TaskContext& context) {
  if (request.files.empty()) return fail(error_from_message("Add files to zip."));
  const std::string stem =
      request.files.size() == 1 ? output_stem(request.files.front()) : std::string("Archive");
  std::filesystem::path archive = reserve_output_path(
      output_folder(context.settings(), request.files.front()), stem, "", "zip");
  auto done = run_blocking([&] { return zip_files(request.files, archive, context); });
  if (!done) {
    remove_output_after(done.error(), archive);
    return fail(std::move(done.error()));
  }
  return ToolOutcome{{std::move(archive)}, std::nullopt};
}

}  // namespace convert_internal

}  // namespace tovik
