/*
 * Checks the path functions with tables of literal paths, none of which has to exist because only
 * the text is examined. Absent and empty results are kept apart throughout: "README" has no
 * extension, "README." has an empty one.
 */
#include "core/base/paths.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

const std::optional<std::string> none;

TEST(PathsTest, Parts) {
  struct {
    const char* path;
    std::optional<std::string> name, stem, extension;
  } cases[] = {
      {"/home/me/cat.png", "cat.png", "cat", "png"},
      {"cat.png", "cat.png", "cat", "png"},
      {"a/b/", "b", "b", none},
      {"photos.jpg/", "photos.jpg", "photos", "jpg"},
      {"a/b/.", "b", "b", none},
      {"a/./b", "b", "b", none},
      {"a//b", "b", "b", none},
      {"archive.tar.gz", "archive.tar.gz", "archive.tar", "gz"},
      {".png", ".png", ".png", none},
      {"..png", "..png", ".", "png"},
      {"README.", "README.", "README", ""},
      {"README", "README", "README", none},
      {"a/..", none, none, none},
      {"..", none, none, none},
      {"/", none, none, none},
      {".", none, none, none},
      {"", none, none, none},
      {"back\\slash.txt", "back\\slash.txt", "back\\slash", "txt"},
  };
  // All three functions run on each row, so they must agree on which component is the name. In
  // "..png" the last dot is at index 1, not 0, so the stem is "." and the extension "png".
  for (const auto& c : cases) {
    EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
  }
}

TEST(PathsTest, Parent) {
  struct {
    const char* path;
    std::optional<std::string> parent;
  } cases[] = {
      {"a/b", "a"}, {"a/b/", "a"}, {"/a", "/"},   {"a", ""},    {"/a/b/c.txt", "/a/b"},
      {"/", none},  {"", none},    {"a/..", "a"}, {"./a", "."},
  };
  for (const auto& c : cases) {
    auto parent = path_parent(c.path);
    // Stops the test on a mismatch, so the expected value is never read when it is absent.
    ASSERT_EQ(parent.has_value(), c.parent.has_value()) << c.path;
    if (parent) {
      EXPECT_EQ(parent->native(), *c.parent) << c.path;
    }
  }
}

TEST(PathsTest, DisplayName) {
  struct {
    std::string path, name;
  } cases[] = {
      {"/home/me/Pictures/cat.png", "cat.png"},
      {"report", "report"},
      {"/", "/"},
      {"/photos/..", "/photos/.."},
      {"/photos/album/", "album"},
      {"", ""},
      {"/tmp/bad\xFFname.txt", "bad\xEF\xBF\xBDname.txt"},
  };
  // The byte 0xFF is never valid in UTF-8, so it is shown as EF BF BD, the replacement character
  // U+FFFD.
  for (const auto& c : cases)
    EXPECT_EQ(display_name(c.path), c.name) << c.path;
}

TEST(PathsTest, VeryLongNamesAreHandled) {
  // Far longer than common file systems allow for one name, which doesn't matter to functions that
  // only read the text.
  std::string name(100000, 'x');
  EXPECT_EQ(display_name("/tmp/" + name + ".png"), name + ".png");
  EXPECT_EQ(path_extension(name + ".png"), "png");
}

}  // namespace
}  // namespace tovik
