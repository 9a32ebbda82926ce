// The arms that work on files of any family (compress, metadata) and the PDF and file tools
// (markupPdf, mergePdf, pagesPdf, splitPdf, duplicate, checksum, zip).
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "core/base/blocking_pool.hpp"
#include "core/base/paths.hpp"
#include "core/convert/internal/arms.hpp"
#include "core/convert/internal/file_compression.hpp"
#include "core/convert/internal/file_loop.hpp"
#include "core/convert/internal/metadata_tool.hpp"
#include "core/convert/internal/tool_steps.hpp"
#include "core/files/checksum.hpp"
#include "core/files/duplicate.hpp"
#include "core/files/output_names.hpp"
#include "core/files/zip_archive.hpp"
#include "core/media/ffmpeg_output.hpp"
#include "core/media/ffmpeg_runner.hpp"
#include "core/media/media_paths.hpp"
#include "core/pdf/compress_pdf_images.hpp"
#include "core/pdf/markup_pdf.hpp"
#include "core/pdf/page_assembly.hpp"
#include "core/picture/metadata_removal.hpp"

namespace tovik {

namespace {

// The kinds of stream, by ffmpeg's stream specifiers, that a file of `format` cannot hold and
// a copy leaves out: its muxer refuses them, and with them the whole copy. None holds data
// streams (a book's chapter text track, a timecode track; chapters themselves are copied as
// chapters); WAV holds one sound stream and nothing else (an ID3 tag's cover picture is a
// picture stream to ffmpeg), Ogg and Opus only sound; Matroska alone holds attachments.
std::vector<std::string_view> kinds_left_out(Format format) {
  switch (format) {
    case Format::mkv:
      return {"d"};
    case Format::mp4:
    case Format::mov:
    case Format::m4a:
    case Format::webm:
      return {"d", "t"};
    case Format::wav:
    case Format::ogg:
    case Format::opus:
      return {"v", "s", "d", "t"};
    default:
      return {"s", "d", "t"};
  }
}

}  // namespace

std::vector<std::string> metadata_ffmpeg_args(std::vector<std::string> input, Format format,
                                              const std::map<std::string, std::string>& tags,
                                              bool strip) {
  std::vector<std::string> args = std::move(input);
  args.insert(args.end(), {"-map", "0"});
  for (std::string_view kind : kinds_left_out(format)) {
    args.push_back("-map");
    args.push_back(fmt::format("-0:{}", kind));
  }
  args.insert(args.end(), {"-c", "copy", "-map_metadata", strip ? "-1" : "0"});
  for (const auto& [name, value] : tags) {
    args.push_back("-metadata");
    args.push_back(fmt::format("{}={}", name, value));
  }
  return args;
}

namespace convert_internal {

namespace {

Result<ToolOutcome> one_output(Result<std::filesystem::path> done) {
  if (!done) return fail(std::move(done.error()));
  return ToolOutcome{{std::move(*done)}, std::nullopt};
}

// Sound and movies: every stream copied by ffmpeg into a new file published at `output`.
Result<std::filesystem::path> copy_streams(const std::filesystem::path& source, Format format,
                                           const std::filesystem::path& output,
                                           const ToolRequest::Metadata& request,
                                           const TaskContext& context) {
  // ffmpeg copies the streams unprobed, so a file it could not read is refused in its words.
  if (auto found = require_ffmpeg(context); !found) return fail(found.error());
  // ffmpeg copies the tags appended to a bare run of frames as if they were sound.
  const bool frames = format == Format::mp3 || format == Format::flac;
  auto input = frames ? media_input_args_before_tags(source, MediaRefusal::ffmpeg)
                      : media_input_args(source, MediaRefusal::ffmpeg);
  if (!input) return fail(std::move(input.error()));
  return run_ffmpeg_into(
      metadata_ffmpeg_args(std::move(*input), format, request.tags, request.strip), output, context,
      0, source);
}

Result<std::filesystem::path> clean_file(const std::filesystem::path& file, Format format,
                                         const std::filesystem::path& output,
                                         const ToolRequest::Metadata& request,
                                         const TaskContext& context) {
  switch (format_family(format)) {
    case Family::picture: {
      const TaskContext picture_context = run_to_end_context(context);
      return run_blocking([&] { return strip_picture_metadata(file, output, picture_context); });
    }
    case Family::sound:
    case Family::movie:
      return copy_streams(file, format, output, request, context);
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
  return for_each_file(
      request.files, kSharedProgressRules,
      [&](const std::filesystem::path& file, const TaskContext& step) {
        return compress_file(file, request.max_height, step);
      },
      context);
}

Result<ToolOutcome> run_arm(ToolRequest::Metadata&& request, const TaskContext& context) {
  return for_each_file(request.files, kMetadataRules,
                       reserve_and_write(
                           "clean",
                           [](const std::filesystem::path& file) -> Result<std::string> {
                             const std::optional<Format> format = format_of_path(file);
                             if (!format) {
                               return fail(error_from_message(fmt::format(
                                   "{} isn't a format Tovik knows.", display_name(file))));
                             }
                             return std::string(format_extension(*format));
                           },
                           [&](const std::filesystem::path& file,
                               const std::filesystem::path& output, const TaskContext& step) {
                             return clean_file(file, *format_of_path(file), output, request, step);
                           }),
                       context);
}

Result<ToolOutcome> run_arm(ToolRequest::MarkupPdf&& request, const TaskContext& context) {
  if (format_of_path(request.file) != Format::pdf) {
    return fail(error_from_message(fmt::format("{} isn't a PDF.", display_name(request.file))));
  }
  std::filesystem::path output = output_path(context, request.file, "marked up", "pdf");
  auto done = run_blocking([&] { return markup_pdf(request.file, request.marks, output); });
  return one_output(std::move(done));
}

Result<ToolOutcome> run_arm(ToolRequest::MergePdf&& request, const TaskContext& context) {
  if (request.files.size() < 2) return fail(error_from_message("Choose at least two PDFs."));
  std::filesystem::path output = output_path(context, request.files.front(), "merged", "pdf");
  limit_to_sources(output, request.files);
  auto done = run_blocking([&] { return merge_pdfs(request.files, output); });
  return one_output(std::move(done));
}

Result<ToolOutcome> run_arm(ToolRequest::PagesPdf&& request, const TaskContext& context) {
  if (request.files.empty()) return fail(error_from_message("Add a PDF first."));
  std::filesystem::path output = output_path(context, request.files.front(), "arranged", "pdf");
  limit_to_sources(output, request.files);
  auto done = run_blocking([&] { return assemble_pages(request.files, request.picks, output); });
  return one_output(std::move(done));
}

Result<ToolOutcome> run_arm(ToolRequest::SplitPdf&& request, const TaskContext& context) {
  auto parts = run_blocking([&] { return split_pdf(request.file, request.ranges, context); });
  if (!parts) return fail(std::move(parts.error()));
  return ToolOutcome{std::move(*parts), std::nullopt};
}

Result<ToolOutcome> run_arm(ToolRequest::Duplicate&& request, const TaskContext& context) {
  // The copies run to their end once started: a cancel does not stop a duplicate job.
  const TaskContext step = run_to_end_context(context);
  return for_each_file(
      request.files, kQuietRules,
      [&](const std::filesystem::path& file, const TaskContext&) {
        return run_blocking([&] { return duplicate_file(file, step); });
      },
      context);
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
  limit_to_sources(archive, request.files);
  auto done = run_blocking([&] { return zip_files(request.files, archive, context); });
  if (!done) return fail(std::move(done.error()));
  return ToolOutcome{{std::move(*done)}, std::nullopt};
}

}  // namespace convert_internal

}  // namespace tovik
