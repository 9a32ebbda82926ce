// The SVG renderer: librsvg with the cairo and GLib functions that drawing through it takes,
// opened on first use rather than linked, since with them come pango, harfbuzz, fontconfig,
// freetype, gdk-pixbuf and libxml2, which a process that draws no SVG never needs.
#pragma once

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include "core/base/result.hpp"

namespace tovik::picture_internal {

// The functions called, as the libraries' headers declare them.
struct SvgLibrary {
  decltype(&::rsvg_handle_new_with_flags) rsvg_handle_new_with_flags = nullptr;
  decltype(&::rsvg_handle_set_base_gfile) rsvg_handle_set_base_gfile = nullptr;
  decltype(&::rsvg_handle_read_stream_sync) rsvg_handle_read_stream_sync = nullptr;
  decltype(&::rsvg_handle_get_intrinsic_size_in_pixels) rsvg_handle_get_intrinsic_size_in_pixels =
      nullptr;
  decltype(&::rsvg_handle_get_intrinsic_dimensions) rsvg_handle_get_intrinsic_dimensions = nullptr;
  decltype(&::rsvg_handle_get_geometry_for_layer) rsvg_handle_get_geometry_for_layer = nullptr;
  decltype(&::rsvg_handle_render_document) rsvg_handle_render_document = nullptr;
  decltype(&::cairo_image_surface_create_for_data) cairo_image_surface_create_for_data = nullptr;
  decltype(&::cairo_surface_status) cairo_surface_status = nullptr;
  decltype(&::cairo_surface_flush) cairo_surface_flush = nullptr;
  decltype(&::cairo_surface_destroy) cairo_surface_destroy = nullptr;
  decltype(&::cairo_create) cairo_create = nullptr;
  decltype(&::cairo_destroy) cairo_destroy = nullptr;
  decltype(&::cairo_translate) cairo_translate = nullptr;
  decltype(&::cairo_scale) cairo_scale = nullptr;
  decltype(&::cairo_surface_set_device_scale) cairo_surface_set_device_scale = nullptr;
  decltype(&::pango_cairo_font_map_new) pango_cairo_font_map_new = nullptr;
  decltype(&::pango_cairo_font_map_get_default) pango_cairo_font_map_get_default = nullptr;
  decltype(&::pango_cairo_font_map_set_default) pango_cairo_font_map_set_default = nullptr;
  decltype(&::g_object_ref) g_object_ref = nullptr;
  decltype(&::g_file_new_for_path) g_file_new_for_path = nullptr;
  decltype(&::g_memory_input_stream_new) g_memory_input_stream_new = nullptr;
  decltype(&::g_memory_input_stream_new_from_data) g_memory_input_stream_new_from_data = nullptr;
  decltype(&::g_memory_input_stream_add_data) g_memory_input_stream_add_data = nullptr;
  decltype(&::g_object_unref) g_object_unref = nullptr;
  decltype(&::g_error_free) g_error_free = nullptr;
};

// The libraries ("librsvg-2.so.2", "libcairo.so.2", "libpangocairo-1.0.so.0", "libgio-2.0.so.0",
// "libgobject-2.0.so.0", "libglib-2.0.so.0"), opened on the first call from any thread and kept for
// the process. Fails, on every call, with "The SVG renderer (librsvg) isn't installed:
// librsvg-2.so.2 wasn't found." or the like when one can't be opened or a function is missing.
Result<const SvgLibrary*> svg_library();

}  // namespace tovik::picture_internal
