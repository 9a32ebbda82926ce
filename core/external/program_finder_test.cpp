#include "core/external/program_finder.hpp"

#include <map>

#include <gtest/gtest.h>

#include "core/external/internal/posix_platform.hpp"
#include "core/external/testing/folders_platform.hpp"

namespace tovik {
namespace {

using std::filesystem::path;
using testing::FoldersPlatform;
using testing::ScratchFolder;

constexpr std::string_view kScript = "#!/bin/sh\nexit 0\n";

// Scratch layout:
//   tools/ffmpeg, tools/ffprobe       a configured folder holding both
//   FFMPEG/ffmpeg                     a folder whose name differs from the program's only in case
//   named/ffmpeg/ffmpeg               a folder that has the program's own name
//   search1/ffprobe/                  a folder where a program is looked for: not taken
//   search1/plain                     a file that cannot be started
//   search2/ffprobe, search2/plain    the ones the search finds
TEST(ProgramFinderTest, ConfiguredPathThenSearchFolders) {
  ScratchFolder dir;
  const path& d = dir.path();
  dir.write("tools/ffmpeg", kScript, true);
  dir.write("tools/ffprobe", kScript, true);
  dir.write("FFMPEG/ffmpeg", kScript, true);
  dir.write("named/ffmpeg/ffmpeg", kScript, true);
  std::filesystem::create_directories(d / "search1/ffprobe");
  dir.write("search1/plain", kScript, false);
  dir.write("search2/ffprobe", kScript, true);
  dir.write("search2/plain", kScript, true);

  FoldersPlatform only({d / "search1", d / "search2"});
  ScopedPlatform scope(only);

  struct {
    std::string_view name;
    std::optional<path> configured;
    std::optional<path> expected;
  } cases[] = {
      // The program file itself, used as it is.
      {"ffmpeg", d / "tools/ffmpeg", d / "tools/ffmpeg"},
      // ...which does not lead to ffprobe: that one comes from the search.
      {"ffprobe", d / "tools/ffmpeg", d / "search2/ffprobe"},
      // A folder serves for both.
      {"ffmpeg", d / "tools", d / "tools/ffmpeg"},
      {"ffprobe", d / "tools", d / "tools/ffprobe"},
      {"ffprobe", d / "tools/", d / "tools/ffprobe"},
      // The stem comparison is case-sensitive: FFMPEG is a folder to look in.
      {"ffmpeg", d / "FFMPEG", d / "FFMPEG/ffmpeg"},
      // A folder with the program's own name is still looked in.
      {"ffmpeg", d / "named/ffmpeg", d / "named/ffmpeg/ffmpeg"},
      // A configured path that leads nowhere falls through to the search.
      {"ffprobe", d / "missing", d / "search2/ffprobe"},
      {"ffprobe", path(), d / "search2/ffprobe"},
      // A folder named like the program, and a file that cannot be started, are passed over.
      {"ffprobe", std::nullopt, d / "search2/ffprobe"},
      {"plain", std::nullopt, d / "search2/plain"},
      {"tesseract", std::nullopt, std::nullopt},
      {"ffmpeg", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_program(c.name, c.configured), c.expected)
        << c.name << " with " << (c.configured ? c.configured->string() : "nothing");
  }
}

TEST(ProgramFinderTest, EachCallSearchesAfresh) {
  ScratchFolder dir;
  FoldersPlatform only({dir.path()});
  ScopedPlatform scope(only);
  EXPECT_EQ(find_program("ffmpeg", std::nullopt), std::nullopt);
  dir.write("ffmpeg", kScript, true);
  EXPECT_EQ(find_program("ffmpeg", std::nullopt), dir.path() / "ffmpeg");
}

TEST(ProgramFinderTest, SearchFolders) {
  const std::vector<path> fixed = {"/home/linuxbrew/.linuxbrew/bin",
                                   "/snap/bin",
                                   "/opt/ffmpeg/bin",
                                   "/opt/tesseract/bin",
                                   "/usr/local/bin",
                                   "/usr/bin"};
  struct {
    std::map<std::string, std::string, std::less<>> environment;
    std::vector<path> leading;
  } cases[] = {
      {{}, {}},
      {{{"PATH", "/a/bin:/b"}}, {"/a/bin", "/b"}},
      // Empty and relative entries would search the current folder: passed over.
      {{{"PATH", ":/a::relative:./x:/b:"}}, {"/a", "/b"}},
      // Duplicates stay; HOME adds its own folder after PATH.
      {{{"PATH", "/usr/bin:/usr/bin"}, {"HOME", "/home/u"}},
       {"/usr/bin", "/usr/bin", "/home/u/.local/bin"}},
      {{{"HOME", ""}}, {}},
  };
  for (const auto& c : cases) {
    auto folders = external_internal::posix_program_folders(
        [&](std::string_view name) -> std::optional<std::string> {
          auto it = c.environment.find(name);
          if (it == c.environment.end()) return std::nullopt;
          return it->second;
        });
    std::vector<path> expected = c.leading;
    expected.insert(expected.end(), fixed.begin(), fixed.end());
    std::string row = c.environment.contains("PATH") ? c.environment.at("PATH") : "(no PATH)";
    EXPECT_EQ(folders, expected) << row;
  }
}

}  // namespace
}  // namespace tovik
