/*
 * Checks decoding on byte strings in memory, then reading and writing on real files. The decoding
 * cases run through one table and need no disk. The disk tests share a fixture that gives each of
 * them an empty folder and removes it afterwards. Failures are compared as error values or codes,
 * so the wording of the read message is checked along with the refusal.
 */
#include "core/text/text_file.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/core_error.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Keeps zero bytes, which a plain literal would lose: "\xFF\xFE\x41\x00" turned into a std::string
// ends before its zero. Taking int lets values such as 0xFF be listed without a narrowing error
// where char is signed.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values)
    out.push_back(static_cast<char>(v));
  return out;
}

// In the little-endian pair, the bytes 3D D8 00 DE are the units D83D DE00, which join to 0x10000
// + (0x3D << 10) + 0x200 = U+1F600.
TEST(TextFileTest, Decode) {
  struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"empty", "", ""},
      {"plain", "caf\xC3\xA9\n", "caf\u00e9\n"},
      {"utf-8 mark dropped", "\xEF\xBB\xBFHi", "Hi"},
      {"only the first utf-8 mark dropped", "\xEF\xBB\xBF\xEF\xBB\xBFHi", "\ufeffHi"},
      {"a mark later on stays", "a\xEF\xBB\xBF", "a\ufeff"},
      {"one byte", "A", "A"},
      {"lone FF", "\xFF", "\ufffd"},
      {"utf-16le", bytes({0xFF, 0xFE, 0x41, 0x00}), "A"},
      {"utf-16be", bytes({0xFE, 0xFF, 0x00, 0x41}), "A"},
      {"utf-16 mark alone", bytes({0xFF, 0xFE}), ""},
      {"utf-16 odd byte ignored", bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), "A"},
      {"utf-16le pair", bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\U0001F600"},
      {"utf-16be pair", bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), "\U0001F600"},
      {"utf-16 lone high", bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x41, 0x00}), "\ufffdA"},
      {"utf-16 lone low", bytes({0xFF, 0xFE, 0x00, 0xDE, 0x3D, 0xD8}), "\ufffd\ufffd"},
      {"utf-16 keeps its own marks", bytes({0xFF, 0xFE, 0xFF, 0xFE}), "\ufeff"},
      {"utf-16 cr lf kept", bytes({0xFF, 0xFE, 0x0D, 0x00, 0x0A, 0x00}), "\r\n"},
      // One U+FFFD for each maximal ill-formed subpart.
      {"cut sequence", "a\xE2\x82", "a\ufffd"},
      {"bad continuation", "\xE2\x28\xA1", "\ufffd(\ufffd"},
      {"overlong", "\xC0\xAF", "\ufffd\ufffd"},
      {"surrogate in utf-8", "\xED\xA0\x80", "\ufffd\ufffd\ufffd"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
      {"single-byte code page", "caf\xE9!", "caf\ufffd!"},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_text(c.in), c.out) << c.name;
}

class TextFileDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("tovik-text-file-" + std::to_string(::getpid()));
    // A run that was cut short may have left a folder under the same id, and a leftover notes.txt
    // would make the first write fail.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(TextFileDiskTest, ReadsWhatWasWritten) {
  fs::path path = dir_ / "notes.txt";
  // Writing stores FF FE as plain bytes, but reading takes them as a UTF-16 mark, so the text read
  // back is not the text written. The expected value therefore goes through decode_text.
  std::string text = "\xFF\xFE" + std::string(200000, 'x');
  ASSERT_TRUE(write_text_file(path, text).has_value());
  auto read = read_text_file(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, decode_text(text));
  EXPECT_EQ(read->size(), 100000u * 3);  // each pair of x is U+7878, three bytes in UTF-8
}

TEST_F(TextFileDiskTest, WriteNeverReplaces) {
  fs::path path = dir_ / "notes.txt";
  ASSERT_TRUE(write_text_file(path, "the first text").has_value());
  // Shorter than the first text, so writing in place without cutting the file would show too, as
  // "shortirst text".
  auto second = write_text_file(path, "short");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().io_code(), std::errc::file_exists);
  EXPECT_EQ(*read_text_file(path), "the first text");
  // One entry means that the refused write left no second file in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(TextFileDiskTest, ReadFailures) {
  // A pipe with no writer would make a plain open wait forever.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.txt").c_str(), 0600), 0);
  // A sparse file far larger than memory: refused by its size, before anything is allocated.
  {
    // The temporary stream closes at the end of this statement, so its byte is written before
    // truncate stretches the file to 2^40 bytes, 1 TiB.
    std::ofstream(dir_ / "huge.txt").put('x');
    ASSERT_EQ(::truncate((dir_ / "huge.txt").c_str(), off_t{1} << 40), 0);
  }
  struct {
    fs::path path;
    std::string message;
  } cases[] = {
      {dir_ / "missing.txt", "Couldn't read missing.txt."},
      {dir_, "Couldn't read " + dir_.filename().string() + "."},
      {dir_ / "pipe.txt", "Couldn't read pipe.txt."},
      {dir_ / "huge.txt", "Couldn't read huge.txt."},
  };
  for (const auto& c : cases) {
    auto read = read_text_file(c.path);
    ASSERT_FALSE(read.has_value()) << c.path;
    EXPECT_EQ(read.error(), error_from_message(c.message)) << c.path;
  }
}

TEST_F(TextFileDiskTest, WriteFailureIsIo) {
  // The parent folder is missing, and writing does not create it.
  auto written = write_text_file(dir_ / "no-such-folder" / "a.txt", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(written.error().io_code(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tovik
