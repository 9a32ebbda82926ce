// How the web engine draws, chosen before its first view is made. WebKitGTK's DMA-BUF renderer
// draws through the GPU's render node; without one it falls back to Mesa's software GL, whose
// set-up costs the program and each web process about 100 ms at start (measured under Xvfb). The
// shared-memory renderer draws the same pages on the CPU without that set-up, so it is chosen
// when the machine has no render node. A value the user set is kept either way.
#pragma once

#include <filesystem>

namespace tovik {

// Whether `dri_folder` holds a DRM render node ("renderD128"...).
bool has_render_node(const std::filesystem::path& dri_folder);

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 when /dev/dri has no render node and the variable is
// unset. Call it before the toolkit starts any thread.
void choose_web_renderer();

}  // namespace tovik
