// A GDK monitor as the program's `Monitor`: its area and work area in physical pixels, its scale
// and its model's name. Main thread only.
#pragma once

#include <gdk/gdk.h>

#include "app/windows/desktop.hpp"

namespace tovik {

Monitor monitor_record(GdkMonitor* monitor);

}  // namespace tovik
