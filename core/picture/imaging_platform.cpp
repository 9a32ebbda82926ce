/*
 * Decodes HEIF pictures to 8-bit RGBA and encodes HEIC through libheif, handing failures back as
 * Result errors worded for the user. Callers reach it through imaging_platform(), which gives the
 * override set by a ScopedImagingPlatform or else one process-wide HeifPlatform. Both encoding
 * paths first pass can_encode_heic(), whose answer is kept per object; decoding doesn't depend on
 * it.
 */
#include "core/picture/imaging_platform.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include <fmt/format.h>
#include <libheif/heif.h>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"
#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/heif.hpp"

namespace tovik {

namespace {

CoreError no_reader(const std::filesystem::path& path) {
  return error_from_message(fmt::format(
      "Couldn't read {}. HEIC and AVIF need the HEIF and AV1 Video extensions from the Microsoft "
      "Store.",
      display_name(path)));
}

CoreError no_hevc_encoder() {
  return error_from_message(
      "Saving HEIC needs the HEIF and HEVC Video extensions from the Microsoft Store.");
}

CoreError read_failure(const std::filesystem::path& path, const CoreError& why) {
  return error_from_message(
      fmt::format("Couldn't read {}: {}", display_name(path), error_text(why)));
}

class HeifPlatform final : public ImagingPlatform {
 public:
  explicit HeifPlatform(HeifPlatformOptions options) : options_(options) {}

  // By the time the handler runs, unwinding has released whatever decode_file held: the file's
  // bytes and the libheif objects.
  Result<Picture> decode(const std::filesystem::path& path) override {
    try {
      return decode_file(path);
    } catch (const std::bad_alloc&) {
      return fail(read_failure(path, picture_internal::too_large_to_decode()));
    }
  }

  // The answer is fixed at the first call, so an encoder installed later isn't noticed by this
  // object. Concurrent callers wait in call_once, which makes the plain bool safe to read
  // afterwards.
  bool can_encode_heic() override {
    std::call_once(answered_, [this] {
      // Asked only when HEIC is to be written: the library is opened on first use.
      Result<const picture_internal::HeifLibrary*> ready = picture_internal::heif_ready();
      // The test of ready must come before the dereference. With hevc_encoder off the answer is
      // false whatever the library supports.
      hevc_ = options_.hevc_encoder && ready &&
              (*ready)->heif_have_encoder_for_format(heif_compression_HEVC) != 0;
    });
    return hevc_;
  }

  Result<std::vector<uint8_t>> encode_heic(const Picture& picture, uint8_t quality) override {
    if (!can_encode_heic()) return fail(no_hevc_encoder());
    try {
      // The encoder copies the pixels into its own planes; a picture in its layout goes as it is.
      const PixelLayout wanted = picture.has_alpha() ? PixelLayout::rgba8 : PixelLayout::rgb8;
      // Stays empty when the layout already matches. The choice below repeats the same test and
      // yields a reference, so neither branch copies pixels.
      Picture converted;
      if (picture.layout() != wanted) {
        Result<Picture> pixels = convert_layout(picture, wanted);
        if (!pixels) return fail(pixels.error());
        converted = std::move(*pixels);
      }
      return picture_internal::heif_bytes(
          picture.layout() == wanted ? picture : converted,
          {heif_compression_HEVC, picture_internal::heif_quality(quality), -1});
    } catch (const std::bad_alloc&) {
      return fail(error_from_message("There isn't enough memory to write the HEIC."));
    }
  }

  // A missing encoder or exhausted memory comes back as a failed Result inside the optional, so
  // neither leaves it empty.
  std::optional<Result<std::vector<uint8_t>>> encode_heic_planes(uint32_t width, uint32_t height,
                                                                 const Ycbcr420Fill& fill,
                                                                 uint8_t quality) override {
    if (!can_encode_heic()) return fail(no_hevc_encoder());
    try {
      return picture_internal::heif_ycbcr420_bytes(
          width, height, fill,
          {heif_compression_HEVC, picture_internal::heif_quality(quality), -1});
    } catch (const std::bad_alloc&) {
      return fail(error_from_message("There isn't enough memory to write the HEIC."));
    }
  }

 private:
  Result<Picture> decode_file(const std::filesystem::path& path) {
    Result<const picture_internal::HeifLibrary*> ready = picture_internal::heif_ready();
    if (!ready) return fail(read_failure(path, ready.error()));
    // The first star unwraps the Result, the second follows the pointer to the library's function
    // table.
    const picture_internal::HeifLibrary& f = **ready;
    // Read here, through the regular-file check, rather than by libheif: a named pipe must never
    // make the decoding wait. The bytes outlive the context that reads them.
    Result<std::string> bytes_read = read_whole_file(path, picture_internal::kDecodeMemoryLimit);
    if (!bytes_read) return fail(no_reader(path));
    // Must stay declared after bytes_read: locals are destroyed in reverse order, and the context
    // reads that buffer without a copy.
    std::unique_ptr<heif_context, picture_internal::HeifContextFree> context(
        f.heif_context_alloc());
    if (!context) return fail(read_failure(path, picture_internal::too_large_to_decode()));
    heif_error error = f.heif_context_read_from_memory_without_copy(
        context.get(), bytes_read->data(), bytes_read->size(), nullptr);
    // libheif refuses a stated size past its own bound as it reads the boxes.
    if (error.code == heif_error_Memory_allocation_error) {
      return fail(read_failure(path, picture_internal::too_large_to_decode()));
    }
    if (error.code != heif_error_Ok) return fail(no_reader(path));
    heif_image_handle* raw_handle = nullptr;
    error = f.heif_context_get_primary_image_handle(context.get(), &raw_handle);
    if (error.code != heif_error_Ok || !raw_handle) return fail(no_reader(path));
    std::unique_ptr<heif_image_handle, picture_internal::HeifHandleFree> handle(raw_handle);

    // The limit is applied before libheif allocates anything for the pixels, to what the
    // decoding holds at its peak: the file's bytes, libheif's own RGBA picture and ours, copied
    // from it while it is held.
    const int w = f.heif_image_handle_get_width(handle.get());
    const int h = f.heif_image_handle_get_height(handle.get());
    // Tested while still signed: cast to uint32_t, a width of -1 would become 4294967295.
    if (w <= 0 || h <= 0) return fail(no_reader(path));
    const size_t bytes =
        Picture::byte_size(static_cast<uint32_t>(w), static_cast<uint32_t>(h), PixelLayout::rgba8);
    // The min keeps the unsigned subtraction from wrapping when the file fills the limit; room is
    // then 0 and any picture is refused.
    const size_t room = picture_internal::kDecodeMemoryLimit -
                        std::min(bytes_read->size(), picture_internal::kDecodeMemoryLimit);
    // Halving room, rather than doubling bytes, can't overflow. At four bytes a pixel, 4000 x 3000
    // takes 48,000,000 bytes and passes only if at least 96,000,000 are left after the file.
    if (bytes == 0 || bytes > room / 2) {
      return fail(read_failure(path, picture_internal::too_large_to_decode()));
    }

    std::unique_ptr<heif_decoding_options, picture_internal::HeifOptionsFree> options(
        f.heif_decoding_options_alloc());
    if (!options) return fail(read_failure(path, picture_internal::too_large_to_decode()));
    // Deeper sources are brought down to 8 bits, to match the rgba8 rows copied below.
    options->convert_hdr_to_8bit = 1;
    heif_image* raw_image = nullptr;
    error = f.heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                                heif_chroma_interleaved_RGBA, options.get());
    if (error.code != heif_error_Ok || !raw_image) {
      if (error.code == heif_error_Memory_allocation_error) {
        return fail(read_failure(path, picture_internal::too_large_to_decode()));
      }
      return fail(picture_internal::heif_failure(error));
    }
    std::unique_ptr<heif_image, picture_internal::HeifImageFree> image(raw_image);
    // The size after the file's own turns and crops.
    const int out_w = f.heif_image_get_width(image.get(), heif_channel_interleaved);
    const int out_h = f.heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane =
        f.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // Comes before the casts to unsigned and the row copies, which rely on this size and stride.
    if (!plane || !picture_internal::heif_rgba_plane_fits(out_w, out_h, stride)) {
      return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(path))));
    }
    Result<Picture> picture = Picture::blank(static_cast<uint32_t>(out_w),
                                             static_cast<uint32_t>(out_h), PixelLayout::rgba8);
    if (!picture) return fail(read_failure(path, picture.error()));
    // Copied row by row because the two strides may differ: a row 3 pixels wide needs 12 bytes,
    // but with a source stride of 16 row 2 starts at byte 32. Widening before the multiplication
    // keeps large offsets from overflowing int.
    for (uint32_t y = 0; y < picture->height(); ++y) {
      std::memcpy(picture->row(y).data(),
                  plane + static_cast<size_t>(y) * static_cast<size_t>(stride), picture->stride());
    }
    // Done on our copy, since libheif's plane is read-only here. A colour of 64 under alpha 128
    // stands for about 128 once the alpha is divided out.
    if (f.heif_image_is_premultiplied_alpha(image.get())) {
      picture_internal::unpremultiply8(picture->pixels(), 4);
    }
    return picture;
  }

  HeifPlatformOptions options_;
  std::once_flag answered_;
  bool hevc_ = false;
};

// Null means no override. The pointer doesn't own its platform.
std::atomic<ImagingPlatform*> g_imaging_override{nullptr};

}  // namespace

// Gives the caller a separate object with its own cached encoder answer, not the process-wide one.
std::unique_ptr<ImagingPlatform> make_heif_platform(HeifPlatformOptions options) {
  return std::make_unique<HeifPlatform>(options);
}

// The acquire load pairs with the release in ScopedImagingPlatform, so a thread that sees the
// pointer also sees the platform fully built. An overriding reference is good only while that
// platform lives.
ImagingPlatform& imaging_platform() {
  if (ImagingPlatform* chosen = g_imaging_override.load(std::memory_order_acquire)) return *chosen;
  // Made on first use and never destroyed, so that no worker outlives it.
  static ImagingPlatform* const process = new HeifPlatform(HeifPlatformOptions{});
  return *process;
}

// The platform must outlive this scope. Exchange takes the former override in the same step, so
// scopes nest: with A then B, leaving B restores A and leaving A restores null. They must end in
// reverse order, as the destructor stores previous_ without looking at the current value.
ScopedImagingPlatform::ScopedImagingPlatform(ImagingPlatform& platform)
    : previous_(g_imaging_override.exchange(&platform, std::memory_order_acq_rel)) {}

ScopedImagingPlatform::~ScopedImagingPlatform() {
  g_imaging_override.store(previous_, std::memory_order_release);
}

// The platform is looked up at each call, so an override applies from the next call on.
Result<Picture> decode_with_platform(const std::filesystem::path& path) {
  return imaging_platform().decode(path);
}

// The first call on a platform may open the library, so it can take longer than later ones.
bool heif_encoder_available() {
  return imaging_platform().can_encode_heic();
}

}  // namespace tovik
