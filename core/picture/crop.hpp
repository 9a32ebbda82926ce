// Cropping: the part of a picture that a region names (the crop tool for pictures).
//
// The region is the tool request's `Region`, fractions of the picture's width and height. Pure;
// safe to call from many threads at once.
#pragma once

#include "core/base/result.hpp"
#include "core/picture/picture.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// The region cut out of the picture, in its layout. The region becomes whole pixels as
// redact_picture's areas do (every fraction held to 0…1, not a number as 0, halves rounded away
// from zero, at least one pixel wide and high and always inside the picture). An empty picture
// comes back as it is. Fails only when memory cannot be had.
Result<Picture> crop_picture(const Picture& picture, const Region& region);

}  // namespace tovik
