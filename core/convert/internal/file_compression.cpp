/*
 * Sends one file down one of four roads, chosen by its format, and gives back the path written.
 * compress_file makes the choice through road_of; each road then reserves its own output name with
 * output_path before writing, and passes failures up unchanged. The picture road opens its input
 * before reserving, because the output's extension depends on whether the decoded picture has
 * alpha, and leaves scaling and saving to compress_picture_task. Picture, PDF and archive work
 * goes through run_blocking, while compress_media is called directly.
 */
#include "core/convert/internal/file_compression.hpp"

#include <algorithm>

#include "core/base/blocking_pool.hpp"
#include "core/convert/internal/tool_steps.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/files/output_names.hpp"
#include "core/files/zip_archive.hpp"
#include "core/media/media_compression.hpp"
#include "core/pdf/compress_pdf_images.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/pixel_ops.hpp"
#include "core/picture/save_picture.hpp"

namespace tovik {

namespace {

constexpr std::string_view kSuffix = "compressed";

enum class Road { picture, media, pdf, archive };

Road road_of(std::optional<Format> format) {
  // A file of unknown format still has a road, so compress_file may dereference the format on the
  // picture and media roads but not on the archive one.
  if (!format) return Road::archive;
  switch (*format) {
    case Format::jpg:
    case Format::heic:
    case Format::webp:
    case Format::avif:
    case Format::png:
    case Format::tiff:
    case Format::bmp:
      return Road::picture;
    case Format::pdf:
      return Road::pdf;
    default:
      // A format for which compressed_media_format has no answer, such as gif, is zipped.
      // compress_file relies on this check when it dereferences the same call's result for the
      // extension.
      return compressed_media_format(*format) ? Road::media : Road::archive;
  }
}

// The format of a compressed picture: lossy formats stay, lossless ones become JPEG, or WebP
// when they can hold transparency, so that it is not lost.
Format picture_output_format(Format source, const Picture& picture) {
  switch (source) {
    case Format::png:
    case Format::tiff:
    case Format::bmp:
      return picture.has_alpha() ? Format::webp : Format::jpg;
    default:
      return source;
  }
}

Result<std::filesystem::path> compress_picture(const std::filesystem::path& input, Format source,
                                               const TaskContext& context) {
  auto picture = run_blocking([&] { return open_picture(input, context.token()); });
  if (!picture) return fail(picture.error());
  const Format format = picture_output_format(source, *picture);
  auto output = output_path(context, input, kSuffix, format_extension(format));
  const PictureSqueeze squeeze = picture_squeeze(context.settings().squeeze);
  // A copy, so that the level's quality replaces the configured one for this save alone; the other
  // settings still apply.
  OutputSettings settings = context.settings();
  settings.quality = squeeze.quality;
  auto saved = run_blocking([&] {
    return compress_picture_task(std::move(*picture), output, format, settings,
                                 squeeze.longest_side, context);
  });
  return saved;
}

Result<std::filesystem::path> compress_pdf(const std::filesystem::path& input,
                                           const TaskContext& context) {
  auto output = output_path(context, input, kSuffix, "pdf");
  // The recompression publishes its result only when it is complete: nothing to remove.
  return run_blocking([&] { return compress_pdf_images(input, output, context); });
}

}  // namespace

PictureSqueeze picture_squeeze(Squeeze level) {
  switch (level) {
    case Squeeze::light:
      return {80, 4096};
    case Squeeze::medium:
      return {65, 2560};
    case Squeeze::strong:
      // Strong leaves the switch for the final return, which also covers a value that matches no
      // named level.
      break;
  }
  return {45, 1600};
}

Result<std::filesystem::path> compress_picture_task(Picture picture,
                                                    const std::filesystem::path& output,
                                                    Format format, const OutputSettings& settings,
                                                    uint32_t longest_side,
                                                    const TaskContext& context) {
  // Pictures are only ever scaled down: with a limit of 1600, 1200 × 800 goes straight to the
  // save, while 2000 × 1000 is first fitted to 1600 × 800.
  if (std::max(picture.width(), picture.height()) > longest_side) {
    PictureSize size = fit_inside(picture.width(), picture.height(), longest_side, longest_side);
    auto smaller =
        resample_picture(picture, size.width, size.height, ResampleFilter::lanczos3, context);
    if (!smaller) return fail(smaller.error());
    picture = std::move(*smaller);
  }
  return save_picture(picture, output, format, settings);
}

Result<std::filesystem::path> compress_file(const std::filesystem::path& input,
                                            std::optional<uint32_t> max_height,
                                            const TaskContext& context) {
  const auto format = format_of_path(input);
  switch (road_of(format)) {
    case Road::picture:
      return compress_picture(input, *format, context);
    case Road::pdf:
      return compress_pdf(input, context);
    case Road::media: {
      // The extension is that of the compressed format, not the source's: song.wav gives "song
      // compressed.m4a".
      auto output =
          output_path(context, input, kSuffix, format_extension(*compressed_media_format(*format)));
      // Nothing reaches the output unless ffmpeg succeeds, so there is nothing to remove.
      return compress_media(input, output, max_height, context);
    }
    case Road::archive:
      break;
  }
  auto archive = output_path(context, input, kSuffix, "zip");
  // zip_files takes a list, so the single input is wrapped in an array of one.
  const std::filesystem::path files[] = {input};
  // zip_files removes a partial archive itself.
  return run_blocking([&] { return zip_files(files, archive, context); });
}

}  // namespace tovik
