/*
 * Exercises StagedFolder on a real scratch folder, from create through writes into
 * temporary_path() to publish or destruction. What each step left behind is judged by listing the
 * scratch folder and by reading file modes. Output settings play no part; the limit on modes is
 * registered per destination path before the folder is created.
 */
#include "core/base/staged_folder.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "core/base/output_file.hpp"
#include "core/base/publishing.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class StagedFolderTest : public ::testing::Test {
 protected:
  // Hidden entries are listed too, so a leftover hideout would show. The order is unspecified,
  // which does not matter while one entry is expected.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_))
      found.push_back(entry.path().filename().native());
    return found;
  }

  testing::ScratchFolder scratch_;
  // Declared after scratch_ because it is initialised from it.
  const fs::path folder_ = scratch_.path();
};

TEST_F(StagedFolderTest, AppearsWholeUnderItsNameOnlyWhenPublished) {
  auto staged = StagedFolder::create(folder_ / "clip frames");
  ASSERT_TRUE(staged.has_value());
  EXPECT_TRUE(staged->temporary_path().filename().native().starts_with(".tovik-"));
  // The one entry is the hideout, since the temporary folder lies inside it and not beside the
  // destination.
  ASSERT_EQ(names().size(), 1u);
  EXPECT_TRUE(names()[0].starts_with(".tovik-"));
  const fs::path frame = staged->temporary_path() / "Frame 0001.png";
  ASSERT_TRUE(write_new_file(frame, std::string_view("frame")).has_value());
  std::ofstream(staged->temporary_path() / "Frame 0002.png") << "written by another program";
  // Half made, the folder is nowhere under its name.
  EXPECT_FALSE(fs::exists(folder_ / "clip frames"));
  ASSERT_TRUE(staged->publish().has_value());
  EXPECT_EQ(staged->destination(), folder_ / "clip frames");
  // The mapping compares path text only, so it still works on `frame` after the rename: what
  // follows the temporary path is put after the destination.
  EXPECT_EQ(staged->published(frame), folder_ / "clip frames" / "Frame 0001.png");
  EXPECT_EQ(staged->published(staged->temporary_path()), folder_ / "clip frames");
  EXPECT_EQ(staged->published(folder_ / "elsewhere"), folder_ / "elsewhere");
  EXPECT_TRUE(fs::exists(folder_ / "clip frames" / "Frame 0001.png"));
  EXPECT_TRUE(fs::exists(folder_ / "clip frames" / "Frame 0002.png"));
  EXPECT_EQ(names(), std::vector<std::string>{"clip frames"});
}

TEST_F(StagedFolderTest, UnpublishedOrRefusedLeavesNothing) {
  {
    auto staged = StagedFolder::create(folder_ / "abandoned");
    ASSERT_TRUE(staged.has_value());
    std::ofstream(staged->temporary_path() / "part 1.mp4") << "partial";
    // The move takes the hideout and the descriptor, leaving `staged` nothing to remove; the
    // folder goes when `moved` is destroyed at the end of this block.
    StagedFolder moved = std::move(*staged);
  }
  {
    // Something appeared at the name meanwhile, outside any reservation: it stays as it was.
    auto staged = StagedFolder::create(folder_ / "taken");
    ASSERT_TRUE(staged.has_value());
    std::ofstream(staged->temporary_path() / "page 1.png") << "ours";
    std::ofstream(folder_ / "taken") << "theirs";
    auto published = staged->publish();
    ASSERT_FALSE(published.has_value());
    EXPECT_EQ(error_text(published.error()), "Couldn't write taken: File exists.");
    // The first failure discarded the folder and cleared the pending flag, so a second call fails
    // before it touches any file.
    EXPECT_FALSE(staged->publish().has_value());
  }
  EXPECT_EQ(names(), std::vector<std::string>{"taken"});
  auto missing = StagedFolder::create(folder_ / "no such folder" / "pages");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(error_text(missing.error()),
            "Couldn't create the folder pages: No such file or directory.");
}

TEST_F(StagedFolderTest, IsNoMoreReadableThanItsSource) {
  // Fixes what the umask alone gives: a file the stream creates as 0644, which publish has to
  // narrow to 0600.
  const mode_t old_umask = ::umask(022);
  const fs::path target = folder_ / "private frames";
  // Must come before create, which reads the limit for the folder's own mode; publish reads it
  // again for the files.
  limit_result_mode(target, 0600);
  auto staged = StagedFolder::create(target);
  ASSERT_TRUE(staged.has_value());
  // One file written as a program writes (with the umask alone), one through an OutputFile.
  std::ofstream(staged->temporary_path() / "Frame 0001.png") << "by a program";
  ASSERT_TRUE(
      write_new_file(staged->temporary_path() / "Frame 0002.png", std::string_view("ours")));
  ASSERT_TRUE(staged->publish().has_value());
  ::umask(old_umask);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The folder gains an x bit for each r bit: 0600 gives 0600 | 0100, which is 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* name : {"Frame 0001.png", "Frame 0002.png"}) {
    ASSERT_EQ(::stat((target / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

}  // namespace
}  // namespace tovik
