/*
 * Formats window operations into the strings tests compare, looks up fake windows by label, and
 * builds monitors from a few numbers.
 */
#include "app/windows/testing/fake_desktop.hpp"

#include <fmt/format.h>

namespace tovik::testing {

void FakeWindow::set_size(double width, double height) {
  calls.push_back(fmt::format("size {}x{}", width, height));
}

void FakeWindow::set_position(double x, double y) {
  calls.push_back(fmt::format("position {},{}", x, y));
}

void FakeWindow::set_drawn_region(const WindowRegion& region) {
  drawn = region;
  calls.push_back("drawn region");
}

void FakeWindow::conceal_until_drawn_at(double width, double height) {
  calls.push_back(fmt::format("conceal until drawn at {}x{}", width, height));
}

ShellWindow* FakeWindowSet::window(std::string_view label) {
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : found->second.get();
}

FakeWindow& FakeWindowSet::add(const std::string& label) {
  // Adding a label again destroys its earlier fake, leaving references to that one dangling; those
  // to other labels stay valid.
  auto& slot = windows[label];
  slot = std::make_unique<FakeWindow>();
  return *slot;
}

Monitor make_monitor(int32_t x, int32_t y, uint32_t width, uint32_t height, double scale,
                     uint32_t top_panel) {
  // The panel moves the work area down and shortens it: 32 of 1440 leaves 1408. `top_panel` must
  // not exceed `height`, or the unsigned subtraction wraps.
  return {.name = std::nullopt,
          .area = {x, y, width, height},
          .work_area = {x, y + static_cast<int32_t>(top_panel), width, height - top_panel},
          .scale = scale};
}

}  // namespace tovik::testing
