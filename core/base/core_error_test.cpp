/*
 * Pins down the wording, kind and system code of CoreError values and their return through Result.
 * The text checks walk tables whose rows pair an error with the exact string error_text must give.
 * The I/O rows build their codes from errno constants in the system category, so the expected
 * endings are the system's own messages.
 */
#include "core/base/core_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/base/result.hpp"

namespace tovik {
namespace {

TEST(CoreErrorTest, Texts) {
  // An Io error without a step and a name gives the bare system message; with them it is wrapped
  // as "Couldn't read notes.txt: No such file or directory." and gains a full stop. Free messages
  // come back unchanged, outer spaces and emptiness included.
  struct {
    CoreError error;
    std::string text;
  } cases[] = {
      {error_from_message("The PNG file is damaged."), "The PNG file is damaged."},
      {error_from_message(""), ""},
      {error_from_message("  no trimming "), "  no trimming "},
      {CoreError::cancelled(), "Cancelled"},
      {CoreError::needs_ffmpeg(),
       "This needs FFmpeg. Install it (for example `brew install ffmpeg`) or set its path in "
       "Settings."},
      {CoreError::pdf_unavailable("no library"), "PDF rendering isn't available: no library"},
      {CoreError::pdf_unavailable(""), "PDF rendering isn't available: "},
      {CoreError::io(std::error_code(ENOENT, std::system_category())), "No such file or directory"},
      {CoreError::io(std::error_code(ENOENT, std::system_category()), FileStep::read, "notes.txt"),
       "Couldn't read notes.txt: No such file or directory."},
      {CoreError::io(std::error_code(ENAMETOOLONG, std::system_category()), FileStep::write,
                     "cat resized.png"),
       "Couldn't write cat resized.png: File name too long."},
      {CoreError::io(std::error_code(EACCES, std::system_category()), FileStep::create_folder,
                     "clip frames"),
       "Couldn't create the folder clip frames: Permission denied."},
      {CoreError::io(std::error_code(ENOSPC, std::system_category()), FileStep::create, "a.pdf"),
       "Couldn't create a.pdf: No space left on device."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_text(c.error), c.text);
  // The fixed length also catches a change made to the text and to the row above alike.
  EXPECT_EQ(error_text(CoreError::needs_ffmpeg()).size(), 94u);
}

TEST(CoreErrorTest, KindTests) {
  EXPECT_TRUE(CoreError::cancelled().is_cancelled());
  EXPECT_FALSE(CoreError::cancelled().is_needs_ffmpeg());
  EXPECT_TRUE(CoreError::needs_ffmpeg().is_needs_ffmpeg());
  // The same words as the cancelled text don't make a cancelled error: the kind decides, not the
  // text.
  EXPECT_FALSE(error_from_message("Cancelled").is_cancelled());
  EXPECT_EQ(CoreError::io({}).kind(), CoreError::Kind::Io);
}

// A file named nearest the failure wins, and only Io errors take a name at all.
TEST(CoreErrorTest, AboutNamesOnlyAnIoErrorThatNamesNone) {
  const std::error_code gone(ENOENT, std::system_category());
  struct {
    const char* row;
    CoreError error;
    std::string text;
  } cases[] = {
      {"unnamed io", CoreError::io(gone), "Couldn't write report.pdf: No such file or directory."},
      {"named io", CoreError::io(gone, FileStep::read, "a.png"),
       "Couldn't read a.png: No such file or directory."},
      {"message", error_from_message("The PNG file is damaged."), "The PNG file is damaged."},
      {"cancelled", CoreError::cancelled(), "Cancelled"},
  };
  for (auto& c : cases) {
    // The kind is read first because the next line moves the error out of the row.
    const CoreError::Kind kind = c.error.kind();
    CoreError named = std::move(c.error).about(FileStep::write, "report.pdf");
    EXPECT_EQ(error_text(named), c.text) << c.row;
    EXPECT_EQ(named.kind(), kind) << c.row;
  }
  // Adding a name leaves the system code in place, so callers can still test it.
  EXPECT_EQ(CoreError::io(gone).about(FileStep::read, "x").io_code(), gone);
}

TEST(CoreErrorTest, LastIoTakesErrno) {
  // Set right before the call, since a library call in between could change errno.
  errno = EACCES;
  CoreError e = CoreError::last_io();
  EXPECT_EQ(e.io_code().value(), EACCES);
}

TEST(CoreErrorTest, ResultCarriesEitherSide) {
  auto half = [](int x) -> Result<int> {
    if (x % 2) return fail(error_from_message("Odd."));
    return x / 2;
  };
  EXPECT_EQ(half(4).value(), 2);
  // Ends the test if 3 gives a value, before error() is asked of a result that has none.
  ASSERT_FALSE(half(3));
  EXPECT_EQ(error_text(half(3).error()), "Odd.");
}

}  // namespace
}  // namespace tovik
