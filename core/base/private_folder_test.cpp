/*
 * Checks that a private folder lives exactly as long as its holder. The path is copied out first,
 * so that it can still be looked up once the holder has gone out of scope.
 */
#include "core/base/private_folder.hpp"

#include <fstream>
#include <utility>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tovik {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFolderTest, IsNewOursAloneAndGoesWithWhatItHolds) {
  fs::path kept;
  {
    auto folder = PrivateFolder::create();
    ASSERT_TRUE(folder);
    kept = folder->path();
    EXPECT_EQ(kept.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(kept.filename().native().substr(0, 4), ".tmp");
    // Four characters of ".tmp" and the six that mkdtemp fills in.
    EXPECT_EQ(kept.filename().native().size(), 10u);
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto other = PrivateFolder::create();
    ASSERT_TRUE(other);
    EXPECT_NE(other->path(), kept) << "each call makes a folder of its own";

    // A nested file makes the folder non-empty, so removing it has to be recursive.
    fs::create_directory(kept / "inner");
    std::ofstream(kept / "inner" / "file.txt") << "x";
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(PrivateFolderTest, AMovedFolderIsRemovedOnceByItsNewHolder) {
  auto folder = PrivateFolder::create();
  ASSERT_TRUE(folder);
  const fs::path path = folder->path();
  {
    PrivateFolder moved(std::move(*folder));
    EXPECT_EQ(moved.path(), path);
    // The emptied path makes the old holder's destructor return early, leaving removal to the new
    // one.
    EXPECT_TRUE(folder->path().empty());
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace tovik
