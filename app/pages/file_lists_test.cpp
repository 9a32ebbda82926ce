/*
 * Checks the encoding of single paths, the exact clipboard texts, and the reading of URI lists,
 * ending with a round trip through writer and reader.
 */
#include "app/pages/file_lists.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(FileListsTest, UrisPercentEncodeEveryReservedAndNonAsciiByte) {
  // Covers a space and "#", a two-byte UTF-8 letter, a byte that is not UTF-8, and a ".." that
  // disappears while the literal "%" becomes "%25".
  static const struct {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/tmp/a.png", "file:///tmp/a.png"},
      {"/tmp/my photo#1.png", "file:///tmp/my%20photo%231.png"},
      {"/tmp/caf\xc3\xa9.jpg", "file:///tmp/caf%C3%A9.jpg"},
      {"/tmp/bad\xff.jpg", "file:///tmp/bad%FF.jpg"},
      {"/tmp/x/../y%.txt", "file:///tmp/y%25.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
}

TEST(FileListsTest, ClipboardTexts) {
  std::vector<std::filesystem::path> files{"/a/b c", "/d"};
  // The two forms differ at the end: the URI list closes its last line with CR LF, the other stops
  // at the last URI.
  EXPECT_EQ(uri_list_text(files), "file:///a/b%20c\r\nfile:///d\r\n");
  EXPECT_EQ(gnome_copied_files_text(files), "copy\nfile:///a/b%20c\nfile:///d");
}

TEST(FileListsTest, UriListPathsKeepLocalUtf8FilesInOrder) {
  // A bad line costs only itself: the file after "bad%FF" is still returned.
  static const struct {
    const char* text;
    std::vector<std::filesystem::path> paths;
  } cases[] = {
      {"file:///a/b%20c\r\nfile:///d\r\n", {"/a/b c", "/d"}},
      {"file:///d\nfile:///a", {"/d", "/a"}},
      {"# from a file manager\r\n\r\nfile:///tmp/caf%C3%A9.jpg\r\n", {"/tmp/caf\xc3\xa9.jpg"}},
      {"file:///tmp/bad%FF.jpg\r\nfile:///tmp/ok\r\n", {"/tmp/ok"}},
      {"https://example.com/a.png\r\nfile://elsewhere/a.png\r\nfile:relative\r\n", {}},
      {"file://localhost/tmp/a.png", {"/tmp/a.png"}},
      {"file:///tmp/y%25.txt", {"/tmp/y%.txt"}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(uri_list_paths(c.text), c.paths) << c.text;
  const std::vector<std::filesystem::path> files{"/tmp/my photo#1.png", "/tmp/caf\xc3\xa9.jpg"};
  EXPECT_EQ(uri_list_paths(uri_list_text(files)), files);
}

}  // namespace
}  // namespace tovik
