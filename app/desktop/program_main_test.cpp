/*
 * Checks the two decisions of program_main that need no display: where the program's files are,
 * using a scratch folder tree, and whether a display is named, using literal strings in place of
 * the environment.
 */
#include "app/desktop/program_main.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

TEST(ProgramMainTest, FindsItsFilesInstalledOrInTheSourceTree) {
  testing::ScratchFolder scratch;
  const fs::path prefix = scratch.path() / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "tovik" / "ui");
  // This one file decides the layout: without it the program in bin would be given the source
  // tree's folders.
  std::ofstream(prefix / "share" / "tovik" / "ui" / "index.html") << "<!doctype html>";
  const fs::path source = scratch.path() / "src";
  const fs::path build = scratch.path() / "build" / "app";
  fs::create_directories(build);

  ProgramFolders installed = program_folders(prefix / "bin" / "tovik", source);
  EXPECT_EQ(installed.pages, prefix / "share" / "tovik" / "ui");
  EXPECT_EQ(installed.resources, prefix / "share" / "tovik");
  EXPECT_EQ(installed.icon,
            prefix / "share" / "icons" / "hicolor" / "256x256" / "apps" / "app.tovik.desktop.png");

  // Neither program file nor icon is created, since program_folders only takes the path apart and
  // tests for index.html.
  ProgramFolders built = program_folders(build / "tovik", source);
  EXPECT_EQ(built.pages, source / "ui" / "dist");
  EXPECT_EQ(built.resources, source);
  EXPECT_EQ(built.icon, build / "icons" / "128x128@2x.png");
}

TEST(ProgramMainTest, SaysWhyThereIsNoDisplay) {
  struct {
    const char* x11;
    const char* wayland;
    // A set DISPLAY is enough whatever the Wayland value; empty and null must both count as unset.
    bool missing;
  } cases[] = {
      {":0", nullptr, false}, {":0", "wayland-0", false}, {nullptr, "wayland-0", true},
      {"", "", true},         {nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(missing_display(c.x11, c.wayland).has_value(), c.missing)
        << (c.x11 ? c.x11 : "unset") << " " << (c.wayland ? c.wayland : "unset");
  }
  EXPECT_NE(missing_display(nullptr, "wayland-0")->find("XWayland"), std::string::npos);
}

}  // namespace
}  // namespace tovik
