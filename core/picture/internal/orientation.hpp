// Orientation: turning a picture upright by the EXIF Orientation value it was stored with.
//
// The eight values cover every combination of quarter turns and mirroring, so the same function
// also serves any rotate-and-flip. Pure and safe on any thread.
#pragma once

#include <cstdint>

#include "core/base/result.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

// The picture as it should be shown when stored with EXIF Orientation `orientation`:
// 1 as it is; 2 mirrored left-right; 3 turned 180°; 4 mirrored top-bottom; 5 turned 90° clockwise
// then mirrored left-right; 6 turned 90° clockwise; 7 turned 270° clockwise then mirrored
// left-right; 8 turned 270° clockwise. Width and height swap for 5 to 8. Any other value counts
// as 1. The layout is kept. Fails only when memory cannot be had.
Result<Picture> orient_picture(const Picture& picture, uint8_t orientation);
// The same, giving the picture back untouched (no copy) for orientation 1.
Result<Picture> orient_picture(Picture&& picture, uint8_t orientation);

}  // namespace tovik
