// The walk over tag blocks stacked at a file's end, on files built byte by byte in memory.
#include "core/media/internal/trailing_tags.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/media/testing/trailing_tag_bytes.hpp"

namespace tovik::media_internal {
namespace {

using testing::little_endian_32;

// What a sound file's last frame might hold.
const std::string kSound = "\xFF\xFB\x50\xC4" + std::string(400, 'U');

std::string id3v1() {
  return testing::id3v1_tag("Song");
}
std::string enhanced() {
  return testing::enhanced_id3v1_block("Long title");
}
// `header` picks between the two shapes the walk must measure differently. With a header, the
// footer's flags add 32 bytes to its stated size and the start must carry the mark; without one,
// the stated size alone gives the start.
std::string ape(bool header, uint32_t version = 2000) {
  return testing::ape_tag("Hello", header, version);
}
using testing::appended_id3v2_tag;
using testing::lyrics3_v1;
using testing::lyrics3_v2;

// An in-memory file that tallies what the walk asks of it. The function from reader() holds a
// pointer to this object, so the object must outlive it and stay where it is. `bytes` adds up the
// lengths asked for, not those returned, so it can overstate what was read but not understate it.
struct Reads {
  std::string file;
  int count = 0;
  size_t bytes = 0;
  ReadAt reader() {
    return [this](uint64_t offset, size_t length) -> Result<std::string> {
      ++count;
      bytes += length;
      // substr throws for an offset past the end; returning nothing instead keeps the promise of
      // ReadAt that a read comes up short where the file ends.
      if (offset >= file.size()) return std::string();
      return file.substr(offset, length);
    };
  }
};

// A failed walk gives 0, which is also the right answer for a file made of tags alone, but
// EXPECT_TRUE has marked the test failed by then.
uint64_t start_of_tags(const std::string& file) {
  Reads reads{file};
  auto start = trailing_tags_start(file.size(), reads.reader());
  EXPECT_TRUE(start) << error_text(start.error());
  return start ? *start : 0;
}

// Each case must give 404, the length of kSound. For the enhanced ID3v1 the file has 404 + 227 +
// 128 = 759 bytes: the tag starts at 631, "TAG+" is found at 631 - 227 = 404, and both go as one
// block.
TEST(TrailingTagsTest, StackedBlocksAreWalkedFromTheEnd) {
  const struct {
    const char* what;
    std::string tags;
  } cases[] = {
      {"none", ""},
      {"ID3v1", id3v1()},
      {"enhanced ID3v1", enhanced() + id3v1()},
      {"APEv2 with header", ape(true)},
      {"APEv2 with header, ID3v1", ape(true) + id3v1()},
      {"APE without header, ID3v1", ape(false) + id3v1()},
      {"APEv1, ID3v1", ape(false, 1000) + id3v1()},
      {"Lyrics3 v2, ID3v1", lyrics3_v2("la la") + id3v1()},
      {"Lyrics3 v1, ID3v1", lyrics3_v1("la la") + id3v1()},
      {"Lyrics3 v2 alone", lyrics3_v2("la la")},
      {"APE, Lyrics3, ID3v1", ape(true) + lyrics3_v2("la") + id3v1()},
      {"Lyrics3, APE, ID3v1", lyrics3_v2("la") + ape(false) + id3v1()},
      {"ID3v2 appended", appended_id3v2_tag("TIT2 frames")},
      {"ID3v2 appended, APE, enhanced ID3v1",
       appended_id3v2_tag("frames") + ape(true) + enhanced() + id3v1()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start_of_tags(kSound + c.tags), kSound.size()) << c.what;
  }
}

// Marks whose lengths or partners do not hold together are sound, not a tag: the walk stops
// after the blocks that hold together and leaves the rest.
TEST(TrailingTagsTest, BlocksThatDoNotHoldTogetherEndTheWalk) {
  // Four bytes starting 20 from the end are byte 12 of the 32-byte footer, the stated size. 100000
  // reaches back past the start of the file.
  std::string too_long = ape(false);
  too_long.replace(too_long.size() - 20, 4, little_endian_32(100000));
  // The flags stand 12 bytes from the end. 0xA0000000 sets bits 31 and 29, so the block claims to
  // have a header and to be one.
  std::string header_at_end = ape(true);
  header_at_end.replace(header_at_end.size() - 12, 4, little_endian_32(0xA0000000));
  // The new mark is as long as the old, so the footer's size still leads to the right place, where
  // the mark is then wrong.
  std::string headless = ape(true);
  headless.replace(0, 8, "NOTATAG!");
  // The six digits stand before the nine letters of the end mark, so the byte 12 from the end is
  // the fourth digit.
  std::string bad_digits = lyrics3_v2("la la");
  bad_digits.replace(bad_digits.size() - 12, 1, "x");
  std::string lyrics_unbegun = lyrics3_v2("la la");
  lyrics_unbegun.replace(0, 6, "NOPE!!");
  std::string id3v2_unbegun = appended_id3v2_tag("frames");
  id3v2_unbegun.replace(0, 3, "XYZ");
  const struct {
    const char* what;
    std::string kept;  // stays, as the sound's
  } cases[] = {
      {"APE longer than the file", too_long},
      {"APE header where its footer belongs", header_at_end},
      {"APE without the header its footer states", headless},
      {"Lyrics3 size that is no number", bad_digits},
      {"Lyrics3 without its beginning", lyrics_unbegun},
      {"Lyrics3 v1 without its beginning", "la la LYRICSEND"},
      {"ID3v2 footer without its header", id3v2_unbegun},
      {"a lone ID3v1 mark short of its length", "TAG" + std::string(100, 'x')},
  };
  for (const auto& c : cases) {
    const std::string sound = kSound + c.kept;
    EXPECT_EQ(start_of_tags(sound), sound.size()) << c.what;
    // The sound tag goes first, then the walk meets the broken block and stops, so the answer is
    // the same as without the tag.
    EXPECT_EQ(start_of_tags(sound + id3v1()), sound.size()) << c.what << ", ID3v1";
  }
}

// At start 0 there is no room for an enhanced block, so that look-up is skipped. The empty file
// needs no read, and a lone end mark of nine bytes has no text before it to search, so it stays.
TEST(TrailingTagsTest, TagsThatAreTheWholeFile) {
  EXPECT_EQ(start_of_tags(id3v1()), 0u);
  EXPECT_EQ(start_of_tags(ape(true) + id3v1()), 0u);
  EXPECT_EQ(start_of_tags(""), 0u);
  EXPECT_EQ(start_of_tags("LYRICSEND"), 9u);
}

// However many blocks a file stacks, the walk reads a bounded amount of it.
TEST(TrailingTagsTest, TheWalkIsBounded) {
  // The walk gives up after ten of the hundred blocks. Each costs two reads, a tail of 128 bytes
  // and a search of at most 5100 + 11, so about 20 reads and 52,390 bytes, well under both limits.
  std::string file = kSound;
  for (int i = 0; i < 100; ++i)
    file += lyrics3_v1(std::string(5000, 'l'));
  Reads reads{file};
  auto start = trailing_tags_start(file.size(), reads.reader());
  ASSERT_TRUE(start);
  EXPECT_LT(*start, file.size());
  EXPECT_GT(*start, kSound.size());
  EXPECT_LE(reads.count, 40);
  EXPECT_LE(reads.bytes, 100'000u);
}

TEST(TrailingTagsTest, AFailedReadIsTheFailure) {
  const ReadAt failing = [](uint64_t, size_t) -> Result<std::string> {
    return fail(error_from_message("Couldn't read song.mp3."));
  };
  // The size must not be 0, or the walk would succeed without reading. Here the first read of the
  // tail fails and its error has to come through unchanged.
  auto start = trailing_tags_start(4096, failing);
  ASSERT_FALSE(start);
  EXPECT_EQ(error_text(start.error()), "Couldn't read song.mp3.");
}

}  // namespace
}  // namespace tovik::media_internal
