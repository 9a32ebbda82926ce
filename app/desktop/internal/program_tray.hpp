// The program's tray icon (Ayatana AppIndicator) and its menu, whose choices act on the program:
// the selection wheel, "Drag Gestures", the main window and "Quit Tovik", that item's accelerator
// quitting from the main window too, so that the program can be quit where no tray shows the
// menu. Main thread.
#pragma once

#include <memory>

#include "core/base/result.hpp"

namespace tovik {

class DesktopProgram;

class ProgramTray {
 public:
  ProgramTray();
  ~ProgramTray();
  ProgramTray(const ProgramTray&) = delete;
  ProgramTray& operator=(const ProgramTray&) = delete;

  // Builds the icon and its menu during start-up, once the program's state and windows exist, the
  // "Drag Gestures" item checked as given; a failure ends start-up. The program outlives the tray.
  Result<void> build(DesktopProgram& program, bool gestures_checked);

  // Whether a StatusNotifier host shows the icon, so that a hidden main window can be brought
  // back and the program quit from it; false before the tray is built.
  bool icon_shown() const;

 private:
  // What the menu's choices and the main window's key signal point at: it stays put while the
  // tray lives.
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tovik
