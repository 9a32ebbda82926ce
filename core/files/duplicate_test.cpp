/*
 * Copies files inside a scratch folder with duplicate_file and checks the returned path, the
 * bytes, the modification time or the error. Where a copy is refused or cancelled, the folder's
 * entries are counted afterwards to show that nothing was left behind. Most tests pass a
 * standalone context; the cancellation test uses a ProgressLog, whose report callback stops the
 * copy from within.
 */
#include "core/files/duplicate.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/files/internal/progress_log.hpp"
#include "core/files/output_names.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DuplicateTest, CopiesNextToTheSource) {
  // The name splits at the last dot, so archive.tar.gz keeps "archive.tar" as its stem. A name
  // without an extension still ends in a dot, and a leading dot belongs to the stem. In the last
  // row the bad byte in the stem becomes U+FFFD and the extension holding one is dropped.
  struct {
    const char* source;
    std::vector<std::string> copies;  // one duplicate each
  } cases[] = {
      {"notes.txt", {"notes copy.txt", "notes copy 2.txt", "notes copy 3.txt"}},
      {"archive.tar.gz", {"archive.tar copy.gz"}},
      {"README", {"README copy.", "README copy 2."}},
      {".profile", {".profile copy."}},
      {"odd\xFF.t\xFFt", {"odd\uFFFD copy."}},
  };
  for (const auto& c : cases) {
    // A new folder for each case starts the numbering afresh; within a case the same source is
    // copied again and again, so each copy finds the earlier names taken.
    ScratchFolder dir;
    fs::path source = dir.write(c.source, std::string("bytes of ") + c.source);
    for (const auto& expected : c.copies) {
      auto copy = duplicate_file(source, standalone_context({}));
      ASSERT_TRUE(copy) << c.source << ": " << error_text(copy.error());
      EXPECT_EQ(*copy, dir / expected) << c.source;
      EXPECT_EQ(contents(*copy), contents(source)) << c.source;
    }
  }
}

TEST(DuplicateTest, KeepsTheModificationTime) {
  ScratchFolder dir;
  fs::path source = dir.write("old.txt", "old");
  // 400 days back, so the time a newly written copy would get by itself can't pass for the kept
  // one.
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(source, when);
  auto copy = duplicate_file(source, standalone_context({}));
  ASSERT_TRUE(copy);
  EXPECT_EQ(fs::last_write_time(*copy), when);
}

TEST(DuplicateTest, BareNameGoesToTheCurrentFolder) {
  ScratchFolder dir;
  dir.write("bare.txt", "bare");
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto copy = duplicate_file("bare.txt", standalone_context({}));
  // The current folder belongs to the whole process, so it is put back before any assertion can
  // leave the test. The returned path is relative, which is why the copy is then looked up through
  // dir.
  fs::current_path(before);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, "bare copy.txt");
  EXPECT_EQ(contents(dir / "bare copy.txt"), "bare");
}

TEST(DuplicateTest, WhatCannotBeCopied) {
  ScratchFolder dir;
  dir.make_folder("photos");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct {
    const char* source;
    CoreError::Kind kind;
    const char* text;
  } cases[] = {
      {"missing.txt", CoreError::Kind::Io, "Couldn't read missing.txt: No such file or directory."},
      {"photos", CoreError::Kind::Message, "photos isn't a file that can be copied."},
      // Never opened: opening a pipe would wait for a writer.
      {"pipe", CoreError::Kind::Message, "pipe isn't a file that can be copied."},
  };
  // The missing file fails when its path is examined, the other two at the check of their kind;
  // all of them stop before a name is reserved.
  for (const auto& c : cases) {
    auto copy = duplicate_file(dir / c.source, standalone_context({}));
    ASSERT_FALSE(copy) << c.source;
    EXPECT_EQ(copy.error().kind(), c.kind) << c.source;
    EXPECT_EQ(error_text(copy.error()), c.text);
  }
  // Only the two things put there: no copy, not even an empty one.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 2u);
  // And no name was taken for a copy that was never made.
  EXPECT_EQ(reserve_output_path(dir.path(), "pipe", "copy", "").filename(), "pipe copy.");
}

// A long copy reports its progress and, cancelled part-way, leaves no copy behind.
TEST(DuplicateTest, CancelPartWayLeavesNothing) {
  ScratchFolder dir;
  // Three blocks of 1 MiB: the first report, at 1/3, requests the stop, and the token is tested
  // before the second block is read. Uncancelled, this file would give two reports, as none is
  // made for the last block.
  const fs::path source = dir.write("big.bin", std::string(3 << 20, 'b'));
  testing::ProgressLog log;
  log.on_report = [](testing::ProgressLog& l) { l.stop.request_stop(); };
  auto copy = duplicate_file(source, log.context());
  ASSERT_FALSE(copy);
  EXPECT_TRUE(copy.error().is_cancelled());
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_NEAR(log.reports[0], 1.0 / 3.0, 1e-9);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
    ++entries;
  // The one entry is the source; the unfinished copy went with its OutputFile, which was never
  // published.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace tovik
