/*
 * Cuts a region out in two steps: region_pixels turns the fractions into a pixel rectangle, then
 * copy_rect copies it.
 */
#include "core/picture/crop.hpp"

#include "core/picture/internal/canvas.hpp"
#include "core/picture/internal/tool_geometry.hpp"

namespace tovik {

Result<Picture> crop_picture(const Picture& picture, const Region& region) {
  // No rectangle of at least one pixel fits in an empty picture.
  if (picture.empty()) return picture;
  return picture_internal::copy_rect(
      picture, picture_internal::region_pixels(region.x, region.y, region.w, region.h,
                                               picture.width(), picture.height()));
}

}  // namespace tovik
