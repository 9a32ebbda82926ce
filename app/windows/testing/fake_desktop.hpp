// FakeDesktop and FakeWindow: a desktop and windows for tests, which record every window
// operation in order ("show", "size 396x396", "position 10,24", "drawn region", "conceal until
// drawn at 524x524") and answer queries from what the test set. Not thread-safe: tests drive
// them from one thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/windows/desktop.hpp"

namespace tovik::testing {

class FakeDesktop final : public Desktop {
 public:
  std::optional<PhysicalPoint> cursor_position() override { return cursor; }
  std::optional<std::vector<Monitor>> monitors() override { return monitor_list; }
  std::optional<Monitor> primary_monitor() override { return primary; }

  std::optional<PhysicalPoint> cursor;
  std::optional<std::vector<Monitor>> monitor_list = std::vector<Monitor>{};
  std::optional<Monitor> primary;
};

class FakeWindow final : public ShellWindow {
 public:
  void show() override {
    shown = true;
    calls.push_back("show");
  }
  void hide() override {
    shown = false;
    calls.push_back("hide");
  }
  void focus() override { calls.push_back("focus"); }
  void unminimize() override { calls.push_back("unminimize"); }
  void show_without_focus() override {
    shown = true;
    calls.push_back("show without focus");
  }
  void set_size(double width, double height) override;
  void set_position(double x, double y) override;
  std::optional<uint32_t> outer_width() override { return outer; }
  std::optional<double> scale_factor() override { return scale; }
  std::optional<Monitor> current_monitor() override { return monitor; }
  bool is_shown() override { return shown; }
  void set_drawn_region(const WindowRegion& region) override;
  void conceal_until_drawn_at(double width, double height) override;

  std::vector<std::string> calls;
  std::optional<uint32_t> outer;
  std::optional<double> scale;
  std::optional<Monitor> monitor;
  bool shown = false;
  WindowRegion drawn;
};

class FakeWindowSet final : public WindowSet {
 public:
  ShellWindow* window(std::string_view label) override;
  FakeWindow& add(const std::string& label);

  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows;
};

// A monitor at (x, y) of width × height physical pixels, its work area `top_panel` pixels
// shorter at the top.
Monitor make_monitor(int32_t x, int32_t y, uint32_t width, uint32_t height, double scale = 1,
                     uint32_t top_panel = 0);

}  // namespace tovik::testing
