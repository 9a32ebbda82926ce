/*
 * Reads a GDK monitor's geometry and work area, which GDK gives in application pixels, and scales
 * both by the monitor's integer factor.
 */
#include "app/web/internal/monitor_record.hpp"

#include <algorithm>
#include <cstdint>

namespace tovik {
namespace {

PhysicalRect physical(const GdkRectangle& r, int scale) {
  // At scale 2, 1280 × 720 becomes 2560 × 1440; a negative size becomes 0 before the unsigned
  // cast.
  return {.x = r.x * scale,
          .y = r.y * scale,
          .width = static_cast<uint32_t>(std::max(0, r.width * scale)),
          .height = static_cast<uint32_t>(std::max(0, r.height * scale))};
}

}  // namespace

Monitor monitor_record(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  Monitor record;
  record.area = physical(area, scale);
  record.work_area = physical(work, scale);
  record.scale = static_cast<double>(scale);
  if (const char* model = gdk_monitor_get_model(monitor)) record.name = model;
  return record;
}

}  // namespace tovik
