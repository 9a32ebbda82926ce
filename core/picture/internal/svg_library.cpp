/*
 * Fills one process-wide table of librsvg, cairo, pango and GLib function pointers at run time.
 * The first call hands bind_library the library names and a callback that binds each field; the
 * outcome, table or failure, stays in a static, so later calls get the same answer without another
 * attempt.
 */
#include "core/picture/internal/svg_library.hpp"

#include "core/base/loaded_library.hpp"

namespace tovik::picture_internal {

Result<const SvgLibrary*> svg_library() {
  static constexpr const char* kSonames[] = {"librsvg-2.so.2",         "libcairo.so.2",
                                             "libpangocairo-1.0.so.0", "libgio-2.0.so.0",
                                             "libgobject-2.0.so.0",    "libglib-2.0.so.0"};
  // Made by the first caller while any others wait.
  static const BoundLibrary<SvgLibrary> load = bind_library<SvgLibrary>(
      kSonames, "The SVG renderer (librsvg)", [](LoadedLibraries& opened, SvgLibrary& f) {
// One spelling gives both the field and the symbol looked up: cairo_scale becomes
// opened.bind(f.cairo_scale, "cairo_scale"). A field added to SvgLibrary without a line here stays
// nullptr, and calling through it would crash.
#define TOVIK_BIND(name) opened.bind(f.name, #name)
        TOVIK_BIND(rsvg_handle_new_with_flags);
        TOVIK_BIND(rsvg_handle_set_base_gfile);
        TOVIK_BIND(rsvg_handle_read_stream_sync);
        TOVIK_BIND(rsvg_handle_get_intrinsic_size_in_pixels);
        TOVIK_BIND(rsvg_handle_get_intrinsic_dimensions);
        TOVIK_BIND(rsvg_handle_get_geometry_for_layer);
        TOVIK_BIND(rsvg_handle_render_document);
        TOVIK_BIND(cairo_image_surface_create_for_data);
        TOVIK_BIND(cairo_surface_status);
        TOVIK_BIND(cairo_surface_flush);
        TOVIK_BIND(cairo_surface_destroy);
        TOVIK_BIND(cairo_create);
        TOVIK_BIND(cairo_destroy);
        TOVIK_BIND(cairo_translate);
        TOVIK_BIND(cairo_scale);
        TOVIK_BIND(cairo_surface_set_device_scale);
        TOVIK_BIND(pango_cairo_font_map_new);
        // Pango owns the map this returns and drops its reference when another is set as default,
        // so keeping the old one to restore later takes g_object_ref.
        TOVIK_BIND(pango_cairo_font_map_get_default);
        TOVIK_BIND(pango_cairo_font_map_set_default);
        TOVIK_BIND(g_object_ref);
        TOVIK_BIND(g_file_new_for_path);
        TOVIK_BIND(g_memory_input_stream_new);
        TOVIK_BIND(g_memory_input_stream_new_from_data);
        TOVIK_BIND(g_memory_input_stream_add_data);
        TOVIK_BIND(g_object_unref);
        TOVIK_BIND(g_error_free);
#undef TOVIK_BIND
      });
  return load.ready();
}

}  // namespace tovik::picture_internal
