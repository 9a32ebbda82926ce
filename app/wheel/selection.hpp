// The selection road to the wheel: the files selected in the file-manager window in front open a
// clickable wheel in convert mode at the cursor; with no file manager in front or nothing usable
// selected, the main window is shown instead.
//
// Reading the selection is the platform's (`SelectionSource`): a system whose file manager can
// tell its selection answers its files. No Linux file manager offers its selection to another
// program, so this build's source always answers that there is none, and the request shows the
// main window. The file managers' own actions hand their
// selection over instead, as the program's command line (`open_given_selection`).
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/wheel/wheel_session.hpp"

namespace tovik {

class SelectionSource {
 public:
  virtual ~SelectionSource() = default;
  // The files selected in the file-manager window in front, as full paths, or none when no file
  // manager window is in front or its selection could not be read. Blocks; called on a worker
  // thread, so it must be safe on any thread.
  virtual std::optional<std::vector<std::filesystem::path>> selected_files() = 0;
};

// This build's source: never a selection.
class NoSelectionSource final : public SelectionSource {
 public:
  std::optional<std::vector<std::filesystem::path>> selected_files() override {
    return std::nullopt;
  }
};

// The wheel for the selection, or the main window when there is none; anchored at `point`, where
// the cursor was when the request came. Blocks while the source is read.
void selection_wheel_worker(const WheelServices& services, SelectionSource& source,
                            LogicalPoint point);

// The wheel for a selection already read (files kept as `existing_files` keeps them), or the main
// window when it is empty; anchored at `point`. Any thread.
void show_selection(const WheelServices& services, std::vector<std::filesystem::path> files,
                    LogicalPoint point);

// A selection a file manager handed over: the wheel for it at the cursor, taken now. Any thread.
void open_given_selection(const WheelServices& services, std::vector<std::filesystem::path> files);

// What the tray item and the global shortcut call: takes the cursor point at once and runs the
// worker on a detached thread of its own, so the caller returns at once. The services and the
// source must live as long as the program.
void open_selection_wheel(const WheelServices& services, SelectionSource& source);

}  // namespace tovik
