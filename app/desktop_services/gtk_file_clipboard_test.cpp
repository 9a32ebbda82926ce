/*
 * Removes both display variables from the process, so GTK has no display to open, and expects
 * write_files to return its failure text.
 */
#include "app/desktop_services/gtk_file_clipboard.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tovik {
namespace {

TEST(GtkFileClipboardTest, WithoutADisplayTheRefusalIsAnswered) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  GtkFileClipboard clipboard;
  auto written = clipboard.write_files({"/tmp/a.png"});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "No display to hold the clipboard.");
}

}  // namespace
}  // namespace tovik
