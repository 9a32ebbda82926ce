#include "core/picture/svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"
#include "core/picture/internal/codec.hpp"

namespace tovik {

namespace {

// Cairo makes image surfaces of at most this many pixels a side; larger canvases are drawn in
// tiles that share one buffer.
constexpr uint32_t kTile = 32767;
constexpr uint32_t kWidestRow = 536870911;

uint32_t saturate(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

std::string sentence(const char* text) {
  std::string s = text && *text ? text : "the drawing is not valid SVG";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  if (s.empty() || s.back() != '.') s += '.';
  return s;
}

// The drawing's size in user units: its width and height, else its viewBox.
bool document_size(RsvgHandle* handle, double& w, double& h) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) return true;
  gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
  RsvgLength lw, lh;
  RsvgRectangle box;
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
  if (!has_box) return false;
  w = box.width;
  h = box.height;
  return true;
}

// Cairo's premultiplied native-endian ARGB words become straight RGBA bytes.
void to_straight_rgba(Picture& picture) {
  uint8_t* p = picture.pixels().data();
  const size_t n = static_cast<size_t>(picture.width()) * picture.height();
  for (size_t i = 0; i < n; ++i, p += 4) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    const uint32_t a = word >> 24;
    uint32_t r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF;
    if (a != 0 && a != 255) {
      r = std::min<uint32_t>(255, (255 * r + a / 2) / a);
      g = std::min<uint32_t>(255, (255 * g + a / 2) / a);
      b = std::min<uint32_t>(255, (255 * b + a / 2) / a);
    }
    p[0] = static_cast<uint8_t>(r);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b);
    p[3] = static_cast<uint8_t>(a);
  }
}

Result<void> draw(RsvgHandle* handle, Picture& canvas, double scale, double doc_w, double doc_h) {
  const size_t stride = canvas.stride();
  for (uint32_t ty = 0; ty < canvas.height(); ty += kTile) {
    for (uint32_t tx = 0; tx < canvas.width(); tx += kTile) {
      const uint32_t tw = std::min(kTile, canvas.width() - tx);
      const uint32_t th = std::min(kTile, canvas.height() - ty);
      unsigned char* origin = canvas.pixels().data() + stride * ty + 4 * static_cast<size_t>(tx);
      cairo_surface_t* surface =
          cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_ARGB32, static_cast<int>(tw),
                                              static_cast<int>(th), static_cast<int>(stride));
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return fail(error_from_message("The SVG is too large."));
      }
      cairo_t* cr = cairo_create(surface);
      cairo_translate(cr, -static_cast<double>(tx), -static_cast<double>(ty));
      cairo_scale(cr, scale, scale);
      RsvgRectangle viewport{0, 0, doc_w, doc_h};
      GError* error = nullptr;
      const gboolean ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
      if (!ok) {
        std::string text = sentence(error ? error->message : nullptr);
        if (error) g_error_free(error);
        return fail(error_from_message(fmt::format("Couldn't read the SVG: {}", text)));
      }
    }
  }
  return {};
}

}  // namespace

SvgSize svg_pixel_size(float width, float height, uint32_t target) {
  const float longer = std::isnan(height) ? width : std::max(width, height);
  double scale = static_cast<double>(target) / static_cast<double>(longer);
  if (std::isnan(scale)) scale = 1;
  scale = std::max(scale, 1.0);
  uint32_t w = saturate(std::ceil(static_cast<double>(width) * scale));
  uint32_t h = saturate(std::ceil(static_cast<double>(height) * scale));
  return {scale, w == 0 ? 1 : w, h == 0 ? 1 : h};
}

Result<Picture> render_svg(const std::filesystem::path& path, uint32_t target) {
  // A drawing is text: far less than this, which keeps a huge file mistaken for one out of memory.
  constexpr uint64_t kLargestSvg = uint64_t{256} << 20;
  Result<std::string> read = read_whole_file(path, kLargestSvg);
  if (!read) return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(path))));
  const std::string& bytes = *read;

  GPtr<RsvgHandle> handle(rsvg_handle_new_with_flags(RSVG_HANDLE_FLAGS_NONE));
  // Linked pictures resolve against the SVG's own folder.
  GPtr<GFile> base(g_file_new_for_path(path.c_str()));
  rsvg_handle_set_base_gfile(handle.get(), base.get());
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
      bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
  GError* error = nullptr;
  if (!rsvg_handle_read_stream_sync(handle.get(), stream.get(), nullptr, &error)) {
    std::string text = sentence(error ? error->message : nullptr);
    if (error) g_error_free(error);
    return fail(error_from_message(fmt::format("Couldn't read the SVG: {}", text)));
  }
  double doc_w = 0, doc_h = 0;
  if (!document_size(handle.get(), doc_w, doc_h)) {
    return fail(error_from_message("Couldn't read the SVG: the drawing has no size."));
  }
  const SvgSize size = svg_pixel_size(static_cast<float>(doc_w), static_cast<float>(doc_h), target);
  if (size.width > kWidestRow) return fail(error_from_message("The SVG is too large."));
  Result<Picture> canvas = Picture::blank(size.width, size.height, PixelLayout::rgba8);
  if (!canvas) return fail(error_from_message("The SVG is too large."));
  Result<void> drawn = draw(handle.get(), *canvas, size.scale, doc_w, doc_h);
  if (!drawn) return fail(drawn.error());
  to_straight_rgba(*canvas);
  return canvas;
}

}  // namespace tovik
