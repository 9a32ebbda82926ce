/*
 * Runs the life of a result file against a real folder: a target name is reserved, bytes go to a
 * hidden temporary, and the file is then published, discarded or simply dropped. Success is judged
 * from outside the object, by the bytes under the final name and by the list of names left in the
 * folder, so a forgotten temporary shows up as an extra entry. Other tests call the no-replace
 * rename and the one-step write directly, since they share the promise that an existing file is
 * never overwritten.
 */
#include "core/base/output_file.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  // The iterator gives entries in no fixed order, so whole lists are compared only where a single
  // name is expected. Hidden names are listed too, which is how a leftover temporary is noticed.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_))
      found.push_back(entry.path().filename().native());
    return found;
  }
  // A file that cannot be opened reads as empty text, so a missing result fails the comparison
  // with its expected bytes.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Must stay declared before folder_, which is initialized from it: members are built in the
  // order of declaration.
  testing::ScratchFolder scratch_;
  const fs::path folder_ = scratch_.path();
};

TEST_F(OutputFileTest, PublishesUnderTheReservedName) {
  const fs::path target = folder_ / "photo.png";
  auto file = OutputFile::create(target);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->temporary_path().filename().native().starts_with(".tovik-"));
  EXPECT_EQ(file->temporary_path().extension(), ".png");
  ASSERT_EQ(names().size(), 1u);
  // The entry in the folder and the temporary file are checked separately, because the hidden
  // entry can be a folder that holds the file.
  EXPECT_TRUE(names()[0].starts_with(".tovik-"));
  ASSERT_TRUE(file->write(std::string_view("half ")).has_value());
  // A reader looking at the folder meanwhile finds no file of that name, partial or not.
  EXPECT_FALSE(fs::exists(target));
  ASSERT_EQ(names().size(), 1u);
  ASSERT_TRUE(file->write(std::string_view("and the rest")).has_value());
  ASSERT_TRUE(file->publish().has_value());
  EXPECT_EQ(read(target), "half and the rest");
  EXPECT_EQ(names(), std::vector<std::string>{"photo.png"});
}

TEST_F(OutputFileTest, NeverReplacesAFileThatAppearedAfterTheReservation) {
  // The first pass takes the refusal through publish(), the second through the link fallback,
  // chosen by passing false to rename_no_replace.
  for (bool use_rename : {true, false}) {
    const fs::path target = folder_ / (use_rename ? "a.txt" : "b.txt");
    auto file = OutputFile::create(target);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write(std::string_view("ours")).has_value());
    put(target, "theirs");
    // Brings both calls to one type, an optional error. An empty optional means the move went
    // through, which here is the failure.
    const std::optional<CoreError> refused = [&]() -> std::optional<CoreError> {
      if (use_rename) {
        auto published = file->publish();
        return published ? std::nullopt : std::optional(published.error());
      }
      auto renamed = rename_no_replace(file->temporary_path(), target, false);
      return renamed ? std::nullopt : std::optional(renamed.error());
    }();
    ASSERT_TRUE(refused.has_value()) << use_rename;
    EXPECT_EQ(refused->io_code().value(), EEXIST);
    EXPECT_EQ(read(target), "theirs");
    file->discard();
    // The second pass still sees a.txt from the first, so it expects a.txt and b.txt. A temporary
    // that survived discard() would add one to either count.
    EXPECT_EQ(names().size(), use_rename ? 1u : 2u);
  }
}

TEST_F(OutputFileTest, LinkFallbackMovesTheFile) {
  put(folder_ / "tmp", "bytes");
  // Passing false skips renameat2, so the file is linked under the new name and then unlinked from
  // the old one. The list of names below proves the second step.
  ASSERT_TRUE(rename_no_replace(folder_ / "tmp", folder_ / "final", false).has_value());
  EXPECT_EQ(read(folder_ / "final"), "bytes");
  EXPECT_EQ(names(), std::vector<std::string>{"final"});
}

TEST_F(OutputFileTest, AbandonedOrFailedWritesLeaveNothing) {
  {
    auto file = OutputFile::create(folder_ / "cancelled.pdf");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write(std::string_view("partial")).has_value());
    // Going away unpublished, as on a cancel or a failure.
  }
  {
    auto file = OutputFile::create(folder_ / "moved.pdf");
    ASSERT_TRUE(file.has_value());
    // Both objects end at the same brace. The write shows that the open file went along with the
    // move, and the source must not disturb it.
    OutputFile moved = std::move(*file);
    ASSERT_TRUE(moved.write(std::string_view("x")).has_value());
  }
  {
    // The folder vanishes before publishing: the rename fails and the temporary file is gone.
    const fs::path sub = folder_ / "sub";
    fs::create_directory(sub);
    auto file = OutputFile::create(sub / "x.txt");
    ASSERT_TRUE(file.has_value());
    fs::remove_all(sub);
    auto published = file->publish();
    ASSERT_FALSE(published.has_value());
    // Named by the reserved name, which the user knows, not the temporary one.
    EXPECT_EQ(error_text(published.error()), "Couldn't write x.txt: No such file or directory.");
  }
  // The sub folder was removed by the test itself, so an empty list covers all three blocks above.
  EXPECT_TRUE(names().empty());
  auto missing = OutputFile::create(folder_ / "no such folder" / "x.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().io_code().value(), ENOENT);
  EXPECT_EQ(error_text(missing.error()), "Couldn't create x.txt: No such file or directory.");
}

TEST_F(OutputFileTest, StreamWritesArePublishedWhole) {
  auto file = OutputFile::create(folder_ / "streamed");
  ASSERT_TRUE(file.has_value());
  // The target has no extension to carry over, so the temporary's name ends at its own ".part".
  EXPECT_EQ(file->temporary_path().extension(), ".part");
  std::FILE* stream = file->stream();
  ASSERT_NE(stream, nullptr);
  std::fputs("buffered ", stream);
  // The text before this may still sit in the stream's buffer. The expected order holds only if
  // write() respects those bytes instead of overtaking them.
  ASSERT_TRUE(file->write(std::string_view("text")).has_value());
  ASSERT_TRUE(file->publish().has_value());
  EXPECT_EQ(read(folder_ / "streamed"), "buffered text");
  // A file can be published once; a second call has to report an error.
  EXPECT_FALSE(file->publish().has_value());
}

TEST_F(OutputFileTest, WriteNewFileRefusesAnExistingName) {
  put(folder_ / "taken", "old");
  auto refused = write_new_file(folder_ / "taken", std::string_view("new"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(read(folder_ / "taken"), "old");
  ASSERT_TRUE(write_new_file(folder_ / "free", std::string_view("new")).has_value());
  EXPECT_EQ(read(folder_ / "free"), "new");
  // Just "taken" and "free": the refused write left no temporary behind.
  EXPECT_EQ(names().size(), 2u);
}

// Another user of a folder anyone may write to swaps our hidden entry for a link, or for a folder
// of their own, before a library or a program opens the temporary by its path.
TEST_F(OutputFileTest, ASwappedHiddenNameLeadsNoWriteElsewhere) {
  struct Case {
    const char* name;
    bool link;  // a link to a folder holding a link to the victim, else a folder with a file
  };
  for (const Case& c : {Case{"linked", true}, Case{"replaced", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path target = folder_ / (std::string(c.name) + ".tif");
    const fs::path theirs = folder_ / (std::string(c.name) + " theirs");
    fs::create_directory(theirs);
    const fs::path victim = theirs / "victim";
    put(victim, "the user's own file");
    // The reservation comes before the swap, so the object already has its hidden entry when the
    // name is given to something else.
    auto file = OutputFile::create(target);
    ASSERT_TRUE(file.has_value());
    // The hidden name holds random digits, so it is found by its prefix.
    fs::path hidden;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename().native().starts_with(".tovik-")) hidden = entry.path();
    }
    ASSERT_FALSE(hidden.empty());
    fs::rename(hidden, folder_ / (std::string(c.name) + " moved"));
    // Carries the temporary's own file name, so a write that went through the swapped entry would
    // land exactly here.
    const fs::path inner = theirs / file->temporary_path().filename();
    // With the link, hidden leads to the other folder and inner leads on to the victim, so a write
    // by the hidden name would truncate the victim. In the other case it would fill the planted
    // file instead.
    if (c.link) {
      fs::create_symlink(victim, inner);
      fs::create_directory_symlink(theirs, hidden);
    } else {
      put(inner, "planted");
      fs::create_directory(hidden);
      fs::rename(inner, hidden / inner.filename());
    }
    // As a library or a program opening the temporary by its path writes.
    std::ofstream(file->temporary_path(), std::ios::binary | std::ios::trunc) << "result";
    ASSERT_TRUE(file->publish().has_value());
    EXPECT_EQ(read(victim), "the user's own file");
    EXPECT_EQ(read(target), "result");
    // read() follows links, so the right bytes alone would not show that the published entry is a
    // regular file.
    EXPECT_FALSE(fs::is_symlink(target));
  }
}

TEST_F(OutputFileTest, IsNoMoreReadableThanItsSources) {
  // Fixes the mask so the expected modes don't depend on the environment. It belongs to the whole
  // process, hence the restore at the end.
  const mode_t old_umask = ::umask(022);
  struct Case {
    const char* name;
    std::vector<mode_t> sources;
    mode_t expected;
  };
  // Limits combine by AND, and the umask then applies: 0640 and 0604 share only 0600, while 0666
  // without 022 gives 0644.
  const std::vector<Case> cases = {
      {"none named.txt", {}, 0644},
      {"private source.txt", {0600}, 0600},
      {"two sources.txt", {0640, 0604}, 0600},
      {"open source.txt", {0666}, 0644},
  };
  for (const Case& c : cases) {
    const fs::path target = folder_ / c.name;
    // Limits are kept under the exact path text, so they are set with the same target that is
    // written next, and before it is written.
    for (mode_t allowed : c.sources)
      limit_result_mode(target, allowed);
    ASSERT_TRUE(write_new_file(target, std::string_view("x")).has_value()) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected) << c.name;
  }
  ::umask(old_umask);
}

}  // namespace
}  // namespace tovik
