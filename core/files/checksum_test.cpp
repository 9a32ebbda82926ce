/*
 * Runs checksum_files and sha256_file on real files in a scratch folder and compares the text, the
 * error or the reported fractions with exact expectations. Expected digests are either written out
 * or made by one_shot_sha256, which hashes the bytes in one call and so shares none of the chunk
 * loop under test. A ProgressLog supplies the context of each job: it collects the fractions, can
 * carry an executor with a chosen number of workers, and can stop the job from inside a report.
 */
#include "core/files/checksum.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "core/files/internal/progress_log.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::kMiB;
using testing::ProgressLog;
using testing::ScratchFolder;

// Written out rather than computed, so the cases that use these two digests don't rest on the
// OpenSSL that the checksum code itself loads.
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Two digits a byte with the leading zero kept (0x0a gives "0a"), so the 32 bytes of a SHA-256
// digest make the 64 digits a line starts with.
std::string one_shot_sha256(const std::string& bytes) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), value, &size, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < size; ++i)
    out += fmt::format("{:02x}", value[i]);
  return out;
}

TEST(ChecksumTest, Text) {
  ScratchFolder dir;
  fs::path abc = dir.write("a.txt", "abc");
  fs::path empty = dir.write("sub/a.txt", "");
  // At 1,000,000 bytes this still fits in one 4 MiB chunk; digests that span chunks are tested in
  // FilesLargerThanOneChunk.
  fs::path million = dir.write("million", std::string(1000000, 'a'));
  // Lines carry the display name without its folder, so sub/a.txt is listed as a.txt and two lines
  // can end in the same name.
  struct {
    const char* row;
    std::vector<fs::path> paths;
    std::string text;
  } cases[] = {
      {"empty list", {}, ""},
      {"one file, no line feed", {abc}, std::string(kAbc) + "  a.txt"},
      {"same name in two folders",
       {abc, empty},
       std::string(kAbc) + "  a.txt\n" + kEmpty + "  a.txt"},
      {"FIPS 180-4 million a",
       {million},
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0  million"},
  };
  for (const auto& c : cases) {
    ProgressLog log;
    auto text = checksum_files(c.paths, log.context());
    ASSERT_TRUE(text) << c.row << ": " << error_text(text.error());
    EXPECT_EQ(*text, c.text) << c.row;
  }
}

TEST(ChecksumTest, FilesLargerThanOneChunk) {
  ScratchFolder dir;
  // Read as chunks of 4 MiB, 4 MiB and 1 MiB + 7. The small file is 7 bytes short of 3 MiB, so the
  // two add up to exactly 12 MiB.
  std::string bytes(9 * kMiB + 7, '\0');
  // The bytes change with their position, so a chunk dropped, hashed twice or taken out of order
  // changes the digest; a run of one byte would hide a swap.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  fs::path big = dir.write("big.bin", bytes);
  fs::path small = dir.write("small.bin", std::string(3 * kMiB - 7, 'x'));
  const std::string expected = one_shot_sha256(bytes) + "  big.bin\n" +
                               one_shot_sha256(std::string(3 * kMiB - 7, 'x')) + "  small.bin";
  {
    // One file after the other: once per 4 MiB chunk, over the 12 MiB of both files.
    ProgressLog log;
    log.executor = std::make_shared<Executor>(0);
    auto text = checksum_files(std::vector{big, small}, log.context());
    ASSERT_TRUE(text) << error_text(text.error());
    EXPECT_EQ(*text, expected);
    // Comparing doubles exactly works here: each expected fraction is the same ratio as done /
    // total (4 MiB of 12 MiB is 4.0 / 12), and equal ratios round to the same double.
    EXPECT_EQ(log.reports,
              (std::vector<double>{4.0 / 12, 8.0 / 12, (9 * kMiB + 7.0) / (12 * kMiB), 1.0}));
  }
  {
    // Both at once: still once per chunk, rising, up to the whole.
    ProgressLog log;
    log.executor = std::make_shared<Executor>(3);
    auto text = checksum_files(std::vector{big, small}, log.context());
    ASSERT_TRUE(text) << error_text(text.error());
    EXPECT_EQ(*text, expected);
    // Three chunks and one chunk make four reports however the threads interleave. The fractions
    // between depend on which file gets ahead, so only their order and the last one are checked.
    ASSERT_EQ(log.reports.size(), 4u);
    EXPECT_TRUE(std::is_sorted(log.reports.begin(), log.reports.end()));
    EXPECT_EQ(log.reports.back(), 1.0);
  }
}

// Hashed several at once, the small files after a large one finish first; the lines and the
// error still follow list order.
TEST(ChecksumTest, ListOrderWhateverOrderFilesFinishIn) {
  ScratchFolder dir;
  std::string large(12 * kMiB, '\0');
  for (size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<char>((i * 40503u) >> 7);
  fs::path first = dir.write("large.bin", large);
  std::vector<fs::path> paths{first};
  std::string expected = one_shot_sha256(large) + "  large.bin";
  // Every small file has the same name in a folder of its own, so only the digests tell the lines
  // apart and a swapped pair shows up as a wrong text.
  for (int i = 0; i < 6; ++i) {
    std::string bytes = fmt::format("small file {}", i);
    paths.push_back(dir.write(fmt::format("s{}/small.txt", i), bytes));
    expected += "\n" + one_shot_sha256(bytes) + "  small.txt";
  }
  // The missing files sit at indexes 2 and 4. If 4 fails first, first_failed becomes 4, which
  // stops only files after it; index 2 then fails, lowers the mark to 2, and its error is the one
  // returned.
  std::vector<fs::path> failing{first, paths[1], dir / "missing one.txt", paths[2],
                                dir / "missing two.txt"};
  // Workers come on top of the calling thread, hence four threads for 3; with 0 the caller does
  // all the hashing.
  struct {
    const char* row;
    size_t workers;
  } cases[] = {{"one thread", 0}, {"four threads", 3}, {"eight threads", 7}};
  for (const auto& c : cases) {
    ProgressLog log;
    log.executor = std::make_shared<Executor>(c.workers);
    auto text = checksum_files(paths, log.context());
    ASSERT_TRUE(text) << c.row << ": " << error_text(text.error());
    EXPECT_EQ(*text, expected) << c.row;
    EXPECT_TRUE(std::is_sorted(log.reports.begin(), log.reports.end())) << c.row;
    EXPECT_EQ(log.reports.back(), 1.0) << c.row;

    // This run uses the same log, so the checks on the reports of the good run have to come before
    // it.
    auto failed = checksum_files(failing, log.context());
    ASSERT_FALSE(failed) << c.row;
    EXPECT_EQ(failed.error(), error_from_message("Couldn't read missing one.txt.")) << c.row;
  }
}

TEST(ChecksumTest, EmptyFilesReportNoProgress) {
  ScratchFolder dir;
  fs::path a = dir.write("a", "");
  fs::path b = dir.write("b", "");
  ProgressLog log;
  auto text = checksum_files(std::vector{a, b}, log.context());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::string(kEmpty) + "  a\n" + kEmpty + "  b");
  // A file without bytes ends at its first read, before any chunk is counted, and report skips a
  // total of 0 rather than divide by it.
  EXPECT_TRUE(log.reports.empty());
}

TEST(ChecksumTest, ProgressNeverPassesOne) {
  ScratchFolder dir;
  fs::path file = dir.write("grown", "12345");
  ProgressLog log;
  uint64_t done = 0;
  // The total given is smaller than the file, as if it had grown since it was measured: 5 / 2 is
  // capped at 1.0, while done still counts all 5 bytes.
  auto digest = sha256_file(file, log.context(), done, 2);
  ASSERT_TRUE(digest);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(log.reports, std::vector<double>{1.0});
}

TEST(ChecksumTest, WhatCannotBeRead) {
  ScratchFolder dir;
  fs::path good = dir.write("good.txt", "abc");
  fs::path folder = dir.make_folder("photos");
  fs::path pipe = dir / "pipe";
  // Nothing ever opens this pipe for writing, so an open that waited for a writer would hang the
  // test instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::path link = dir / "link";
  // The target is never made; the message must name the link, not what it points to.
  fs::create_symlink(dir / "gone", link);
  struct {
    const char* row;
    std::vector<fs::path> paths;
    std::string message;
  } cases[] = {
      {"second of three missing", {good, dir / "missing.txt", good}, "Couldn't read missing.txt."},
      {"a folder", {folder}, "Couldn't read photos."},
      {"a named pipe, never waited on", {good, pipe}, "Couldn't read pipe."},
      {"a device", {"/dev/zero"}, "Couldn't read zero."},
      {"a link to nothing", {link}, "Couldn't read link."},
  };
  for (const auto& c : cases) {
    ProgressLog log;
    auto text = checksum_files(c.paths, log.context());
    ASSERT_FALSE(text) << c.row;
    EXPECT_EQ(text.error(), error_from_message(c.message)) << c.row;
  }
}

TEST(ChecksumTest, Cancelled) {
  ScratchFolder dir;
  // 6 MiB is two chunks, 4 and 2, which leaves a second read for the cancellation to prevent.
  fs::path big = dir.write("big", std::string(6 * kMiB, 'a'));
  {
    // Fired before the job starts: the first file is opened, then no byte is read.
    ProgressLog log;
    log.stop.request_stop();
    auto text = checksum_files(std::vector{big, big}, log.context());
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().is_cancelled());
    EXPECT_TRUE(log.reports.empty());

    // Opening comes before the first look at the token, so a missing file is reported as such even
    // in a job already cancelled.
    auto missing_first = checksum_files(std::vector{dir / "nope", big}, log.context());
    ASSERT_FALSE(missing_first);
    EXPECT_EQ(missing_first.error(), error_from_message("Couldn't read nope."));
  }
  {
    // Fired during the first chunk: seen before the second read.
    ProgressLog log;
    log.on_report = [](ProgressLog& l) { l.stop.request_stop(); };
    auto text = checksum_files(std::vector{big}, log.context());
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().is_cancelled());
    EXPECT_EQ(log.reports.size(), 1u);
  }
}

}  // namespace
}  // namespace tovik
