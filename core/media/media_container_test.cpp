#include "core/media/media_container.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/external/program_runner.hpp"
#include "core/media/media_conversion.hpp"
#include "core/media/media_probe.hpp"
#include "core/media/testing/real_clips.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using std::filesystem::path;
using testing::RealClips;
using testing::ScratchFolder;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values)
    out += static_cast<char>(v);
  return out;
}

// An MPEG-1 layer III frame at 128 kb/s and 44.1 kHz: 417 bytes, header first.
std::string mp3_frame() {
  std::string frame = bytes({0xFF, 0xFB, 0x90, 0x00});
  frame.resize(417, '\x55');
  return frame;
}

// An ID3v2.4 tag holding `body` bytes (the size in the 7-bit form the tag uses).
std::string id3_tag(size_t body) {
  std::string tag = "ID3" + bytes({4, 0, 0});
  for (int shift : {21, 14, 7, 0})
    tag += static_cast<char>((body >> shift) & 0x7F);
  return tag + std::string(body, 'T');
}

const std::string kPlaylist =
    "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\n../tag.mp3\n#EXTINF:1,\n"
    "file:///home/someone/private.mp3\n#EXT-X-ENDLIST\n";

TEST(MediaContainerTest, HeadsOfContainersAndOfWhatIsNone) {
  struct {
    std::string name;
    std::string head;
    bool container;
  } cases[] = {
      {"mp4", bytes({0, 0, 0, 0x18}) + "ftypisom", true},
      {"old QuickTime", bytes({0, 0, 0, 8}) + "wide", true},
      {"Matroska and WebM", bytes({0x1A, 0x45, 0xDF, 0xA3, 0x9F}), true},
      {"AVI", "RIFF" + bytes({0, 0, 0, 0}) + "AVI LIST", true},
      {"WAV", "RIFF" + bytes({0, 0, 0, 0}) + "WAVEfmt ", true},
      {"RF64 WAV", "RF64" + bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "WAVEds64", true},
      {"AIFF", "FORM" + bytes({0, 0, 0, 0}) + "AIFC", true},
      {"ASF",
       bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62,
              0xCE, 0x6C}),
       true},
      {"Ogg", "OggS", true},
      {"FLAC", "fLaC", true},
      {"GIF", "GIF89a", true},
      {"MP3 frame", mp3_frame(), true},
      {"ADTS frame", bytes({0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC}), true},
      // Junk before the first frame, as some encoders leave: two frames in a row show the sound.
      {"MP3 after junk", std::string(100, 'j') + mp3_frame() + mp3_frame(), true},
      {"HLS playlist", kPlaylist, false},
      {"concatenation list", "ffconcat version 1.0\nfile '/etc/passwd'\n", false},
      {"session description", "v=0\no=- 0 0 IN IP4 127.0.0.1\n", false},
      {"image sequence source", bytes({0x89}) + "PNG\r\n", false},
      {"RIFF of something else", "RIFF" + bytes({0, 0, 0, 0}) + "WEBPVP8 ", false},
      {"empty", "", false},
      // One frame header in text is chance; only a second frame where its length says is sound.
      {"lone frame header after text", kPlaylist + bytes({0xFF, 0xFB, 0x90, 0x00}) + "xx", false},
      {"reserved MPEG version", bytes({0xFF, 0xEB, 0x90, 0x00}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_media_container(c.head), c.container) << c.name;
}

TEST(MediaContainerTest, FilesThatAreNoContainerAreDamaged) {
  ScratchFolder dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct {
    std::string name;
    std::string content;
    std::string error;  // empty: passes
  } cases[] = {
      {"abs.mp4", kPlaylist, "Couldn't read abs.mp4 as media."},
      {"list.mkv", "ffconcat version 1.0\nfile 'abs.mp4'\n", "Couldn't read list.mkv as media."},
      {"song.m4a", "", "Couldn't read song.m4a as media."},
      {"clip", kPlaylist, "Couldn't read clip as media."},
      // ffmpeg reads past ID3 tags before it decides what a file is, so the check does too.
      {"tagged.mp3", id3_tag(300) + kPlaylist, "Couldn't read tagged.mp3 as media."},
      {"tagged twice.mp3", id3_tag(20) + id3_tag(5000) + mp3_frame(), ""},
      {"padded.mp3", id3_tag(20) + std::string(64, '\0') + mp3_frame(), ""},
      {"tagged.flac", id3_tag(9000) + "fLaC", ""},
      {"named for another family.wav", bytes({0, 0, 0, 0x18}) + "ftypM4A ", ""},
  };
  for (const auto& c : cases) {
    auto checked = check_media_container(dir.write(c.name, c.content), MediaRefusal::probe);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.name << ": " << error_text(checked.error());
    } else {
      ASSERT_FALSE(checked.has_value()) << c.name;
      EXPECT_EQ(error_text(checked.error()), c.error) << c.name;
    }
  }
  // What does not exist is the program's to report.
  EXPECT_TRUE(check_media_container(dir / "absent.mp4", MediaRefusal::probe).has_value());
  auto pipe = check_media_container(dir / "pipe", MediaRefusal::ffmpeg);
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(error_text(pipe.error()).rfind("Couldn't read pipe: ", 0), 0u)
      << error_text(pipe.error());
}

// A text playlist named as a movie, listing a sound file beside it and another by a file: address,
// as another user could leave it in a shared folder.
class PlaylistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!clips_.installed()) GTEST_SKIP() << "ffmpeg is not installed";
    clips_.tone("tag.mp3", 1);
    const path secret = clips_.tone("private.mp3", 1);
    std::filesystem::permissions(
        secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    clips_.folder().write("sub/abs.mp4",
                          "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\n../tag.mp3\n#EXTINF:1,\n"
                          "file://" +
                              secret.string() + "\n#EXT-X-ENDLIST\n");
  }
  path playlist() const { return clips_ / "sub/abs.mp4"; }
  path output() const { return clips_ / "out.wav"; }

  RealClips clips_;
};

TEST_F(PlaylistTest, IsRefusedBeforeAnyProgramRuns) {
  const TaskContext context = standalone_context({});
  auto info = probe_media(playlist(), context);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(error_text(info.error()), "Couldn't read abs.mp4 as media.");

  for (Format target : {Format::wav, Format::mkv}) {
    auto converted = convert_media(playlist(), output(), Format::mp4, target, context);
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(error_text(converted.error()), "Couldn't read abs.mp4 as media.");
    EXPECT_FALSE(std::filesystem::exists(output()));
  }
}

// The second wall, for a file swapped in after it was looked at: handed over anyway, the playlist
// is refused by ffprobe and ffmpeg themselves, before either opens what it lists.
TEST_F(PlaylistTest, TheProgramsOwnListsRefuseItToo) {
  std::vector<std::string> input(std::begin(kMediaInputOptions), std::end(kMediaInputOptions));
  input.insert(input.end(), {"-i", playlist().string()});
  for (const char* program : {"ffprobe", "ffmpeg"}) {
    std::vector<std::string> args = {"-hide_banner", "-v", "error"};
    args.insert(args.end(), input.begin(), input.end());
    if (std::string_view(program) == "ffmpeg") args.insert(args.end(), {"-y", output().string()});
    auto run = capture_program(*find_program(program, std::nullopt), args, {});
    ASSERT_TRUE(run.has_value()) << program;
    EXPECT_NE(run->exit.code, 0u) << program;
    EXPECT_NE(run->stderr_bytes.find("not on whitelist"), std::string::npos)
        << program << ": " << run->stderr_bytes;
    EXPECT_FALSE(std::filesystem::exists(output())) << program;
  }
}

}  // namespace
}  // namespace tovik
