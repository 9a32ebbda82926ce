#include "core/picture/text_recognition.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/external/testing/folders_platform.hpp"
#include "core/picture/internal/recognition_platform.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"
#include "core/picture/testing/pictures.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::drawn_word;
using testing::FoldersPlatform;
using testing::pattern;
using testing::plain_context;
using testing::read_all;
using testing::ScratchFolder;

// Spelled out again because the original constant is private to its source file; a change of
// wording has to be made in both places.
constexpr std::string_view kNoRecogniser =
    "Reading text from pictures needs a Windows OCR language (Settings → Time & language → "
    "Language) or Tesseract.";

// A failed save is recorded but does not stop the test, so the path comes back either way.
std::filesystem::path saved(const ScratchFolder& dir, const std::string& name,
                            const Picture& picture) {
  const auto path = dir.path() / name;
  EXPECT_TRUE(save_picture(picture, path, Format::png, {}));
  return path;
}

// A stand-in for a system's recognition service: it answers as the test says and records the
// picture file it was handed.
class FakeRecognition final : public RecognitionPlatform {
 public:
  bool available() override { return is_available; }

  // The reader asks for a recogniser before it opens the picture, so `create_error` ends the call
  // with no file read. The recogniser refers back to this object, which must outlive it.
  Result<std::unique_ptr<TextRecogniser>> create_recogniser() override {
    if (create_error) return fail(error_from_message(*create_error));
    return std::make_unique<Recogniser>(*this);
  }

  bool is_available = true;
  std::optional<std::string> create_error;
  // None makes the reader fall back to kDefaultRecognitionSide.
  std::optional<uint32_t> max_side;
  std::vector<std::string> lines;
  std::optional<std::string> recognise_error;

  // What the last recognition was given, kept here because the file itself is gone once the call
  // returns.
  std::filesystem::path seen_path;
  Picture seen;

 private:
  class Recogniser final : public TextRecogniser {
   public:
    explicit Recogniser(FakeRecognition& owner) : owner_(owner) {}
    std::optional<uint32_t> max_picture_side() override { return owner_.max_side; }
    // The picture is decoded at once, while the private folder still exists. Path and picture are
    // recorded before an error is returned, so a failing recognition leaves them too. If decoding
    // fails, `seen` keeps its former value and the size checks notice.
    Result<std::vector<std::string>> recognise_lines(const std::filesystem::path& png) override {
      owner_.seen_path = png;
      Result<Picture> picture = decode_picture(png);
      if (picture) owner_.seen = *picture;
      if (owner_.recognise_error) return fail(error_from_message(*owner_.recognise_error));
      return owner_.lines;
    }

   private:
    FakeRecognition& owner_;
  };
};

// Runs the Tesseract found on the search path, with nothing replaced. A picture without text has
// to succeed with an empty string, not fail.
TEST(TextRecognition, TesseractReadsADrawnWord) {
  ScratchFolder dir;
  Result<std::string> hello =
      read_text_from_picture(saved(dir, "hello.png", drawn_word("Hello")), plain_context());
  ASSERT_TRUE(hello) << error_text(hello.error());
  EXPECT_EQ(*hello, "Hello");

  Result<Picture> white = Picture::blank(200, 80, PixelLayout::gray8);
  ASSERT_TRUE(white);
  std::fill(white->pixels().begin(), white->pixels().end(), uint8_t{255});
  Result<std::string> none =
      read_text_from_picture(saved(dir, "white.png", *white), plain_context());
  ASSERT_TRUE(none) << error_text(none.error());
  EXPECT_EQ(*none, "");
}

TEST(TextRecognition, TesseractOutputAndExitCode) {
  ScratchFolder dir;
  const auto tools = dir.path() / "tools";
  const auto picture = saved(dir, "in.png", pattern(9, 7, PixelLayout::rgba8));
  FoldersPlatform folders({tools});
  ScopedPlatform scoped(folders);
  // `prints` becomes the format of the script's printf, so the doubled backslashes reach the shell
  // as escapes and a quote or percent sign would break it. Octal 377 is the byte FF, invalid in
  // UTF-8, and comes back as U+FFFD (EF BF BD); white space goes at both ends but stays inside.
  // The last row shows that output is dropped when the exit code is not 0.
  const struct {
    const char* prints;
    int exit_code;
    std::optional<std::string> text;  // none: "Tesseract couldn't read the picture."
  } rows[] = {
      {"\\n\\n  Caf\\377 ok \\n \\n", 0, "Caf\xEF\xBF\xBD ok"},
      {"", 0, ""},
      {"Hello\\n", 1, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.prints);
    // Keeps its arguments and the picture it was given, then answers as the row says.
    dir.write("tools/tesseract",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir.path() / "args").native() +
                  "'\ncp \"$1\" '" + (dir.path() / "seen.png").native() + "'\nprintf '" +
                  row.prints + "'\nexit " + std::to_string(row.exit_code) + "\n",
              true);
    Result<std::string> text = read_text_from_picture(picture, plain_context());
    if (row.text) {
      ASSERT_TRUE(text) << error_text(text.error());
      EXPECT_EQ(*text, *row.text);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(error_text(text.error()), "Tesseract couldn't read the picture.");
    }
    // Exactly two arguments: the copy in a private folder, which is gone again, and "stdout".
    const std::string args = read_all(dir.path() / "args");
    // The script wrote one argument per line, so the first line is the path and the rest, from its
    // line feed on, must be exactly "stdout".
    const std::filesystem::path copy = args.substr(0, args.find('\n'));
    EXPECT_EQ(args.substr(args.find('\n')), "\nstdout\n");
    EXPECT_EQ(copy.filename(), "page.png");
    EXPECT_TRUE(copy.is_absolute());
    EXPECT_TRUE(copy.parent_path().filename().native().starts_with(".tmp"));
    // ".tmp" and six more characters.
    EXPECT_EQ(copy.parent_path().filename().native().size(), 10u);
    EXPECT_FALSE(std::filesystem::exists(copy.parent_path()));
    // Compares decoded pictures, not file bytes, since the copy is encoded anew and its bytes may
    // differ. The script's own copy is needed because the private folder is already removed.
    EXPECT_EQ(*open_picture(dir.path() / "seen.png"), *open_picture(picture));
  }
}

// Tesseract reads a file that is no picture as a list of pictures to read: only a picture decoded
// and encoded again here may reach it, never the user's file.
TEST(TextRecognition, TesseractNeverReadsTheUsersFile) {
  ScratchFolder dir;
  const auto secret = saved(dir, "secret.png", drawn_word("Secret"));
  // The wrapper adds a line here at each start, so a missing file means that Tesseract was never
  // run.
  const auto ran = dir.path() / "ran";
  // The real Tesseract, behind a wrapper that notes the picture it is handed.
  dir.write("tools/tesseract",
            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + ran.native() +
                "'\nexec /usr/bin/tesseract \"$@\"\n",
            true);
  FoldersPlatform folders({dir.path() / "tools"});
  ScopedPlatform scoped(folders);
  // Given this file, Tesseract would follow the list and print the word "Secret". The signed.png
  // row puts a PNG signature before it, so a check of the first bytes alone would let it through;
  // it takes a full decode to refuse it.
  const std::string list = secret.native() + "\n" + secret.native() + "\n";
  const struct {
    const char* name;
    std::string contents;             // empty: the drawn word "Hello" saved as a PNG
    std::optional<std::string> text;  // none: refused with `error`, Tesseract never started
    std::string error;
  } rows[] = {
      {"scan.png", list, std::nullopt, "Couldn't read scan.png: The PNG file is damaged."},
      {"signed.png", "\x89PNG\r\n\x1a\n" + list, std::nullopt,
       "Couldn't read signed.png: The PNG file is damaged."},
      {"scan.jpg", list, std::nullopt, "Couldn't read scan.jpg: The JPEG file is damaged."},
      {"hello.png", "", "Hello", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the note of the row before, so the checks below speak of this row alone.
    std::filesystem::remove(ran);
    const auto source = row.contents.empty() ? saved(dir, row.name, drawn_word("Hello"))
                                             : dir.write(row.name, row.contents);
    Result<std::string> text = read_text_from_picture(source, plain_context());
    if (row.text) {
      ASSERT_TRUE(text) << error_text(text.error());
      EXPECT_EQ(*text, *row.text);
      const std::string handed = read_all(ran);
      // The name shows that the copy was handed over and not hello.png itself.
      EXPECT_EQ(std::filesystem::path(handed.substr(0, handed.find('\n'))).filename(), "page.png");
    } else {
      ASSERT_FALSE(text) << *text;
      EXPECT_EQ(error_text(text.error()), row.error);
      EXPECT_FALSE(std::filesystem::exists(ran));
    }
  }
}

TEST(TextRecognition, WithoutAnyRecogniser) {
  ScratchFolder dir;
  // With no folders to search, Tesseract is not found, and the default platform is unavailable, so
  // neither road is left.
  FoldersPlatform nothing({});
  ScopedPlatform scoped(nothing);
  Result<std::string> text = read_text_from_picture(
      saved(dir, "in.png", pattern(4, 4, PixelLayout::rgb8)), plain_context());
  ASSERT_FALSE(text);
  EXPECT_EQ(error_text(text.error()), kNoRecogniser);
  EXPECT_FALSE(text_recognition_available());
}

TEST(TextRecognition, ThePlatformRoad) {
  ScratchFolder dir;
  // A Tesseract that would answer otherwise: the platform's answers must win.
  dir.write("tools/tesseract", "#!/bin/sh\necho from tesseract\n", true);
  FoldersPlatform folders({dir.path() / "tools"});
  ScopedPlatform scoped(folders);
  // Lines are joined with line feeds and not trimmed: the empty line and the space after "third"
  // both survive. A picture is shrunk only when a side is above the limit: 200 x 50 under 100
  // becomes 100 x 25, 30 x 300 becomes 10 x 100, and 100 x 40 goes through as it is.
  const struct {
    const char* name;
    uint32_t width, height;
    std::optional<uint32_t> max_side;
    std::vector<std::string> lines;
    uint32_t seen_width, seen_height;
    std::string text;
  } rows[] = {
      {"lines", 40, 10, std::nullopt, {"first", "", "third "}, 40, 10, "first\n\nthird "},
      {"no lines", 40, 10, std::nullopt, {}, 40, 10, ""},
      {"wide", 200, 50, 100, {"x"}, 100, 25, "x"},
      {"tall", 30, 300, 100, {"x"}, 10, 100, "x"},
      {"at the limit", 100, 40, 100, {"x"}, 100, 40, "x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeRecognition fake;
    fake.max_side = row.max_side;
    fake.lines = row.lines;
    // Declared after `fake` and inside the loop, so each row installs its own fake and lets go of
    // it before the fake is destroyed.
    ScopedRecognitionPlatform platform(fake);
    const auto source = saved(dir, "in.png", pattern(row.width, row.height, PixelLayout::rgb8));
    Result<std::string> text = read_text_from_picture(source, plain_context());
    std::filesystem::remove(source);
    ASSERT_TRUE(text) << error_text(text.error());
    EXPECT_EQ(*text, row.text);
    // This road names its copy ocr.png where the Tesseract road uses page.png, so the name also
    // tells which one ran.
    EXPECT_EQ(fake.seen_path.filename(), "ocr.png");
    EXPECT_FALSE(std::filesystem::exists(fake.seen_path.parent_path()));
    EXPECT_EQ(fake.seen.width(), row.seen_width);
    EXPECT_EQ(fake.seen.height(), row.seen_height);
    EXPECT_TRUE(text_recognition_available());
  }
}

TEST(TextRecognition, ThePlatformsFailuresAreFinal) {
  ScratchFolder dir;
  const auto source = saved(dir, "in.png", pattern(8, 8, PixelLayout::rgb8));
  // The rows fail at the three steps in turn: making the recogniser, reading the lines and,
  // between these two in the reader's order, opening the picture. The fake stays available
  // throughout, so the reader must return the row's error and not go on to Tesseract.
  const struct {
    std::optional<std::string> create_error, recognise_error;
    std::filesystem::path source;
    std::string error;
  } rows[] = {
      {"No engine for you.", std::nullopt, source, "No engine for you."},
      {std::nullopt, "The bitmap could not be read.", source, "The bitmap could not be read."},
      {std::nullopt, std::nullopt, dir.path() / "gone.png", "Couldn't read gone.png."},
  };
  for (const auto& row : rows) {
    FakeRecognition fake;
    fake.create_error = row.create_error;
    fake.recognise_error = row.recognise_error;
    ScopedRecognitionPlatform platform(fake);
    Result<std::string> text = read_text_from_picture(row.source, plain_context());
    ASSERT_FALSE(text) << row.error;
    EXPECT_EQ(error_text(text.error()), row.error);
  }
}

TEST(TextRecognition, UnavailablePlatformNeverRecognises) {
  std::unique_ptr<RecognitionPlatform> platform = make_unavailable_recognition_platform();
  EXPECT_FALSE(platform->available());
  // Asking an unavailable platform for a recogniser gives a failed result, so a caller that skips
  // available() still gets an error to handle.
  EXPECT_FALSE(platform->create_recogniser());
  // Nothing is installed here, so this is the default platform. Were it available, the tests above
  // that expect Tesseract would take the other road.
  EXPECT_FALSE(recognition_platform().available());
}

}  // namespace
}  // namespace tovik
