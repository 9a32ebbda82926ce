#include "core/picture/svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"
#include "core/picture/internal/codec.hpp"

namespace tovik {

namespace {

// Cairo makes image surfaces of at most 32,767 pixels a side, and its rasteriser loses
// translucent spans and anti-aliased edges well before that (a surface of 32,767 pixels comes
// out empty); canvases are drawn in tiles of this side, which share one buffer and come out as
// one render would give them.
constexpr uint32_t kTile = 8192;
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

// The renderer's text on one line: its line breaks and runs of white space become one space.
std::string sentence(const char* text) {
  std::string s;
  for (const char* c = text ? text : ""; *c; ++c) {
    const bool blank = *c == '\n' || *c == '\r' || *c == '\t' || *c == ' ';
    if (!blank) {
      s += *c;
    } else if (!s.empty() && s.back() != ' ') {
      s += ' ';
    }
  }
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  if (s.empty()) s = "the drawing is not valid SVG";
  if (s.back() != '.') s += '.';
  return s;
}

// How much text the document's entity references may add before the renderer builds its tree;
// each added byte costs the renderer many more, and a small entity used thousands of times
// (each use of one that uses others in turn) would otherwise grow to gigabytes.
constexpr uint64_t kEntityBudget = uint64_t{16} << 20;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

struct Entity {
  std::string_view value;
  uint64_t expanded = 0;
  enum class State : uint8_t { unknown, visiting, known } state = State::unknown;
};
using Entities = std::vector<std::pair<std::string_view, Entity>>;

Entity* find_entity(Entities& entities, std::string_view name) {
  for (auto& [n, e] : entities) {
    if (n == name) return &e;
  }
  return nullptr;
}

uint64_t add_saturated(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t expanded_size(Entities& entities, Entity& entity);

// The text the references to declared entities in `text` stand for, in all.
uint64_t referenced_size(Entities& entities, std::string_view text) {
  uint64_t total = 0;
  for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && name_char(text[end]))
      ++end;
    if (end == at + 1 || end >= text.size() || text[end] != ';') continue;
    if (Entity* e = find_entity(entities, text.substr(at + 1, end - at - 1))) {
      total = add_saturated(total, expanded_size(entities, *e));
    }
  }
  return total;
}

uint64_t expanded_size(Entities& entities, Entity& entity) {
  if (entity.state == Entity::State::known) return entity.expanded;
  // An entity that uses itself never ends.
  if (entity.state == Entity::State::visiting) return UINT64_MAX;
  entity.state = Entity::State::visiting;
  entity.expanded = add_saturated(entity.value.size(), referenced_size(entities, entity.value));
  entity.state = Entity::State::known;
  return entity.expanded;
}

// The text the document's references to its general entities add, counted from their
// declarations without expanding anything.
uint64_t entity_text(std::string_view doc) {
  Entities entities;
  size_t body = 0;
  for (size_t at = doc.find("<!ENTITY"); at != std::string_view::npos;
       at = doc.find("<!ENTITY", at + 1)) {
    size_t i = at + 8;
    auto skip_blank = [&] {
      while (i < doc.size() &&
             (doc[i] == ' ' || doc[i] == '\t' || doc[i] == '\n' || doc[i] == '\r'))
        ++i;
    };
    skip_blank();
    // Parameter entities expand only inside the declarations; what they add is counted in the
    // declarations they build, which are counted as written here.
    if (i < doc.size() && doc[i] == '%') continue;
    const size_t name_start = i;
    while (i < doc.size() && name_char(doc[i]))
      ++i;
    const std::string_view name = doc.substr(name_start, i - name_start);
    skip_blank();
    if (name.empty() || i >= doc.size() || (doc[i] != '"' && doc[i] != '\'')) continue;
    const size_t close = doc.find(doc[i], i + 1);
    if (close == std::string_view::npos) break;
    if (!find_entity(entities, name)) {
      entities.push_back({name, Entity{doc.substr(i + 1, close - i - 1)}});
    }
    body = close + 1;
  }
  if (entities.empty()) return 0;
  return referenced_size(entities, doc.substr(body));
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

Result<void> draw(RsvgHandle* handle, Picture& canvas, double scale, double doc_w, double doc_h,
                  const std::stop_token& stop) {
  const size_t stride = canvas.stride();
  for (uint32_t ty = 0; ty < canvas.height(); ty += kTile) {
    for (uint32_t tx = 0; tx < canvas.width(); tx += kTile) {
      if (stop.stop_requested()) return fail(CoreError::cancelled());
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

Result<Picture> render_svg(const std::filesystem::path& path, uint32_t target,
                           const std::stop_token& stop) {
  // A drawing is text: far less than this, which keeps a huge file mistaken for one out of memory.
  constexpr uint64_t kLargestSvg = uint64_t{256} << 20;
  Result<std::string> read = read_whole_file(path, kLargestSvg);
  if (!read) return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(path))));
  const std::string& bytes = *read;

  if (entity_text(bytes) > kEntityBudget) {
    return fail(error_from_message(
        "Couldn't read the SVG: its entities stand for more text than a drawing can hold."));
  }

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
  // The same bound as every codec's, before the canvas is made: a huge drawing would otherwise
  // take gigabytes and long seconds of drawing.
  const size_t canvas_bytes = Picture::byte_size(size.width, size.height, PixelLayout::rgba8);
  if (canvas_bytes == 0 || canvas_bytes > picture_internal::kDecodeMemoryLimit) {
    return fail(error_from_message("The SVG is too large."));
  }
  Result<Picture> canvas = Picture::blank(size.width, size.height, PixelLayout::rgba8);
  if (!canvas) return fail(error_from_message("The SVG is too large."));
  Result<void> drawn = draw(handle.get(), *canvas, size.scale, doc_w, doc_h, stop);
  if (!drawn) return fail(drawn.error());
  to_straight_rgba(*canvas);
  return canvas;
}

}  // namespace tovik
