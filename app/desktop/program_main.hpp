// The program's entry: checks for a display, finds the program's files and runs the desktop
// program.
//
// GDK is held to its X11 backend: the windows' placement and flags (kept above, no taskbar
// entry, shown without focus) are X11's, so a Wayland session runs the program through
// XWayland. Without a display the program says so on standard error and ends with status 1.
//
// The program's files: an installed program finds its pages and resources in ../share/tovik
// beside its folder; run from its build folder, it takes them from the source tree (ui/dist and
// resources/). TOVIK_DEV_SERVER set at build time (the CMake option) loads the pages from the
// development server at http://localhost:1420/ instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovik {

struct ProgramFolders {
  std::filesystem::path pages;
  std::optional<std::filesystem::path> resources;
  // The windows' icon: the installed theme icon, or the one the build made beside the program.
  std::filesystem::path icon;
};

// The pages' folder and the resource folder for a program at `executable`: the installed layout
// when its pages are there, else the source tree's.
ProgramFolders program_folders(const std::filesystem::path& executable,
                               const std::filesystem::path& source_tree);

// Why there is no display to open, or none when an X11 or Wayland display is named.
std::optional<std::string> missing_display(const char* x11_display, const char* wayland_display);

int program_main(int argc, char** argv);

}  // namespace tovik
