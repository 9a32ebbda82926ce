/*
 * Takes one folder through its whole life: creation beside a second one, nested files, permissions
 * and removal.
 */
#include "core/testing/scratch_folder.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFolderTest, EachIsFreshAndIsRemovedWithItsContents) {
  // Declared outside the block because the path must outlive the folder: the destructor runs at
  // the closing brace, before the last check.
  fs::path kept;
  {
    ScratchFolder one, two;
    EXPECT_NE(one.path(), two.path());
    EXPECT_TRUE(fs::is_empty(one.path()));
    fs::path file = one.write("a/b/c.txt", "text");
    EXPECT_EQ(file, one / "a/b/c.txt");
    EXPECT_EQ(fs::file_size(file), 4u);
    fs::path script = one.write("run.sh", "#!/bin/sh\n", /*executable=*/true);
    struct stat info {};
    ASSERT_EQ(::stat(script.c_str(), &info), 0);
    // S_IXUSR is the owner's execute bit, present in 0755 and absent from 0644.
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    EXPECT_TRUE(fs::is_directory(one.make_folder("x/y")));
    kept = one.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace tovik::testing
