/*
 * Answers cursor and monitor queries from GDK, which must be used on the main thread, by wrapping
 * each query in a function that `on_main` runs there. Each query looks up the default display
 * afresh and answers none without one, so nothing is cached between calls.
 */
#include "app/web/gdk_desktop.hpp"

#include <functional>
#include <utility>

#include <gdk/gdk.h>

#include "app/web/internal/monitor_record.hpp"
#include "app/web/main_thread_calls.hpp"

namespace tovik {
namespace {

// Runs `work` on the main thread and waits for it; directly when already there. `T` is an
// optional: none once the program ends.
template <typename T>
T on_main(std::function<T()> work) {
  // The call's own optional is empty when the work could not run; T{} turns that into none, so
  // callers see one kind of missing answer.
  return main_thread_calls().call<T>(std::move(work)).value_or(T{});
}

}  // namespace

std::optional<PhysicalPoint> GdkDesktop::cursor_position() {
  return on_main<std::optional<PhysicalPoint>>([]() -> std::optional<PhysicalPoint> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
    // GDK counts in scaled units: a pointer at (100, 50) on a monitor of scale 2 gives (200, 100).
    // With no monitor the scale is 1.
    return PhysicalPoint{x * scale, y * scale};
  });
}

std::optional<std::vector<Monitor>> GdkDesktop::monitors() {
  return on_main<std::optional<std::vector<Monitor>>>([]() -> std::optional<std::vector<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    std::vector<Monitor> list;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      list.push_back(monitor_record(gdk_display_get_monitor(display, i)));
    }
    // A display without monitors gives an empty list, which differs from none.
    return list;
  });
}

std::optional<Monitor> GdkDesktop::primary_monitor() {
  return on_main<std::optional<Monitor>>([]() -> std::optional<Monitor> {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr) return std::nullopt;
    return monitor_record(monitor);
  });
}

}  // namespace tovik
