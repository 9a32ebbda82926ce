#include "core/media/internal/encoder_set.hpp"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core/media/testing/stub_programs.hpp"

namespace tovik {
namespace {

using testing::joined;
using testing::StubPrograms;

std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> out;
  while (!line.empty()) {
    size_t space = line.find(' ');
    out.emplace_back(line.substr(0, space));
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  }
  return out;
}

TEST(EncoderSetTest, ListingNamesFollowTheRule) {
  std::string listing =
      "Encoders:\n"
      " V..... = Video\n"
      " A..... = Audio\n"
      " ------\n"
      " V....D libx264              libx264 H.264 / AVC (codec h264)\n"
      "\n"
      " A....D\taac\tAAC (Advanced Audio Coding)\n"
      "lonely\n";
  EXPECT_EQ(parse_encoder_listing(listing), (EncoderSet{"aac", "libx264"}));
  EXPECT_EQ(parse_encoder_listing("no rule here\n V..... libx264\n"), EncoderSet{});
}

TEST(EncoderSetTest, Substitution) {
  const std::string x264 = "-c:v libx264 -preset medium -c:a aac";
  struct {
    EncoderSet encoders;
    std::string before, after;
  } cases[] = {
      // The stand-in's options are inserted; the ones after the encoder stay where they were.
      {{"mpeg4", "aac"}, x264, "-c:v mpeg4 -q:v 3 -preset medium -c:a aac"},
      {{"h264_videotoolbox", "mpeg4", "aac"},
       x264,
       "-c:v h264_videotoolbox -q:v 65 -preset medium -c:a aac"},
      {{"libx264", "aac"}, x264, x264},
      // No stand-in available, or none defined: left alone.
      {{"aac"}, x264, x264},
      {{"libx264"}, "-c:a wmav2 -b:a 192k", "-c:a wmav2 -b:a 192k"},
      {{"libvpx"}, "-c:v libvpx-vp9 -crf 32", "-c:v libvpx -crf 32"},
      {{"mp3_mf"}, "-vn -c:a libmp3lame -q:a 2", "-vn -c:a mp3_mf -q:a 2"},
      {{"opus"}, "-c:a libopus -b:a 128k", "-c:a opus -strict -2 -ar 48000 -b:a 128k"},
      {{"vorbis"}, "-c:a libvorbis -q:a 5", "-c:a vorbis -strict -2 -ac 2 -q:a 5"},
      // Only the value right after -c:a or -c:v is an encoder name.
      {{"mpeg4"}, "-metadata libx264 -c:v", "-metadata libx264 -c:v"},
      {{"mpeg4"}, "-c:v", "-c:v"},
      // An empty set (a failed listing) changes nothing.
      {{}, x264, x264},
  };
  for (const auto& c : cases) {
    auto args = split(c.before);
    substitute_encoders(args, c.encoders);
    EXPECT_EQ(joined(args), c.after) << c.before << " with " << c.encoders.size() << " encoders";
  }
}

TEST(EncoderSetTest, ListingIsAskedOncePerProgram) {
  StubPrograms stubs({"libx264", "aac"});
  auto ffmpeg = stubs.folder() / "ffmpeg";
  auto first = available_encoders(ffmpeg);
  auto second = available_encoders(ffmpeg);
  EXPECT_EQ(*first, (EncoderSet{"aac", "libx264"}));
  EXPECT_EQ(first, second);
  EXPECT_EQ(stubs.listings(), 1u);
}

TEST(EncoderSetTest, FailedListingIsEmptyAndKept) {
  testing::ScratchFolder dir;
  auto broken = dir.write("ffmpeg", "#!/nonexistent/interpreter\n", true);
  EXPECT_TRUE(available_encoders(broken)->empty());
  // Installing a working program at the same path later changes nothing in this process.
  dir.write("ffmpeg", "#!/bin/sh\nprintf ' ------\\n V..... libx264 x\\n'\n", true);
  EXPECT_TRUE(available_encoders(broken)->empty());
}

TEST(EncoderSetTest, CancelledListingIsNotKept) {
  StubPrograms stubs({"aac"});
  std::stop_source source;
  source.request_stop();
  auto ffmpeg = stubs.folder() / "ffmpeg";
  EXPECT_TRUE(available_encoders(ffmpeg, source.get_token())->empty());
  EXPECT_EQ(*available_encoders(ffmpeg), EncoderSet{"aac"});
}

// The process may end while a worker still asks for a listing; the cache must outlive it.
TEST(EncoderSetDeathTest, CacheOutlivesTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A program that cannot run gives an empty listing, which is kept: every later call
        // reads the cache.
        std::filesystem::path ffmpeg = "/nonexistent/ffmpeg";
        (void)available_encoders(ffmpeg, {});
        std::thread asker([ffmpeg] {
          while (true)
            (void)available_encoders(ffmpeg, {});
        });
        asker.detach();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovik
