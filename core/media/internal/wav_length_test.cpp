// The WAV header's length, on headers built byte by byte, and on a file ffmpeg wrote.
#include "core/media/internal/wav_length.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/external/program_finder.hpp"
#include "core/external/program_runner.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik::media_internal {
namespace {

// Builds little-endian bytes by chained calls: u32(16000) appends 80 3E 00 00. The calls return a
// reference to the same object, so a chain on a temporary must end by copying `s` out within the
// same expression, as the helpers below do.
struct Bytes {
  std::string s;
  Bytes& u16(uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
    return *this;
  }
  // The low half goes first, which together with u16 gives the little-endian order.
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& raw(std::string_view r) {
    s += r;
    return *this;
  }
};

// A "fmt " chunk of 16 bytes for `tag` at 8 kHz, one channel, `byte_rate` bytes a second.
std::string fmt_chunk(uint16_t tag, uint32_t byte_rate) {
  // The rate stands 8 bytes into the body, after the tag, the channels and the sample rate. The
  // reader uses the tag and this rate alone, so the other fields need not agree with `byte_rate`.
  return Bytes{}.raw("fmt ").u32(16).u16(tag).u16(1).u32(8000).u32(byte_rate).u16(2).u16(16).s;
}

// Only the eight bytes before the sound. The size is a claim, which lets a case state more sound
// than its file holds.
std::string data_header(uint32_t size) {
  return Bytes{}.raw("data").u32(size).s;
}

// The stated size counts "WAVE" and the chunks given, not the sound behind them; the reader skips
// this field.
std::string riff(std::string_view chunks) {
  return Bytes{}
      .raw("RIFF")
      .u32(static_cast<uint32_t>(4 + chunks.size()))
      .raw("WAVE")
      .raw(chunks)
      .s;
}

TEST(WavLengthTest, ReadsTheStatedLength) {
  // 16000 bytes a second. With this chunk alone before it, the sound starts at 12 + 24 + 8 = 44,
  // so 32000 bytes give 2.0 seconds, while a file of 44 + 8000 bytes gives 0.5 whatever its header
  // claims.
  const std::string pcm = fmt_chunk(1, 16000);
  // An odd-sized chunk carries a pad byte, which the walk must step over.
  const std::string odd_list = Bytes{}.raw("LIST").u32(3).raw("abc").s + std::string(1, '\0');
  // The LIST case proves the pad: its body starts at 44 and holds 3 bytes, so the next chunk is at
  // 48. Without the pad the walk would read a chunk name from 47 and miss the sound.
  struct {
    const char* name;
    std::string head;
    uint64_t file_size;  // 0: as long as the head
    std::optional<double> seconds;
  } cases[] = {
      {"integer PCM", riff(pcm + data_header(32000)), 12 + 24 + 8 + 32000, 2.0},
      {"floating-point PCM", riff(fmt_chunk(3, 32000) + data_header(32000)), 12 + 24 + 8 + 32000,
       1.0},
      {"extensible", riff(fmt_chunk(0xFFFE, 16000) + data_header(8000)), 12 + 24 + 8 + 8000, 0.5},
      {"a padded chunk before the sound", riff(pcm + odd_list + data_header(16000)),
       12 + 24 + 12 + 8 + 16000, 1.0},
      // A cut-off file holds less sound than its header says.
      {"a truncated file", riff(pcm + data_header(32000)), 12 + 24 + 8 + 8000, 0.5},
      {"a streaming writer's unset size", riff(pcm + data_header(0xFFFFFFFF)), 1 << 20,
       std::nullopt},
      {"a zero size", riff(pcm + data_header(0)), 1 << 20, std::nullopt},
      {"ADPCM, whose rate is an average", riff(fmt_chunk(2, 4055) + data_header(4055)), 1 << 20,
       std::nullopt},
      {"a rate of zero", riff(fmt_chunk(1, 0) + data_header(100)), 1 << 20, std::nullopt},
      {"sound before its format", riff(data_header(100) + pcm), 1 << 20, std::nullopt},
      {"a short format chunk",
       riff(Bytes{}.raw("fmt ").u32(8).u16(1).u16(1).u32(8000).s + data_header(100)), 1 << 20,
       std::nullopt},
      {"no sound chunk in the head", riff(pcm), 1 << 20, std::nullopt},
      {"RF64", "RF64" + riff(pcm + data_header(100)).substr(4), 1 << 20, std::nullopt},
      {"not RIFF", "ID3\x04 and then an MP3", 1 << 20, std::nullopt},
      {"cut inside the first chunk", riff(pcm).substr(0, 20), 20, std::nullopt},
  };
  for (const auto& c : cases) {
    // Exact comparison holds because the expected quotients are halves and whole numbers, which a
    // double represents exactly.
    EXPECT_EQ(wav_length_from_header(c.head, c.file_size), c.seconds) << c.name;
  }
}

TEST(WavLengthTest, ReadsAFileAndNothingElse) {
  testing::ScratchFolder dir;
  const std::string sound(3 * 16000, '\0');
  // The file has 44 + 48000 bytes, less than the 64 KiB asked for, so this also covers a head that
  // ends early; 48000 / 16000 is 3.0.
  const auto wav = dir.write("tone.wav", riff(fmt_chunk(1, 16000) + data_header(48000)) + sound);
  EXPECT_EQ(wav_length(wav), 3.0);
  // Eleven bytes, one short of the twelve needed to tell a WAV file.
  EXPECT_EQ(wav_length(dir.write("notes.wav", "not a sound")), std::nullopt);
  EXPECT_EQ(wav_length(dir.path() / "missing.wav"), std::nullopt);
  // A folder must give nothing, whether it is the opening or the reading that fails.
  EXPECT_EQ(wav_length(dir.path()), std::nullopt);
}

// ffmpeg's own WAV writer puts a "LIST" chunk before the sound.
TEST(WavLengthTest, ReadsWhatFfmpegWrites) {
  auto ffmpeg = find_program("ffmpeg", std::nullopt);
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
  testing::ScratchFolder dir;
  const auto wav = dir.path() / "tone.wav";
  // The sample rate is set in the source and the sound made stereo, so the byte rate comes from
  // ffmpeg's own header and not from the helpers above.
  const std::vector<std::string> args = {
      "-hide_banner", "-loglevel", "error",     "-nostdin",
      "-f",           "lavfi",     "-i",        "sine=frequency=440:sample_rate=44100:duration=0.6",
      "-ac",          "2",         wav.string()};
  auto run = capture_program(*ffmpeg, args, {});
  ASSERT_TRUE(run && run->exit.code == 0) << (run ? run->stderr_bytes : "");
  auto seconds = wav_length(wav);
  ASSERT_TRUE(seconds.has_value());
  // The tolerance of a millisecond is about 44 samples at 44100 Hz, far less than a misread chunk
  // or byte rate would shift the result.
  EXPECT_NEAR(*seconds, 0.6, 1e-3);
}

}  // namespace
}  // namespace tovik::media_internal
