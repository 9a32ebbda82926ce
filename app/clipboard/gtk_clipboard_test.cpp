/*
 * Checks that both clipboard setters report a missing display as an error.
 */
#include "app/clipboard/gtk_clipboard.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tovik {
namespace {

// With both variables gone GTK finds neither an X11 nor a Wayland display, so desktop_clipboard
// fails before a setter touches the clipboard, even for empty text.
TEST(GtkClipboardTest, WithoutADisplayEveryWriteIsRefused) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const struct {
    const char* what;
    std::function<Result<void>()> write;
  } writes[] = {
      {"text", [] { return set_clipboard_text("some text"); }},
      {"files", [] { return set_clipboard_files({"/tmp/a.png"}); }},
      // Asked again after a refusal, GTK still has no display.
      {"text again", [] { return set_clipboard_text(""); }},
  };
  for (const auto& w : writes) {
    Result<void> written = w.write();
    ASSERT_FALSE(written) << w.what;
    EXPECT_EQ(written.error().text(), "No display to hold the clipboard.") << w.what;
  }
}

}  // namespace
}  // namespace tovik
