#include "app/web/web_renderer.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tovik {

bool has_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

void choose_web_renderer() {
  if (has_render_node("/dev/dri")) return;
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
}

}  // namespace tovik
