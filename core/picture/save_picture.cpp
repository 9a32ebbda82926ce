#include "core/picture/save_picture.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/picture/flatten.hpp"
#include "core/picture/imaging_platform.hpp"
#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/heif.hpp"
#include "core/picture/pixel_ops.hpp"

namespace tovik {

namespace {

// Hands the output's stream to a codec that writes it itself; the stream is closed, with a check,
// when the file is published.
template <class Write>
Result<void> write_stream(OutputFile& file, std::string_view label, Write&& write) {
  std::FILE* stream = file.stream();
  if (!stream) return fail(CoreError::last_io(FileStep::write, display_name(file.destination())));
  Result<void> written = write(stream);
  if (!written) return written;
  if (std::fflush(stream) != 0) {
    return fail(error_from_message(fmt::format("The {} file couldn't be written.", label)));
  }
  return {};
}

// The picture itself when it already has the layout, else a converted copy kept in `holder`:
// saving never copies a picture it can hand to the encoder as it is.
Result<const Picture*> in_layout(const Picture& picture, PixelLayout layout, Picture& holder) {
  if (picture.layout() == layout) return &picture;
  Result<Picture> converted = convert_layout(picture, layout);
  if (!converted) return fail(converted.error());
  holder = std::move(*converted);
  return &holder;
}

// rgb8 when the layout has no alpha, else rgba8: what the lossy colour encoders take.
Result<const Picture*> rgb_or_rgba(const Picture& picture, Picture& holder) {
  return in_layout(picture, picture.has_alpha() ? PixelLayout::rgba8 : PixelLayout::rgb8, holder);
}

// flatten_onto white, without a copy for a picture that is rgb8 already.
Result<const Picture*> flat_on_white(const Picture& picture, Picture& holder) {
  if (!picture.has_alpha()) return in_layout(picture, PixelLayout::rgb8, holder);
  Result<Picture> flat = flatten_onto(picture, kWhite);
  if (!flat) return fail(flat.error());
  holder = std::move(*flat);
  return &holder;
}

// What the JPEG encoder takes: gray8 as it is, anything else flattened onto white as rgb8.
Result<const Picture*> jpeg_ready(const Picture& picture, Picture& holder) {
  if (picture.layout() == PixelLayout::gray8) return &picture;
  return flat_on_white(picture, holder);
}

int jpeg_quality(uint8_t quality) {
  return std::clamp<int>(quality == 0 ? 1 : quality, 1, 100);
}

Result<Picture> icon_canvas(const Picture& picture, const TaskContext& context) {
  const IconFit fit = icon_fit(picture.width(), picture.height());
  Result<Picture> rgba = to_rgba8(picture);
  if (!rgba) return rgba;
  if (fit.width != picture.width() || fit.height != picture.height()) {
    rgba = resample_picture(*rgba, fit.width, fit.height, ResampleFilter::lanczos3, context);
    if (!rgba) return rgba;
  }
  Result<Picture> canvas = Picture::blank(fit.side, fit.side, PixelLayout::rgba8);
  if (!canvas) return canvas;
  // Laid over full transparency, every pixel is its own straight colour and alpha: a copy.
  const uint32_t x = (fit.side - rgba->width()) / 2, y = (fit.side - rgba->height()) / 2;
  for (uint32_t row = 0; row < rgba->height(); ++row) {
    std::memcpy(canvas->row(y + row).data() + 4 * static_cast<size_t>(x), rgba->row(row).data(),
                rgba->stride());
  }
  return canvas;
}

bool encoded_in_memory(Format target) {
  return target == Format::jpg || target == Format::webp || target == Format::avif ||
         target == Format::heic;
}

// Encodes the picture into `file`, which the caller publishes.
Result<void> save(const Picture& picture, OutputFile& file, Format target,
                  const OutputSettings& settings) {
  const uint8_t q = settings.quality;
  Picture holder;
  switch (target) {
    case Format::jpg: {
      Result<const Picture*> pixels = jpeg_ready(picture, holder);
      if (!pixels) return fail(pixels.error());
      return picture_internal::write_jpeg(**pixels, jpeg_quality(q), file);
    }
    case Format::png:
      return write_stream(file, "PNG",
                          [&](std::FILE* f) { return picture_internal::write_png(picture, f); });
    case Format::heic: {
      Result<std::vector<uint8_t>> bytes = imaging_platform().encode_heic(picture, q);
      if (!bytes) return fail(bytes.error());
      return file.write(*bytes);
    }
    case Format::webp: {
      Result<const Picture*> pixels = rgb_or_rgba(picture, holder);
      if (!pixels) return fail(pixels.error());
      Result<std::vector<uint8_t>> bytes =
          picture_internal::webp_bytes(**pixels, static_cast<float>(q));
      if (!bytes) return fail(bytes.error());
      return file.write(*bytes);
    }
    case Format::avif: {
      Result<const Picture*> pixels = rgb_or_rgba(picture, holder);
      if (!pixels) return fail(pixels.error());
      Result<std::vector<uint8_t>> bytes =
          picture_internal::avif_bytes(**pixels, picture_internal::heif_quality(q));
      if (!bytes) return fail(bytes.error());
      return file.write(*bytes);
    }
    case Format::tiff:
      return picture_internal::write_tiff(picture, file.temporary_path());
    case Format::bmp: {
      Result<const Picture*> flat = flat_on_white(picture, holder);
      if (!flat) return fail(flat.error());
      return write_stream(file, "BMP",
                          [&](std::FILE* f) { return picture_internal::write_bmp(**flat, f); });
    }
    case Format::gif: {
      Result<const Picture*> rgba = in_layout(picture, PixelLayout::rgba8, holder);
      if (!rgba) return fail(rgba.error());
      return write_stream(file, "GIF",
                          [&](std::FILE* f) { return picture_internal::write_gif(**rgba, f); });
    }
    case Format::ico: {
      // Scaling an icon down is short and is not cancelled; it shares the engine's workers.
      const TaskContext context(nullptr, {}, nullptr);
      Result<Picture> canvas = icon_canvas(picture, context);
      if (!canvas) return fail(canvas.error());
      return write_stream(file, "ICO",
                          [&](std::FILE* f) { return picture_internal::write_ico(*canvas, f); });
    }
    default:
      return fail(
          error_from_message(fmt::format("Can't save a picture as {}.", format_label(target))));
  }
}

}  // namespace

IconFit icon_fit(uint32_t width, uint32_t height) {
  const uint32_t longer = std::max(width, height);
  if (longer > 256) {
    const double scale = std::min(256.0 / width, 256.0 / height);
    auto side = [&](uint32_t v) {
      return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(v * scale)));
    };
    return {256, side(width), side(height)};
  }
  static const uint32_t kSides[] = {16, 24, 32, 48, 64, 128, 256};
  uint32_t side = 256;
  for (uint32_t s : kSides) {
    if (s >= longer) {
      side = s;
      break;
    }
  }
  return {side, width, height};
}

Result<std::vector<uint8_t>> encode_jpeg(const Picture& picture, uint8_t quality) {
  try {
    Picture holder;
    Result<const Picture*> pixels = jpeg_ready(picture, holder);
    if (!pixels) return fail(pixels.error());
    return picture_internal::jpeg_bytes(**pixels, jpeg_quality(quality));
  } catch (const std::bad_alloc&) {
    return fail(error_from_message("There isn't enough memory to write the JPEG."));
  }
}

Result<std::filesystem::path> save_picture(const Picture& picture,
                                           const std::filesystem::path& path, Format target,
                                           const OutputSettings& settings) {
  try {
    Result<OutputFile> file = OutputFile::create(path);
    if (!file) {
      // The formats encoded in memory report the system's failure, the streamed ones a sentence.
      if (encoded_in_memory(target)) return fail(file.error());
      return fail(error_from_message(fmt::format("Couldn't create {}: {}.", display_name(path),
                                                 file.error().io_code().message())));
    }
    Result<void> saved = save(picture, *file, target, settings);
    // A codec whose stream the system refused (a full disk) says so in a sentence of its own:
    // the system's failure, naming the file, is the one to report.
    if (!saved && file->write_error() != 0) {
      return fail(CoreError::io(std::error_code(file->write_error(), std::system_category()),
                                FileStep::write, display_name(path)));
    }
    if (!saved) return fail(std::move(saved).error().about(FileStep::write, display_name(path)));
    return file->publish();
  } catch (const std::bad_alloc&) {
    return fail(error_from_message(
        fmt::format("There isn't enough memory to save {}.", display_name(path))));
  }
}

}  // namespace tovik
