// Shell: the window work the commands ask of the desktop shell beyond the Host: the wheel's mode
// and hiding it, and the main and island windows. What the wheel offers is no window work: the
// commands read it from wheel_content.hpp.
//
// The desktop build implements it over its windows; tests use testing::FakeShell. Every method
// is called on the thread that delivers commands and never fails its caller: a window that is
// missing or refuses is the shell's to ignore.
#pragma once

#include <string_view>

namespace tovik {

class Shell {
 public:
  virtual ~Shell() = default;
  virtual void set_wheel_mode(std::string_view mode) = 0;
  virtual void hide_wheel() = 0;
  virtual void show_main_window() = 0;
  // The island window's size in logical pixels, or hiding it.
  virtual void resize_island(double width, double height) = 0;
  virtual void hide_island() = 0;
  // Shows the island at its place when it is hidden; one already shown stays where it is.
  virtual void show_island() = 0;
};

}  // namespace tovik
