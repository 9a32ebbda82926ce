/*
 * Checks InputFile::open and read_whole_file against real files in a scratch folder. The cases
 * cover kinds of file that are refused, the size cap on both sides of its boundary, a read that is
 * cancelled, and the facts kept from opening. Failures are compared by error code or by the full
 * message a user would see.
 */
#include "core/base/input_file.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class InputFileTest : public ::testing::Test {
 protected:
  fs::path put(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned. Opening also truncates, which lets a test reuse one name.
    std::ofstream(folder_ / name, std::ios::binary) << text;
    return folder_ / name;
  }

  testing::ScratchFolder scratch_;
  // Initialised from scratch_, so it must stay declared after it.
  fs::path folder_ = scratch_.path();
};

TEST_F(InputFileTest, RefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  fs::create_directory(folder_ / "folder");
  struct {
    fs::path path;
    int code;
  } cases[] = {
      {folder_ / "pipe", ENODEV},
      {folder_ / "folder", EISDIR},
      {"/dev/null", ENODEV},
      {folder_ / "missing", ENOENT},
  };
  for (const auto& c : cases) {
    // A pipe with no writer would block an open or a read forever.
    auto opened = InputFile::open(c.path);
    ASSERT_FALSE(opened.has_value()) << c.path;
    EXPECT_EQ(opened.error().io_code().value(), c.code) << c.path;
    auto read = read_whole_file(c.path, 100);
    ASSERT_FALSE(read.has_value()) << c.path;
    EXPECT_EQ(read.error().io_code().value(), c.code) << c.path;
    // The message carries the last part of the path alone, so /dev/null is reported as null.
    EXPECT_EQ(error_text(read.error()),
              "Couldn't read " + c.path.filename().string() + ": " +
                  std::error_code(c.code, std::system_category()).message() + ".")
        << c.path;
  }
}

TEST_F(InputFileTest, ReadsWholeFilesUpToTheCap) {
  // Three blocks of the reader's 1 MiB, so the loop in read_whole_file runs several times before
  // it meets the end of the file.
  const std::string big(3 << 20, 'x');
  struct {
    std::string contents;
    uint64_t cap;
    bool fits;
  } cases[] = {
      {"", 0, true},
      {"abc", 3, true},
      {"abcd", 3, false},
      {big, big.size(), true},
      {big, big.size() - 1, false},
  };
  for (const auto& c : cases) {
    const fs::path path = put("file", c.contents);
    // A file exactly as large as its cap fits; one byte more is refused. With cap 0 the empty file
    // still gets a one-byte buffer, and the first read returns 0.
    auto read = read_whole_file(path, c.cap);
    ASSERT_EQ(read.has_value(), c.fits) << c.contents.size() << " " << c.cap;
    if (c.fits) {
      EXPECT_EQ(*read, c.contents);
    } else {
      EXPECT_EQ(error_text(read.error()), "file is too large to open.");
    }
  }
}

TEST_F(InputFileTest, HugeSparseFileIsRefusedBeforeAnyMemoryIsTaken) {
  const fs::path path = put("sparse", "");
  // Sets the size to 1 TiB without writing data. That is above the 1 GiB cap, so the size check
  // refuses it before the buffer is resized.
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 40), 0);
  auto read = read_whole_file(path, uint64_t{1} << 30);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(error_text(read.error()), "sparse is too large to open.");
}

TEST_F(InputFileTest, CancelEndsTheRead) {
  const fs::path path = put("file", std::string(4 << 20, 'y'));
  std::stop_source stop;
  // Stopped before the read starts: the token is tested ahead of the first block, so the outcome
  // does not depend on timing.
  stop.request_stop();
  auto read = read_whole_file(path, uint64_t{1} << 30, stop.get_token());
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().is_cancelled());
}

TEST_F(InputFileTest, OpenKeepsTheFileFacts) {
  const fs::path path = put("facts", "12345");
  auto file = InputFile::open(path);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size(), 5u);
  EXPECT_TRUE(S_ISREG(file->mode()));
  // Larger than the five bytes in the file, so the count returned by the read, not the buffer
  // size, decides what is compared.
  char buffer[8];
  auto n = file->read_some(buffer, sizeof buffer);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(buffer, *n), "12345");
}

}  // namespace
}  // namespace tovik
