/*
 * Converts a picture file to JPEG, PNG, HEIC or AVIF in one pass when its pixels can be used just
 * as they are stored. An empty optional means that this route doesn't apply or that decoding
 * failed, and leaves the conversion to the caller; a result inside it is final, either the
 * published path or an error. For HEIC and AVIF, a JPEG's planes go directly to the encoder. For
 * JPEG and PNG, one thread decodes while the calling thread encodes, with a RowGate between them
 * holding the encoder back to finished rows. The output is published only after both sides
 * succeed.
 */
#include "core/picture/internal/direct_conversion.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>

#include "core/base/input_file.hpp"
#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/picture/imaging_platform.hpp"
#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/heif.hpp"
#include "core/picture/internal/row_gate.hpp"

namespace tovik::picture_internal {

namespace {

constexpr size_t kReadBuffer = 64 * 1024;

// The codec of the stream's signature, with the stream back where it began.
std::optional<CodecFormat> signed_codec(std::FILE* file) {
  std::array<uint8_t, 16> head{};
  const size_t got = std::fread(head.data(), 1, head.size(), file);
  // Without the rewind a decoder would start after the signature, so a failed seek counts as no
  // codec.
  if (std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
  return codec_of_signature(std::span<const uint8_t>(head.data(), got));
}

// JPEG has no alpha and 8-bit channels, so only gray8 and rgb8 qualify. PNG holds at most 16 bits
// a channel, hence the limit of 2 bytes.
bool takes_as_stored(Format target, PixelLayout layout) {
  if (target == Format::jpg) return layout == PixelLayout::gray8 || layout == PixelLayout::rgb8;
  return target == Format::png && channel_bytes(layout) <= 2;
}

// Writes the rows into the file as the gate lets them through; the caller publishes.
Result<void> encode(const Picture& picture, OutputFile& file, Format target,
                    const OutputSettings& settings, const RowGate& gate) {
  if (target == Format::jpg) {
    // Keeps the quality in 1…100: 0 becomes 1.
    const int quality = std::clamp<int>(settings.quality == 0 ? 1 : settings.quality, 1, 100);
    return write_jpeg(picture, quality, file, &gate);
  }
  std::FILE* stream = file.stream();
  if (!stream) return fail(CoreError::last_io(FileStep::write, display_name(file.destination())));
  Result<void> written = write_png(picture, stream, false, &gate);
  if (!written) return written;
  // Bytes still in the stream's buffer may only fail to be written now, so this has to be checked
  // before the caller publishes.
  if (std::fflush(stream) != 0)
    return fail(error_from_message("The PNG file couldn't be written."));
  return {};
}

// A JPEG whose planes the HEIF encoders take as they are goes to them as its planes, decoded
// into the encoder's own and never made RGB.
std::optional<Result<std::filesystem::path>> convert_planes(std::FILE* file, Format target,
                                                            const std::filesystem::path& output,
                                                            const OutputSettings& settings,
                                                            const std::stop_token& stop) {
  std::unique_ptr<JpegPlanesReader> reader = jpeg_ycbcr420_reader(file, stop);
  if (!reader) return std::nullopt;
  Result<OutputFile> out = OutputFile::create(output);
  if (!out) return std::nullopt;
  // Tells a failed decode apart from a failed encoder, which may both come back as an error in
  // `bytes`.
  bool decoded = false;
  // Called by the encoder with its own planes. Running out of memory becomes an error here, so
  // that no exception passes through the encoder.
  const Ycbcr420Fill fill = [&](const Ycbcr420Planes& planes) -> Result<void> {
    try {
      Result<void> read = reader->read_planes(planes);
      decoded = read.has_value();
      return read;
    } catch (const std::bad_alloc&) {
      return fail(too_large_to_decode());
    }
  };
  std::optional<Result<std::vector<uint8_t>>> bytes;
  if (target == Format::heic) {
    bytes = imaging_platform().encode_heic_planes(reader->width(), reader->height(), fill,
                                                  settings.quality);
  } else {
    bytes =
        avif_planes_bytes(reader->width(), reader->height(), fill, heif_quality(settings.quality));
  }
  // Checked before the error in `bytes`: a JPEG that couldn't be decoded is left to the caller,
  // while an encoder error after a good decode is reported.
  if (!bytes || !decoded) return std::nullopt;
  if (!*bytes) return fail(std::move(bytes->error()));
  if (Result<void> written = out->write(**bytes); !written) return fail(std::move(written).error());
  return out->publish();
}

}  // namespace

std::optional<Result<std::filesystem::path>> convert_directly(const std::filesystem::path& source,
                                                              Format target,
                                                              const std::filesystem::path& output,
                                                              const OutputSettings& settings,
                                                              const std::stop_token& stop) {
  const bool heif = target == Format::heic || target == Format::avif;
  if (target != Format::jpg && target != Format::png && !heif) return std::nullopt;
  // An SVG file is rendered, whatever its bytes look like.
  if (format_of_path(source) == Format::svg) return std::nullopt;
  try {
    Result<InputFile> opened = InputFile::open(source);
    UniqueFile file(opened ? ::fdopen(opened->fd(), "rb") : nullptr);
    if (!file) return std::nullopt;
    // Only once fdopen has succeeded. Earlier, a failure would leak the descriptor; without it,
    // both owners would close the same one.
    opened->release();  // the stream owns the descriptor now
    // Must come before the first read, which signed_codec makes.
    std::setvbuf(file.get(), nullptr, _IOFBF, kReadBuffer);
    const std::optional<CodecFormat> codec = signed_codec(file.get());
    if (heif) {
      if (codec != CodecFormat::jpeg) return std::nullopt;
      return convert_planes(file.get(), target, output, settings, stop);
    }
    if (codec != CodecFormat::jpeg && codec != CodecFormat::png) return std::nullopt;
    Result<StartedDecoding> started = start_decoding(file.get(), *codec, display_name(source),
                                                     kDecodeMemoryLimit, std::nullopt, stop);
    // Any orientation but 1 would need the pixels turned, and this route passes the rows on in
    // stored order.
    if (!started || started->header.orientation != 1 ||
        !takes_as_stored(target, started->picture.layout())) {
      return std::nullopt;
    }
    Result<OutputFile> out = OutputFile::create(output);
    if (!out) return std::nullopt;

    RowGate gate;
    PictureDecoder& decoder = *started->decoder;
    Picture& picture = started->picture;
    // Set before the thread starts, so that no finished row goes unreported.
    decoder.report_rows_to(&gate);
    // A plain bool is enough: the thread writes it, and it is read only after the jthread has
    // joined at the end of the block below.
    bool decoded = false;
    Result<void> encoded;
    {
      // An exception leaving a thread would end the program, so running out of memory is turned
      // into a failed decode.
      std::jthread decoding([&] {
        try {
          decoded = decoder.read_pixels(picture).has_value();
        } catch (const std::bad_alloc&) {
          decoded = false;
        }
        // Lets the encoder have the full height once decoding succeeds, even if the decoder didn't
        // report its last rows.
        if (decoded) gate.publish(picture.height());
        // Runs after success and failure alike, so that an encoder waiting for more rows isn't
        // left waiting.
        gate.close();
      });
      encoded = encode(picture, *out, target, settings, gate);
    }
    // Comes before the look at `encoded`, since a decode that stopped early can make the encoder
    // fail as well.
    if (!decoded) return std::nullopt;
    // A codec whose stream the system refused (a full disk) says so in a sentence of its own:
    // the system's failure, naming the file, is the one to report.
    if (!encoded && out->write_error() != 0) {
      return fail(CoreError::io(std::error_code(out->write_error(), std::system_category()),
                                FileStep::write, display_name(output)));
    }
    if (!encoded) return fail(std::move(encoded).error());
    return out->publish();
  } catch (const std::bad_alloc&) {
    // Also reached when the encoder runs out of memory: the jthread joins during unwinding, before
    // the gate and picture it uses are destroyed.
    return std::nullopt;
  }
}

}  // namespace tovik::picture_internal
