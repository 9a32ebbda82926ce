// How the web engine draws a window's page, chosen as its web view is made.
//
// WebKitGTK draws a page either through its compositor, which composes every frame whole, or
// without it, keeping its own copy of the page and painting each changed part into that copy.
// That copy does not take a changed part's transparent pixels: WebKitGTK 2.50 blends every part
// over what the copy held, so on a see-through page a label that went away, a lit slice or a
// translucent panel drawn again stays behind (darker at every change) until the view is resized.
// The see-through windows are therefore always composited, on the GPU's render node or with
// Mesa's software GL when there is none. An opaque page's parts cover what they replace, and
// without a render node setting up the software GL delays a web process's start (60 to 100 ms
// under Xvfb), so there the main window's page is drawn without the compositor.
// WEBKIT_DISABLE_COMPOSITING_MODE, when the user sets it, still turns the compositor off
// everywhere.
#pragma once

#include <filesystem>

#include <webkit2/webkit2.h>

namespace tovik {

// Whether `dri_folder` holds a DRM render node ("renderD128"...).
bool has_render_node(const std::filesystem::path& dri_folder);

enum class PageDrawing { engine_default, composited, uncomposited };

// How the page of a window is drawn: `see_through` for a window that shows only what its page
// draws, `render_node` for a machine with a GPU render node.
PageDrawing page_drawing(bool see_through, bool render_node);

// Sets `settings` of a window's web view for `page_drawing` on this machine (/dev/dri).
void choose_page_drawing(WebKitSettings* settings, bool see_through);

}  // namespace tovik
