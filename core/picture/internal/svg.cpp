#include "core/picture/internal/svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <pthread.h>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"
#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/no_throw.hpp"
#include "core/picture/internal/svg_cost.hpp"
#include "core/picture/internal/svg_entities.hpp"
#include "core/picture/internal/svg_library.hpp"
#include "core/picture/internal/svg_links.hpp"

namespace tovik {

namespace {

using picture_internal::SvgLibrary;

// Cairo makes image surfaces of at most 32,767 pixels a side, and its rasteriser loses
// translucent spans and anti-aliased edges well before that (a surface of 32,767 pixels comes
// out empty); canvases are drawn in tiles of this side, which share one buffer and come out as
// one render would give them. A canvas of several tiles draws each from a document of its own,
// whose outermost viewport is the tile (see TileDocument).
constexpr uint32_t kTile = 8192;
constexpr uint32_t kWidestRow = 536870911;
// FreeType makes faces of at most 65,535 pixels; the text layout asks for the font size times
// the square of the transform's scale, so at this scale text up to 256 units stays within it.
constexpr double kLargestTextScale = 16;

uint32_t saturate(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

struct Unref {
  const SvgLibrary* f = nullptr;
  void operator()(gpointer p) const {
    if (p) f->g_object_unref(p);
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

// The text as the parser reads it, in UTF-8 and its entities expanded; nothing when it is the
// bytes as they are. Fails when the scans cannot read its encoding, or when its entities, with
// those of the other documents of the drawing already counted in `added`, would stand for more
// than kEntityBudget: the renderer holds them all at once.
Result<std::optional<std::string>> as_parsed(std::string_view bytes, uint64_t& added) {
  picture_internal::ScanText scan = picture_internal::scan_text(bytes);
  if (scan.refusal) {
    return fail(error_from_message(
        fmt::format("Couldn't read the SVG: it holds {}, which can't be drawn.", *scan.refusal)));
  }
  const std::string_view text = scan.utf8 ? std::string_view(*scan.utf8) : bytes;
  bool too_much = false;
  std::optional<std::string> expanded = picture_internal::entities_expanded(text, added, too_much);
  if (too_much) {
    return fail(error_from_message(
        "Couldn't read the SVG: its entities stand for more text than a drawing can hold."));
  }
  return expanded ? std::move(expanded) : std::move(scan.utf8);
}

// A length of the root's width or height in pixels, for the units that have a fixed size.
std::optional<double> pixels_of(const RsvgLength& length) {
  switch (length.unit) {
    case RSVG_UNIT_PX:
      return length.length;
    case RSVG_UNIT_IN:
      return length.length * 96;
    case RSVG_UNIT_CM:
      return length.length * 96 / 2.54;
    case RSVG_UNIT_MM:
      return length.length * 96 / 25.4;
    case RSVG_UNIT_PT:
      return length.length * 96 / 72;
    case RSVG_UNIT_PC:
      return length.length * 96 / 6;
    default:
      return std::nullopt;
  }
}

// The drawing's size in user units, as the renderer's own tools find it: its width and height;
// where one of them is a percentage, which nothing here can resolve, its viewBox's size, or the
// side given with the other taken in the viewBox's proportions; without a viewBox, how far its
// content reaches (its ink, measured from the drawing's origin), which is nothing for a drawing
// without content. An error of the renderer when its content cannot be measured.
Result<void> document_size(const SvgLibrary& f, RsvgHandle* handle, double& w, double& h) {
  if (f.rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) return {};
  gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
  RsvgLength lw, lh;
  RsvgRectangle box;
  f.rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
  if (has_box) {
    w = box.width;
    h = box.height;
    if (!(w > 0) || !(h > 0)) {
      w = h = 0;
      return {};
    }
    const std::optional<double> given_w = pixels_of(lw), given_h = pixels_of(lh);
    if (given_w && lh.unit == RSVG_UNIT_PERCENT) {
      h = *given_w * box.height / box.width;
      w = *given_w;
    } else if (given_h && lw.unit == RSVG_UNIT_PERCENT) {
      w = *given_h * box.width / box.height;
      h = *given_h;
    }
    return {};
  }
  const RsvgRectangle unit{0, 0, 1, 1};
  RsvgRectangle ink, logical;
  GError* error = nullptr;
  if (!f.rsvg_handle_get_geometry_for_layer(handle, nullptr, &unit, &ink, &logical, &error)) {
    std::string text = sentence(error ? error->message : nullptr);
    if (error) f.g_error_free(error);
    return fail(error_from_message(fmt::format("Couldn't read the SVG: {}", text)));
  }
  w = std::max(0.0, ink.x + ink.width);
  h = std::max(0.0, ink.y + ink.height);
  return {};
}

bool xml_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end of the document type declaration whose name starts at `i`: one past its '>', or npos.
// Its internal subset may hold quoted text, comments and processing instructions with a '>' or
// ']' inside, which do not end it.
size_t doctype_end(std::string_view doc, size_t i) {
  bool subset = false;
  for (; i < doc.size(); ++i) {
    const char c = doc[i];
    if (c == '"' || c == '\'') {
      i = doc.find(c, i + 1);
      if (i == std::string_view::npos) return i;
    } else if (subset && doc.substr(i, 4) == "<!--") {
      i = doc.find("-->", i + 4);
      if (i == std::string_view::npos) return i;
      i += 2;
    } else if (subset && doc.substr(i, 2) == "<?") {
      i = doc.find("?>", i + 2);
      if (i == std::string_view::npos) return i;
      i += 1;
    } else if (c == '[') {
      subset = true;
    } else if (c == ']') {
      subset = false;
    } else if (c == '>' && !subset) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The start tag of a document's root element, when it is an svg element: where it starts and
// ends, and its attributes but those that place and size the outermost viewport.
struct RootTag {
  size_t start = 0;
  size_t end = 0;
  bool empty = false;
  std::string_view name;
  std::vector<std::string_view> kept;
};

std::optional<RootTag> root_tag(std::string_view doc) {
  size_t i = doc.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (;;) {
    while (i < doc.size() && xml_blank(doc[i]))
      ++i;
    size_t next = std::string_view::npos;
    if (doc.substr(i, 2) == "<?") {
      next = doc.find("?>", i + 2);
      if (next != std::string_view::npos) next += 2;
    } else if (doc.substr(i, 4) == "<!--") {
      next = doc.find("-->", i + 4);
      if (next != std::string_view::npos) next += 3;
    } else if (doc.substr(i, 9) == "<!DOCTYPE") {
      next = doctype_end(doc, i + 9);
    } else {
      break;
    }
    if (next == std::string_view::npos) return std::nullopt;
    i = next;
  }
  if (i >= doc.size() || doc[i] != '<') return std::nullopt;
  const std::optional<picture_internal::SvgTag> read = picture_internal::read_svg_tag(doc, i);
  if (!read || read->closing || read->name != "svg") return std::nullopt;
  RootTag tag;
  tag.start = i;
  tag.end = read->end;
  tag.empty = read->empty;
  tag.name = read->full_name;
  for (const picture_internal::SvgAttribute& a : read->attributes) {
    if (a.name != "width" && a.name != "height" && a.name != "x" && a.name != "y") {
      tag.kept.push_back(a.text);
    }
  }
  return tag;
}

// One tile of the drawing as a document of its own, in pieces: an outermost viewport the size of
// the tile, holding the drawing moved and scaled as the tile's part of the whole canvas needs,
// its root element made an inner viewport of the drawing's own size. Layers the renderer makes
// (group opacity, filters, masks) are as large as the outermost viewport, so each stays within
// what cairo can make however wide the drawing is.
struct TileDocument {
  std::string_view before;
  std::string head;
  std::string_view rest;
  std::string tail = "</g></svg>";
};

TileDocument tile_document(std::string_view doc, const RootTag& root, double doc_w, double doc_h,
                           double scale, uint32_t tx, uint32_t ty, uint32_t tw, uint32_t th) {
  TileDocument tile;
  tile.before = doc.substr(0, root.start);
  tile.head = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\">"
      "<g transform=\"translate({} {}) scale({})\"><{}",
      tw, th, -static_cast<double>(tx), -static_cast<double>(ty), scale, root.name);
  for (std::string_view attribute : root.kept) {
    tile.head += ' ';
    tile.head += attribute;
  }
  tile.head += fmt::format(" width=\"{}\" height=\"{}\"{}", doc_w, doc_h, root.empty ? "/>" : ">");
  tile.rest = doc.substr(root.end);
  return tile;
}

// A renderer for the document read from `stream`, linked files resolved beside `base`; without
// a base the renderer reads no file at all.
Result<GPtr<RsvgHandle>> parsed(const SvgLibrary& f, const std::filesystem::path* base,
                                GInputStream* stream) {
  GPtr<RsvgHandle> handle(f.rsvg_handle_new_with_flags(RSVG_HANDLE_FLAGS_NONE), Unref{&f});
  if (base) {
    GPtr<GFile> file(f.g_file_new_for_path(base->c_str()), Unref{&f});
    f.rsvg_handle_set_base_gfile(handle.get(), file.get());
  }
  GError* error = nullptr;
  if (!f.rsvg_handle_read_stream_sync(handle.get(), stream, nullptr, &error)) {
    std::string text = sentence(error ? error->message : nullptr);
    if (error) f.g_error_free(error);
    return fail(error_from_message(fmt::format("Couldn't read the SVG: {}", text)));
  }
  return handle;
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

// The renderer lays text out with the calling thread's default font map, which keeps every font
// face it made for the thread's life. A face FreeType once refused (a size past its largest) stays
// refused there, so that every later text in that face on the thread would fail to draw, whatever
// its size. Each drawing lays its text out with a font map of its own, and the thread's own (the
// toolkit's, on its thread) comes back after, so that no drawing depends on what was drawn before
// and the fonts a drawing loaded go with it.
class OwnFontMap {
 public:
  explicit OwnFontMap(const SvgLibrary& f) : f_(f), before_(f.pango_cairo_font_map_get_default()) {
    // In parentheses: GLib makes g_object_ref a macro too.
    if (before_) (f_.g_object_ref)(before_);
    own_ = f_.pango_cairo_font_map_new();
    f_.pango_cairo_font_map_set_default(reinterpret_cast<PangoCairoFontMap*>(own_));
  }
  ~OwnFontMap() {
    f_.pango_cairo_font_map_set_default(reinterpret_cast<PangoCairoFontMap*>(before_));
    if (before_) f_.g_object_unref(before_);
    if (own_) f_.g_object_unref(own_);
  }
  OwnFontMap(const OwnFontMap&) = delete;
  OwnFontMap& operator=(const OwnFontMap&) = delete;

 private:
  const SvgLibrary& f_;
  PangoFontMap* before_;
  PangoFontMap* own_ = nullptr;
};

// Draws the canvas in tiles. `render(cr, tx, ty, tw, th)` draws the tile whose top-left pixel
// is (tx, ty) onto a surface of its size, whose units are `device_scale` pixels.
template <class Render>
Result<void> draw(const SvgLibrary& f, Picture& canvas, const std::stop_token& stop,
                  double device_scale, Render&& render) {
  const size_t stride = canvas.stride();
  for (uint32_t ty = 0; ty < canvas.height(); ty += kTile) {
    for (uint32_t tx = 0; tx < canvas.width(); tx += kTile) {
      if (stop.stop_requested()) return fail(CoreError::cancelled());
      const uint32_t tw = std::min(kTile, canvas.width() - tx);
      const uint32_t th = std::min(kTile, canvas.height() - ty);
      unsigned char* origin = canvas.pixels().data() + stride * ty + 4 * static_cast<size_t>(tx);
      cairo_surface_t* surface =
          f.cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_ARGB32, static_cast<int>(tw),
                                                static_cast<int>(th), static_cast<int>(stride));
      if (f.cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        f.cairo_surface_destroy(surface);
        return fail(error_from_message("The SVG is too large."));
      }
      if (device_scale != 1) f.cairo_surface_set_device_scale(surface, device_scale, device_scale);
      cairo_t* cr = f.cairo_create(surface);
      Result<void> drawn = render(cr, tx, ty, tw, th);
      f.cairo_destroy(cr);
      f.cairo_surface_flush(surface);
      f.cairo_surface_destroy(surface);
      if (!drawn) return drawn;
    }
  }
  return {};
}

Result<void> render_document(const SvgLibrary& f, RsvgHandle* handle, cairo_t* cr,
                             const RsvgRectangle& viewport) {
  GError* error = nullptr;
  if (f.rsvg_handle_render_document(handle, cr, &viewport, &error)) return {};
  std::string text = sentence(error ? error->message : nullptr);
  if (error) f.g_error_free(error);
  return fail(error_from_message(fmt::format("Couldn't read the SVG: {}", text)));
}

// The renderer draws each element of a drawing inside the call that draws what holds or refers to
// it, and takes up to about 7 KiB of the stack for each (a marker's path that has a marker of its
// own, measured on librsvg 2.54; a group takes about 4). A drawing whose deepest road (see
// internal/svg_cost.hpp) passes this is refused; this many need about 7 MiB.
constexpr size_t kDeepestDrawing = 1024;
// The stack of the thread that draws: well past what the deepest drawing taken needs, whatever
// the process's limits give other threads (2 MiB when the stack is unlimited).
constexpr size_t kDrawingStack = size_t{32} << 20;

// Runs `work` on a thread of its own with a stack of kDrawingStack and gives its result; the
// calling thread waits for it.
template <class Work>
Result<Picture> on_drawing_thread(Work work) {
  struct Call {
    Work* work;
    std::optional<Result<Picture>> result;
  } call{&work, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kDrawingStack);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        Call& c = *static_cast<Call*>(argument);
        try {
          c.result.emplace(picture_internal::without_exceptions(*c.work));
        } catch (...) {
          c.result.emplace(fail(error_from_message("The SVG renderer stopped unexpectedly.")));
        }
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attributes);
  if (made != 0) {
    return fail(error_from_message(
        fmt::format("OS can't spawn worker thread: {}", std::system_category().message(made))));
  }
  pthread_join(thread, nullptr);
  return std::move(*call.result);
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
  Result<const SvgLibrary*> library = picture_internal::svg_library();
  if (!library) return fail(library.error());
  const SvgLibrary& f = **library;

  uint64_t entities_added = 0;
  Result<std::optional<std::string>> expanded = as_parsed(bytes, entities_added);
  if (!expanded) return fail(std::move(expanded.error()));
  const std::string_view scanned = *expanded ? **expanded : std::string_view(bytes);
  // Linked files resolve against the SVG's own folder, through copies of those it may read.
  Result<std::optional<picture_internal::StagedLinks>> links =
      picture_internal::stage_linked_files(bytes, path, stop);
  if (!links) return fail(std::move(links.error()));
  std::vector<std::string_view> sheets;
  if (*links) sheets.assign((*links)->sheets.begin(), (*links)->sheets.end());

  // The linked drawings as the parser reads them.
  std::deque<std::string> expanded_links;
  std::vector<picture_internal::SvgLinked> drawings;
  for (size_t d = 0; *links && d < (*links)->drawings.size(); ++d) {
    const picture_internal::LinkedDrawing& linked = (*links)->drawings[d];
    Result<std::optional<std::string>> text = as_parsed(linked.text, entities_added);
    if (!text) return fail(std::move(text.error()));
    drawings.push_back(
        {*text ? std::string_view(expanded_links.emplace_back(std::move(**text))) : linked.text,
         linked.place});
  }

  // What the renderer cannot take ends the process as soon as it parses or draws it: in the
  // drawing, and in each linked drawing it may draw or include inside it.
  const picture_internal::SvgCost taken =
      picture_internal::svg_cost(scanned, 1, 1, 1, sheets, drawings);
  if (taken.refusal) {
    return fail(error_from_message(
        fmt::format("Couldn't read the SVG: it holds {}, which can't be drawn.", *taken.refusal)));
  }
  if (taken.depth > kDeepestDrawing) {
    return fail(error_from_message(
        fmt::format("Couldn't read {}: its groups and references nest too deeply to draw.",
                    display_name(path))));
  }
  return on_drawing_thread([&]() -> Result<Picture> {
    const std::filesystem::path* base = *links ? &(*links)->base : nullptr;
    GPtr<GInputStream> stream(f.g_memory_input_stream_new_from_data(
                                  bytes.data(), static_cast<gssize>(bytes.size()), nullptr),
                              Unref{&f});
    Result<GPtr<RsvgHandle>> handle = parsed(f, base, stream.get());
    if (!handle) return fail(std::move(handle).error());
    // Measuring a drawing without a size lays its text out too.
    const OwnFontMap fonts(f);
    double doc_w = 0, doc_h = 0;
    if (Result<void> sized = document_size(f, handle->get(), doc_w, doc_h); !sized) {
      return fail(std::move(sized.error()));
    }
    const SvgSize size =
        svg_pixel_size(static_cast<float>(doc_w), static_cast<float>(doc_h), target);
    if (size.width > kWidestRow) return fail(error_from_message("The SVG is too large."));
    // The same bound as every codec's, before the canvas is made: a huge drawing would otherwise
    // take gigabytes and long seconds of drawing.
    const size_t canvas_bytes = Picture::byte_size(size.width, size.height, PixelLayout::rgba8);
    if (canvas_bytes == 0 || canvas_bytes > picture_internal::kDecodeMemoryLimit) {
      return fail(error_from_message("The SVG is too large."));
    }
    // The renderer cannot be stopped inside a tile, so what its filters would ask of it is judged
    // first, at the drawing's scale; its depth was judged above.
    const picture_internal::SvgCost filters =
        scanned.find("filter") == std::string_view::npos
            ? picture_internal::SvgCost{}
            : picture_internal::svg_cost(scanned, size.scale, static_cast<double>(size.width),
                                         static_cast<double>(size.height), sheets, drawings,
                                         /*with_depth=*/false);
    if (!(filters.ns <= picture_internal::kFilterBudgetNs)) {
      return fail(
          error_from_message("Couldn't read the SVG: its filters would take too long to draw."));
    }
    if (filters.surfaces > picture_internal::kDecodeMemoryLimit / canvas_bytes - 1) {
      return fail(error_from_message("The SVG is too large."));
    }
    Result<Picture> canvas = Picture::blank(size.width, size.height, PixelLayout::rgba8);
    if (!canvas) return fail(error_from_message("The SVG is too large."));
    // A drawing of no size shows nothing: its pixel stays clear.
    if (!(doc_w > 0 && doc_h > 0)) return canvas;
    // A drawing of one tile, or one whose root this reader does not follow, is drawn from the one
    // document moved under each tile; its layers may then pass what cairo can make.
    const bool one_tile = canvas->width() <= kTile && canvas->height() <= kTile;
    const std::optional<RootTag> root = one_tile ? std::nullopt : root_tag(bytes);
    Result<void> drawn;
    if (!root) {
      // The renderer sees the enlargement as its transform, as its own tools draw a drawing at a
      // size: patterns, filters and masks are made at the pixels they fill, their tiles and
      // regions placed to the pixel. But the text layout sizes the fonts it measures with by the
      // square of that scale, and past FreeType's largest size the face is refused (and cairo
      // keeps the refused font for the life of the process). A drawing with text is enlarged by
      // its transform up to a scale whose square no font of a plausible size passes that with,
      // and by the surface, which the layout does not see, for the rest.
      const bool text = scanned.find("text") != std::string::npos;
      const double unit = text ? std::max(1.0, size.scale / kLargestTextScale) : 1;
      const double transform = size.scale / unit;
      drawn = draw(
          f, *canvas, stop, unit, [&](cairo_t* cr, uint32_t tx, uint32_t ty, uint32_t, uint32_t) {
            f.cairo_translate(cr, -static_cast<double>(tx) / unit, -static_cast<double>(ty) / unit);
            f.cairo_scale(cr, transform, transform);
            return render_document(f, handle->get(), cr, RsvgRectangle{0, 0, doc_w, doc_h});
          });
    } else {
      // Each tile parses its own document; the whole drawing's tree is no longer needed.
      handle->reset();
      drawn = draw(f, *canvas, stop, 1,
                   [&](cairo_t* cr, uint32_t tx, uint32_t ty, uint32_t tw, uint32_t th) {
                     const TileDocument tile =
                         tile_document(bytes, *root, doc_w, doc_h, size.scale, tx, ty, tw, th);
                     GPtr<GInputStream> pieces(f.g_memory_input_stream_new(), Unref{&f});
                     // What g_memory_input_stream_new makes is a memory stream; its checked cast
                     // would need GLib's type system linked in.
                     auto* memory = reinterpret_cast<GMemoryInputStream*>(pieces.get());
                     for (std::string_view piece : {tile.before, std::string_view(tile.head),
                                                    tile.rest, std::string_view(tile.tail)}) {
                       f.g_memory_input_stream_add_data(memory, piece.data(),
                                                        static_cast<gssize>(piece.size()), nullptr);
                     }
                     Result<GPtr<RsvgHandle>> tile_handle = parsed(f, base, pieces.get());
                     if (!tile_handle) return Result<void>(fail(std::move(tile_handle).error()));
                     return render_document(
                         f, tile_handle->get(), cr,
                         RsvgRectangle{0, 0, static_cast<double>(tw), static_cast<double>(th)});
                   });
    }
    if (!drawn) return fail(drawn.error());
    to_straight_rgba(*canvas);
    return canvas;
  });
}

}  // namespace tovik
