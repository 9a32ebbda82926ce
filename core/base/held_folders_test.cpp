/*
 * Exercises folder lookup and holding on a real scratch tree. The first test runs HeldFolder::find
 * over a table of paths and checks either the error code or the reported name and inode. The
 * second holds a source through SourceHold, then moves its folder away and puts a link in its
 * place, to see that entry_exists and reported_name still go by the held folder.
 */
#include "core/base/held_folders.hpp"

#include <cerrno>
#include <filesystem>
#include <span>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/held_sources.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// What a folder's name leads to when it is held, and the name its results are reported under.
TEST(HeldFoldersTest, AFolderIsFoundOnceAndNamedAsFound) {
  testing::ScratchFolder dir;
  const fs::path out = dir.make_folder("out");
  dir.make_folder("sub");
  dir.write("file.txt", "not a folder");
  ASSERT_EQ(::symlink(out.c_str(), (dir / "absolute").c_str()), 0);
  // The text of a relative link counts from the folder the link lies in, so ../out inside sub
  // leads to out.
  ASSERT_EQ(::symlink("../out", (dir / "sub/relative").c_str()), 0);
  ASSERT_EQ(::symlink("file.txt", (dir / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  struct {
    const char* name;
    fs::path given;
    fs::path reported;  // empty when the hold fails
    int error = 0;
  } cases[] = {
      {"a folder", out, out},
      {"trailing separators", out.native() + "//", out},
      {"a link, named by its text", dir / "absolute", out},
      {"a relative link, resolved beside it", dir / "sub/relative", dir / "sub/../out"},
      {"a file", dir / "file.txt", {}, ENOTDIR},
      {"a link to a file", dir / "to-file", {}, ENOTDIR},
      {"a dangling link", dir / "dangling", {}, ENOENT},
      {"missing", dir / "nothing", {}, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<HeldFolder> held = HeldFolder::find(c.given);
    if (c.error != 0) {
      ASSERT_FALSE(held);
      EXPECT_EQ(held.error().io_code().value(), c.error);
      continue;
    }
    ASSERT_TRUE(held) << error_text(held.error());
    EXPECT_EQ(held->name(), c.reported);
    // Every case that succeeds leads to out, so its inode shows that the right folder is held even
    // where the name is spelled sub/../out.
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(held->status().st_ino, st.st_ino);
  }
}

// Holding a source holds its folder: names in it are looked up, and results reported, in the
// folder found, whatever its name leads to afterwards.
TEST(HeldFoldersTest, HoldingASourceHoldsTheFolderBesideIt) {
  testing::ScratchFolder dir;
  const fs::path sub = dir.make_folder("sub");
  const fs::path other = dir.make_folder("other");
  dir.write("sub/notes.txt", "found");
  dir.write("other/taken.txt", "elsewhere");
  const fs::path source = sub / "notes.txt";
  const SourceHold hold(std::span(&source, 1));
  // The rename has to come first: symlink fails with EEXIST while sub still exists.
  ASSERT_EQ(::rename(sub.c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(::symlink(other.c_str(), sub.c_str()), 0);

  // taken.txt lies in other, where sub now leads, so finding it would mean the name was looked up
  // again.
  EXPECT_FALSE(entry_exists(sub / "taken.txt"));
  EXPECT_TRUE(entry_exists(sub / "notes.txt"));
  // Added after the hold began, so the lookup must consult the held folder itself and not a
  // listing taken earlier.
  dir.write("moved/later.txt", "beside the source");
  EXPECT_TRUE(entry_exists(sub / "later.txt"));
  EXPECT_EQ(reported_name(sub, sub / "notes copy.txt"), sub / "notes copy.txt");
}

}  // namespace
}  // namespace tovik
