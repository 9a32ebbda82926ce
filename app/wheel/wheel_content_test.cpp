/*
 * Checks what the wheel offers for given paths and modes, and the exact JSON it is written as. The
 * paths need not exist, since formats are told from the name alone. Two helpers read the slices:
 * one gathers a field across them in order, the other looks up the detail of one id.
 */
#include "app/wheel/wheel_content.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik {
namespace {

using Paths = std::vector<std::filesystem::path>;

// The key must be present in every slice, because reading a missing key from constant JSON is not
// checked.
std::vector<std::string> slice_field(const WheelContent& content, const char* key) {
  std::vector<std::string> out;
  for (const auto& s : content.slices)
    out.push_back(s[key].get<std::string>());
  return out;
}

// Gives none when no slice has the id, so comparing the result with a text also fails if the slice
// is absent.
std::optional<std::string> detail_of(const WheelContent& content, std::string_view id) {
  for (const auto& s : content.slices) {
    if (s["id"] == id) return s["detail"].get<std::string>();
  }
  return std::nullopt;
}

TEST(WheelContentTest, NotesTakeThePlaceOfSlices) {
  struct {
    const char* name;
    Paths files;
    std::string mode;
    const char* note;
  } cases[] = {
      {"no files, tools", {}, "tools", "Reading files…"},
      {"no files, actions", {}, "actions", "Reading files…"},
      {"unknown extension among known",
       {"/a/x.jpg", "/a/y.xyz"},
       "convert",
       "Some files aren't a known format"},
      {"no extension", {"/a/README"}, "convert", "Some files aren't a known format"},
      {"no shared target", {"/a/x.jpg", "/a/y.mp3"}, "convert", "No shared format for this mix"},
      {"no tool for the mix", {"/a/x.srt", "/a/y.mp3"}, "tools", "No tools for this selection"},
      {"no tool for an unknown format", {"/a/y.xyz"}, "tools", "No tools for this selection"},
  };
  for (const auto& c : cases) {
    WheelContent content = wheel_content(c.files, c.mode);
    EXPECT_EQ(content.slice_count(), 0u) << c.name;
    // The note is optional, and an unset one never equals a text, so this also checks that a note
    // is there.
    EXPECT_EQ(content.note, c.note) << c.name;
  }
}

TEST(WheelContentTest, ConvertSlicesNameTargetsAndTheirFamilies) {
  // The second name ends in capitals, so this also needs the extension to be matched whatever its
  // case.
  WheelContent two_jpegs = wheel_content({"/a/x.jpg", "/a/y.JPG"}, "convert");
  ASSERT_GT(two_jpegs.slice_count(), 0u);
  EXPECT_FALSE(two_jpegs.note);
  EXPECT_EQ(detail_of(two_jpegs, "png"), ".png");
  EXPECT_EQ(detail_of(two_jpegs, "txt"), "Text via OCR");
  for (const auto& s : two_jpegs.slices) {
    if (s["id"] == "png") {
      EXPECT_EQ(s["kind"], "picture");
      EXPECT_EQ(s["label"], "PNG");
    }
    if (s["id"] == "txt") {
      EXPECT_EQ(s["kind"], "page");
    }
  }
  // The OCR wording is for pictures only.
  WheelContent picture_and_text = wheel_content({"/a/x.jpg", "/a/y.txt"}, "convert");
  for (const auto& s : picture_and_text.slices)
    EXPECT_NE(s["detail"], "Text via OCR");
}

// "Convert" with a capital is among the modes to show that the match is exact. The file has an
// unknown extension, which would give a note in convert or tools mode, yet the actions do not look
// at formats.
TEST(WheelContentTest, ActionsAreTheSixFileActionsForAnyOtherMode) {
  const std::vector<std::string> ids = {"reveal",    "copyFiles", "copyPaths",
                                        "duplicate", "checksum",  "zip"};
  for (const char* mode : {"actions", "", "Convert", "whatever"}) {
    WheelContent content = wheel_content({"/a/y.xyz"}, mode);
    EXPECT_EQ(slice_field(content, "id"), ids) << mode;
    EXPECT_EQ(slice_field(content, "kind"), ids) << mode;
    EXPECT_FALSE(content.note) << mode;
  }
}

TEST(WheelContentTest, ToolSlicesUseTheToolsShortWordAndName) {
  WheelContent content = wheel_content({"/a/x.png"}, "tools");
  ASSERT_GT(content.slice_count(), 0u);
  auto ids = slice_field(content, "id");
  // A tool's id serves as its kind too, so both lists must be equal, element by element.
  EXPECT_EQ(slice_field(content, "kind"), ids);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "resize"), ids.end());
  for (const auto& s : content.slices) {
    EXPECT_FALSE(s["label"].get<std::string>().empty());
    EXPECT_FALSE(s["detail"].get<std::string>().empty());
  }
}

// Nine and ten are the two sides of the step; zero is the wheel that shows only a note.
TEST(WheelContentTest, SideGrowsFromTenSlices) {
  EXPECT_EQ(wheel_side(0), 396);
  EXPECT_EQ(wheel_side(9), 396);
  EXPECT_EQ(wheel_side(10), 524);
}

// The whole text is compared, so a moved key, an added space or a changed null fails here.
// Headline and side are set by hand because writing a state only copies them and works nothing
// out.
TEST(WheelContentTest, StateIsWrittenWithItsKeysInOrder) {
  WheelState state;
  state.mode = "convert";
  state.files = {"/a/x.jpg", "/a/y.jpg"};
  state.clickable = true;
  state.content.slices.push_back(
      {{"id", "png"}, {"label", "PNG"}, {"detail", ".png"}, {"kind", "picture"}});
  state.headline = "2 files";
  state.side = 396;
  EXPECT_EQ(serialize_wheel_state(state),
            R"({"mode":"convert","files":["/a/x.jpg","/a/y.jpg"],"clickable":true,)"
            R"("slices":[{"id":"png","label":"PNG","detail":".png","kind":"picture"}],)"
            R"("note":null,"headline":"2 files","side":396})");
  // The slices are never touched here and must still come out as an empty array rather than null.
  WheelState empty;
  empty.mode = "tools";
  empty.content.note = "Reading files…";
  empty.headline = "tools";
  empty.side = 396;
  EXPECT_EQ(serialize_wheel_state(empty),
            R"({"mode":"tools","files":[],"clickable":false,"slices":[],)"
            R"("note":"Reading files…","headline":"tools","side":396})");
}

}  // namespace
}  // namespace tovik
