/*
 * Checks which command-line arguments `file_arguments` keeps, against a small tree of files,
 * folders and links that is built afresh for each test. Each table case gives a whole command line
 * with the program's path first, the folder it was typed in, and the paths expected back in order.
 */
#include "app/startup/internal/file_arguments.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class FileArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    touch("a.png");
    touch("b.txt");
    touch("other/c.png");
    // The byte 0xFF is never valid UTF-8. The file does exist, so only the text check can be what
    // drops it.
    touch("\xff.png");
    fs::create_directory(root_ / "folder");
    fs::create_symlink(root_ / "a.png", root_ / "link.png");
    fs::create_symlink(root_ / "folder", root_ / "folder-link");
    // The target is never created, so following this link finds no file.
    fs::create_symlink(root_ / "gone.png", root_ / "dangling.png");
  }

  void touch(const std::string& name) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name) << "x";
  }
  std::string at(const std::string& name) const { return (root_ / name).string(); }

  testing::ScratchFolder scratch_;
  // Built from `scratch_`, so it must stay declared after it.
  fs::path root_ = scratch_.path();
};

TEST_F(FileArgumentsTest, KeepsExistingFilesInOrder) {
  struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string working_folder;  // relative to the scratch folder
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing", {}, "", {}},
      {"only the program", {"tovik"}, "", {}},
      {"file, folder, missing name, file",
       {"tovik", at("a.png"), at("folder"), at("missing.png"), at("b.txt")},
       "",
       {at("a.png"), at("b.txt")}},
      {"only folders", {"tovik", at("folder"), at("folder-link")}, "", {}},
      {"links are followed", {"tovik", at("link.png"), at("dangling.png")}, "", {at("link.png")}},
      {"the program's own path is never a file", {at("a.png")}, "", {}},
      {"relative names in the given folder",
       {"tovik", "c.png", "./c.png", "../b.txt"},
       "other",
       {at("other/c.png"), at("other/c.png"), at("other/../b.txt")}},
      {"relative names are not looked for elsewhere", {"tovik", "a.png"}, "other", {}},
      {"a name that is not text", {"tovik", at("\xff.png"), at("a.png")}, "", {at("a.png")}},
      {"an empty argument", {"tovik", "", at("a.png")}, "", {at("a.png")}},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> expected(c.expected.begin(), c.expected.end());
    // Paths are compared as written, not by the file they reach. From "other", "./c.png" loses its
    // dot and equals "c.png", and the repeat is kept, while "../b.txt" must come back as
    // "other/../b.txt".
    EXPECT_EQ(file_arguments(c.arguments, root_ / c.working_folder), expected) << c.name;
  }
}

}  // namespace
}  // namespace tovik
