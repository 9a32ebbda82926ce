// What the installed ffmpeg makes, end to end through the conversions and the tools, of small
// sources at the edges of what a movie or sound file holds: a side of one pixel, sound without a
// sample, streams a container cannot hold.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/convert/file_conversion.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/external/program_finder.hpp"
#include "core/external/program_runner.hpp"
#include "core/media/testing/real_clips.hpp"
#include "core/media/testing/trailing_tag_bytes.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::RealClips;

// A lossless movie of `width` x `height` pixels, any side allowed, 5 frames.
fs::path tiny_movie(const RealClips& clips, const std::string& name, int width, int height) {
  return clips.make(
      name, {"-f", "lavfi", "-i", "testsrc=size=16x16:rate=5:duration=1", "-vf",
             fmt::format("scale={}:{}", width, height), "-pix_fmt", "yuv444p", "-c:v", "ffv1"});
}

std::string error_of(const Result<std::vector<fs::path>>& result) {
  return result ? "" : error_text(result.error());
}

fs::path only_output(const Result<ToolOutcome>& outcome) {
  EXPECT_TRUE(outcome) << error_text(outcome.error());
  if (!outcome || outcome->outputs.size() != 1) return {};
  return outcome->outputs.front();
}

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How many samples the first sound stream of `file` decodes to, as ffmpeg reads it (one channel).
size_t decoded_samples(const fs::path& file) {
  auto ffmpeg = find_program("ffmpeg", std::nullopt);
  auto run = capture_program(*ffmpeg,
                             std::vector<std::string>{"-v", "error", "-i", file.string(), "-map",
                                                      "0:a:0", "-ac", "1", "-f", "s16le", "-"},
                             {});
  return run ? run->stdout_bytes.size() / 2 : 0;
}

// The last "out_time_us=" that plain ffmpeg reports converting `source` to a WAV.
std::string plain_wav_out_time(const RealClips& clips, const fs::path& source) {
  auto ffmpeg = find_program("ffmpeg", std::nullopt);
  auto run = capture_program(
      *ffmpeg,
      std::vector<std::string>{"-v", "error", "-y", "-progress", "pipe:1", "-nostats", "-i",
                               source.string(), (clips / "plain.wav").string()},
      {});
  if (!run) return "";
  const size_t at = run->stdout_bytes.rfind("out_time_us=");
  if (at == std::string::npos) return "";
  const size_t end = run->stdout_bytes.find('\n', at);
  return run->stdout_bytes.substr(at + 12, end - at - 12);
}

// An MP3 of a few frames whose encoder delay, as its LAME tag states it, is longer than the
// sound it holds: ffmpeg decodes 10 ms of sound from it and times that sound from the stated
// start, before 0.
fs::path mp3_of_a_long_delay(const RealClips& clips, const std::string& name) {
  const fs::path made =
      clips.make("made " + name, {"-f", "lavfi", "-i", "sine=sample_rate=48000", "-ac", "1", "-t",
                                  "0.01", "-c:a", "libmp3lame", "-q:a", "9"});
  std::string mp3 = file_bytes(made);
  // The LAME tag follows the Xing header's id, flags, frame and byte counts, seek table and
  // quality; its encoder delay and padding are 12 bits each, 21 bytes in.
  const size_t xing = mp3.find("Xing");
  EXPECT_NE(xing, std::string::npos);
  if (xing == std::string::npos) return made;
  EXPECT_EQ(mp3.substr(xing + 4, 4), std::string("\0\0\0\x0f", 4));
  const size_t at = xing + 120 + 21;
  const uint32_t padding =
      ((static_cast<uint8_t>(mp3[at + 1]) & 0x0F) << 8) | static_cast<uint8_t>(mp3[at + 2]);
  const uint32_t delay = 1650;
  const uint32_t packed = (delay << 12) | padding;
  mp3[at] = static_cast<char>(packed >> 16);
  mp3[at + 1] = static_cast<char>((packed >> 8) & 0xFF);
  mp3[at + 2] = static_cast<char>(packed & 0xFF);
  return clips.folder().write(name, mp3);
}

// What ffprobe lists of `file`: the kind of each stream in order ("audio", "video" with
// ":cover" for a cover picture), then "chapters: {n}" when it has chapters.
std::string streams_listed(const fs::path& file) {
  auto ffprobe = find_program("ffprobe", std::nullopt);
  auto run = capture_program(*ffprobe,
                             std::vector<std::string>{"-v", "error", "-show_entries",
                                                      "stream=codec_type:stream_disposition="
                                                      "attached_pic:chapter=id",
                                                      "-of", "compact=p=0:nk=1", file.string()},
                             {});
  if (!run) return "(unreadable)";
  std::string out;
  size_t chapters = 0;
  std::istringstream lines(run->stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const size_t bar = line.find('|');
    const std::string first = line.substr(0, bar);
    if (first == "audio" || first == "video" || first == "data" || first == "subtitle") {
      if (!out.empty()) out += ' ';
      out += first;
      if (bar != std::string::npos && line.substr(bar + 1) == "1") out += ":cover";
    } else {
      ++chapters;
    }
  }
  if (chapters > 0) out += fmt::format(" chapters: {}", chapters);
  return out;
}

// A WAV file with an ID3 tag chunk, as taggers write one, holding the tag of `tagged` (an MP3
// file that starts with its ID3v2 tag).
fs::path wav_with_tag_of(const RealClips& clips, const std::string& name, const fs::path& tagged,
                         const fs::path& wav) {
  const std::string mp3 = file_bytes(tagged);
  EXPECT_EQ(mp3.substr(0, 3), "ID3");
  size_t size = 0;
  for (size_t i = 6; i < 10; ++i)
    size = (size << 7) | static_cast<uint8_t>(mp3[i]);
  const std::string tag = mp3.substr(0, 10 + size);
  auto le32 = [](size_t v) { return testing::little_endian_32(static_cast<uint32_t>(v)); };
  std::string out = file_bytes(wav) + "id3 " + le32(tag.size()) + tag;
  if (tag.size() % 2) out += '\0';
  out.replace(4, 4, le32(out.size() - 8));
  return clips.folder().write(name, out);
}

// Sides rounded down to even for the encoders never reach 0: a side of 1 becomes 2, and a side
// that follows the other in proportion is at least 2.
TEST(MediaResultsTest, ASideOfOnePixelBecomesTwo) {
  RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path dot = tiny_movie(clips, "dot.mkv", 1, 1);
  const fs::path odd = tiny_movie(clips, "odd.mkv", 3, 5);
  const fs::path wide = tiny_movie(clips, "wide.mkv", 1000, 1);
  const fs::path tall = tiny_movie(clips, "tall.mkv", 1, 1000);
  const TaskContext context = standalone_context({});
  auto convert = [&](const fs::path& source, Format target) {
    auto made = convert_file(source, target, context);
    EXPECT_TRUE(made) << source.filename() << ": " << error_of(made);
    return made && made->size() == 1 ? made->front() : fs::path();
  };
  const struct {
    const char* what;
    std::function<fs::path()> make;
    int width, height;
  } cases[] = {
      {"1 x 1 to mp4", [&] { return convert(dot, Format::mp4); }, 2, 2},
      {"1 x 1 to webm", [&] { return convert(dot, Format::webm); }, 2, 2},
      {"1 x 1 to avi", [&] { return convert(dot, Format::avi); }, 2, 2},
      {"3 x 5 to mp4, rounded down", [&] { return convert(odd, Format::mp4); }, 2, 4},
      {"1000 x 1 to gif", [&] { return convert(wide, Format::gif); }, 720, 2},
      {"1 x 1 cropped whole",
       [&] {
         return only_output(execute_tool(
             ToolRequest{ToolRequest::CropVideo{.file = dot, .region = {0, 0, 1, 1}}}, context));
       },
       2, 2},
      {"1 x 1000 compressed to 720 high",
       [&] {
         return only_output(execute_tool(
             ToolRequest{ToolRequest::Compress{.files = {tall}, .max_height = 720}}, context));
       },
       2, 720},
      {"1 x 1 compressed",
       [&] {
         return only_output(
             execute_tool(ToolRequest{ToolRequest::Compress{.files = {dot}}}, context));
       },
       2, 2},
  };
  for (const auto& c : cases) {
    const fs::path out = c.make();
    if (out.empty()) {
      ADD_FAILURE() << c.what;
      continue;
    }
    EXPECT_EQ(clips.stream_value(out, "v", "width"), std::to_string(c.width)) << c.what;
    EXPECT_EQ(clips.stream_value(out, "v", "height"), std::to_string(c.height)) << c.what;
  }
}

// A copy keeps every stream its container holds and leaves out those it cannot: a WAV holds no
// cover picture, an audiobook's chapter text track goes where chapters are kept as chapters.
TEST(MediaResultsTest, MetadataCopiesKeepWhatTheirContainerHolds) {
  RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path cover =
      clips.make("cover.png", {"-f", "lavfi", "-i", "testsrc=size=32x32", "-frames:v", "1"});
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=duration=1"};
  auto with_cover = [&](const std::string& name, const std::string& codec) {
    std::vector<std::string> args = tone;
    args.insert(args.end(), {"-i", cover.string(), "-map", "0", "-map", "1", "-c:a", codec, "-c:v",
                             "png", "-disposition:v", "attached_pic"});
    return clips.make(name, args);
  };
  const fs::path mp3 = with_cover("covered.mp3", "libmp3lame");
  const fs::path m4a = with_cover("covered.m4a", "aac");
  std::vector<std::string> plain = tone;
  plain.insert(plain.end(), {"-c:a", "pcm_s16le"});
  const fs::path wav = wav_with_tag_of(clips, "covered.wav", mp3, clips.make("plain.wav", plain));
  const fs::path chapters = clips.folder().write(
      "chapters.txt",
      ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n[CHAPTER]\n"
      "TIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Two\n");
  std::vector<std::string> book = tone;
  book.insert(book.end(), {"-i", chapters.string(), "-map_metadata", "1", "-map_chapters", "1",
                           "-c:a", "aac", "-f", "ipod"});
  const fs::path m4b = clips.make("book.m4b", book);

  const struct {
    fs::path source;
    std::string before, after;
  } cases[] = {
      {wav, "audio video:cover", "audio"},
      {m4b, "audio data chapters: 2", "audio chapters: 2"},
      {mp3, "audio video:cover", "audio video:cover"},
      {m4a, "audio video:cover", "audio video:cover"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(streams_listed(c.source), c.before) << c.source.filename();
    for (bool strip : {true, false}) {
      auto outcome =
          execute_tool(ToolRequest{ToolRequest::Metadata{.files = {c.source}, .strip = strip}},
                       standalone_context({}));
      const fs::path out = only_output(outcome);
      if (out.empty()) continue;
      // Where chapters keep their titles, the muxer writes them as a text track of its own.
      std::string listed = streams_listed(out);
      if (auto at = listed.find(" data"); at != std::string::npos) listed.erase(at, 5);
      EXPECT_EQ(listed, c.after) << c.source.filename() << " strip " << strip;
    }
  }
}

// A result that holds nothing of its source's kind is no result: ffmpeg ends well with a sound of
// no sample, and the item fails with the sentence for a source without sound, leaving nothing. A
// short sound that holds samples still converts, also when ffmpeg times it before 0.
TEST(MediaResultsTest, AResultWithoutSoundOrPictureIsAFailure) {
  RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path empty =
      clips.make("empty.wav", {"-f", "lavfi", "-i", "sine", "-t", "0", "-c:a", "pcm_s16le"});
  const fs::path twenty = clips.make("twenty.wav", {"-f", "lavfi", "-i", "sine", "-af",
                                                    "atrim=end_sample=20", "-c:a", "pcm_s16le"});
  // Files whose sample tables are whole and whose samples are cut off: each ends with the header
  // of the box that held them.
  auto cut_before_samples = [&](const std::string& name, std::vector<std::string> args) {
    args.insert(args.end(), {"-movflags", "+faststart"});
    const std::string whole = file_bytes(clips.make("whole " + name, args));
    const size_t samples = whole.find("mdat");
    EXPECT_NE(samples, std::string::npos) << name;
    return clips.folder().write(name, whole.substr(0, samples + 4));
  };
  const fs::path cut = cut_before_samples(
      "cut.m4b", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", "-f", "ipod"});
  const fs::path early = mp3_of_a_long_delay(clips, "early.mp3");
  ASSERT_TRUE(plain_wav_out_time(clips, early).starts_with("-"))
      << "the MP3 is to end before 0 as ffmpeg times it";
  ASSERT_GE(decoded_samples(early), 400u);

  const TaskContext context = standalone_context({});
  const struct {
    fs::path source;
    Format target;
    std::string error;  // empty: done
  } cases[] = {
      {empty, Format::mp3, "empty.wav has no audio track."},
      {empty, Format::aiff, "empty.wav has no audio track."},
      {empty, Format::flac, "empty.wav has no audio track."},
      {empty, Format::m4a, "empty.wav has no audio track."},
      {cut, Format::mp3, "cut.m4b has no audio track."},
      {cut, Format::wav, "cut.m4b has no audio track."},
      {cut, Format::flac, "cut.m4b has no audio track."},
      {cut, Format::ogg, "cut.m4b has no audio track."},
      // Twenty samples are no frame of Opus.
      {twenty, Format::opus, "twenty.wav has no audio track."},
      {twenty, Format::mp3, ""},
      {twenty, Format::flac, ""},
      {early, Format::wav, ""},
      {early, Format::flac, ""},
      {early, Format::aiff, ""},
      {early, Format::ogg, ""},
      // Where ffmpeg's own result decodes to no sample: the encoders' priming and delay swallow
      // sound timed before 0.
      {early, Format::m4a, "early.mp3 has no audio track."},
      {early, Format::opus, "early.mp3 has no audio track."},
      {early, Format::wma, "early.mp3 has no audio track."},
  };
  for (const auto& c : cases) {
    const auto before = testing::names_in(clips.folder().path());
    auto made = convert_file(c.source, c.target, context);
    const std::string what =
        c.source.filename().string() + " to " + std::string(format_extension(c.target));
    if (c.error.empty()) {
      ASSERT_TRUE(made) << what << ": " << error_text(made.error());
      EXPECT_EQ(clips.stream_value(made->front(), "a", "codec_type"), "audio") << what;
      EXPECT_GT(decoded_samples(made->front()), 0u) << what;
      continue;
    }
    ASSERT_FALSE(made) << what;
    EXPECT_EQ(error_text(made.error()), c.error) << what;
    EXPECT_EQ(testing::names_in(clips.folder().path()), before) << what;
  }
  // The same holds for a tool's result, and for a picture drawn from a sound without a sample.
  auto trimmed = execute_tool(ToolRequest{ToolRequest::TrimAudio{.file = cut, .end = 1}}, context);
  ASSERT_FALSE(trimmed);
  EXPECT_EQ(error_text(trimmed.error()), "cut.m4b has no audio track.");
  auto drawn = execute_tool(ToolRequest{ToolRequest::Visualize{
                                .file = empty, .color = "#ffffff", .width = 64, .height = 32}},
                            context);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(error_text(drawn.error()), "empty.wav has no audio track.");
}

// Every packet of `file`'s sound, as ffmpeg reads it and a copy would write it.
std::string sound_packets(const fs::path& file) {
  auto ffmpeg = find_program("ffmpeg", std::nullopt);
  auto run =
      capture_program(*ffmpeg,
                      std::vector<std::string>{"-v", "error", "-nostdin", "-i", file.string(),
                                               "-map", "0:a", "-c", "copy", "-f", "data", "-"},
                      {});
  if (!run || run->exit.code != 0 || run->stdout_bytes.empty()) return "(unreadable)";
  return run->stdout_bytes;
}

// The tags ffprobe reads in `file`, one "TAG:{key}={value}" line each, but the encoder's name,
// which ffmpeg writes into every file.
std::string tags_listed(const fs::path& file) {
  auto ffprobe = find_program("ffprobe", std::nullopt);
  auto run = capture_program(
      *ffprobe,
      std::vector<std::string>{"-v", "error", "-show_entries", "format_tags:stream_tags", "-of",
                               "default=nw=1", file.string()},
      {});
  if (!run) return "(unreadable)";
  std::string out;
  std::istringstream lines(run->stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && !line.starts_with("TAG:encoder=")) out += line + '\n';
  }
  return out;
}

// Taggers append their tags to a file of bare frames, where ffmpeg's readers take what they do
// not recognise for more sound and a copy would carry it along: the result holds the sound alone,
// frame for frame, and none of the tags, whether the metadata is stripped or kept.
TEST(MediaResultsTest, MetadataLeavesOutTheTagsAtTheEndOfTheSound) {
  RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=duration=1"};
  std::vector<std::string> song = tone;
  song.insert(song.end(),
              {"-c:a", "libmp3lame", "-id3v2_version", "3", "-write_id3v1", "1", "-metadata",
               "title=Quietstorm", "-metadata", "artist=Nobodyband", "-metadata", "album=Albumzero",
               "-metadata", "date=1999", "-metadata", "comment=Secretnote"});
  const std::string tagged = file_bytes(clips.make("tagged.mp3", song));
  ASSERT_GT(tagged.size(), 138u);
  ASSERT_EQ(tagged.substr(0, 3), "ID3");
  ASSERT_EQ(tagged.substr(tagged.size() - 128, 3), "TAG");
  size_t id3v2_size = 10;
  for (size_t i = 6; i < 10; ++i)
    id3v2_size += size_t{static_cast<uint8_t>(tagged[i])} << (7 * (9 - i));
  const std::string id3v2 = tagged.substr(0, id3v2_size);
  const std::string frames = tagged.substr(id3v2_size, tagged.size() - id3v2_size - 128);
  const std::string id3v1 = tagged.substr(tagged.size() - 128);
  const fs::path bare_mp3 = clips.folder().write("frames.mp3", frames);
  // A file cut short in its last frame, as test files often are: ffmpeg takes the tag after it
  // for the rest of the frame.
  const std::string cut_frames = frames.substr(0, frames.size() - 100);
  const fs::path bare_cut_mp3 = clips.folder().write("cut frames.mp3", cut_frames);
  const fs::path bare_flac = clips.make("plain.flac", tone);
  const std::string flac = file_bytes(bare_flac);
  // A frame of an ID3v2 tag: "TIT2", its size, no flags, a Latin-1 title.
  const std::string title_frame = std::string("TIT2\0\0\0\x0C\0\0\0", 11) + "Hiddentitle";

  const struct {
    const char* name;
    std::string bytes;
    fs::path bare;  // the same sound without a tag
  } cases[] = {
      {"tagged.mp3", tagged, bare_mp3},
      {"cut.mp3", id3v2 + cut_frames + id3v1, bare_cut_mp3},
      {"lyrics.mp3", id3v2 + frames + testing::lyrics3_v2("Lyricline") + id3v1, bare_mp3},
      {"ape.mp3", id3v2 + frames + testing::ape_tag("Apetitle", false) + id3v1, bare_mp3},
      {"stacked.mp3",
       id3v2 + frames + testing::lyrics3_v1("Lyricline") + testing::ape_tag("Apetitle", true) +
           testing::enhanced_id3v1_block("Longtitle") + id3v1,
       bare_mp3},
      {"appended.mp3", frames + testing::appended_id3v2_tag(title_frame), bare_mp3},
      {"tagged.flac", flac + id3v1, bare_flac},
      {"ape.flac", flac + testing::ape_tag("Apetitle", true) + id3v1, bare_flac},
  };
  for (const auto& c : cases) {
    const fs::path source = clips.folder().write(c.name, c.bytes);
    const std::string sound = sound_packets(c.bare);
    for (bool strip : {true, false}) {
      const std::string what = fmt::format("{} strip {}", c.name, strip);
      const fs::path out = only_output(
          execute_tool(ToolRequest{ToolRequest::Metadata{.files = {source}, .strip = strip}},
                       standalone_context({})));
      if (out.empty()) continue;
      const std::string copied = sound_packets(out);
      EXPECT_TRUE(copied == sound)
          << what << ": " << copied.size() << " bytes of sound for " << sound.size();
      const std::string result = file_bytes(out);
      ASSERT_GT(result.size(), 128u) << what;
      EXPECT_NE(result.substr(result.size() - 128, 3), "TAG") << what;
      EXPECT_NE(result.substr(result.size() - 10, 3), "3DI") << what;
      for (std::string_view mark : {"APETAGEX", "LYRICS", "TAG+"}) {
        EXPECT_EQ(result.find(mark), std::string::npos) << what << ": " << mark;
      }
      if (!strip) continue;
      for (std::string_view word : {"Quietstorm", "Nobodyband", "Albumzero", "Secretnote",
                                    "Lyricline", "Apetitle", "Longtitle", "Hiddentitle"}) {
        EXPECT_EQ(result.find(word), std::string::npos) << what << ": " << word;
      }
      EXPECT_EQ(tags_listed(out), "") << what;
    }
  }
}

// ffmpeg is handed a held source by its descriptor's path, and quotes the path it was given.
TEST(MediaResultsTest, AFailureOfFfmpegNamesTheSourceAsTheUserGaveIt) {
  RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  // Containers' signatures over nothing a demuxer can read: past the container check, refused
  // by ffmpeg itself, the MP3 read but for the tag at its end.
  const fs::path bad_wav = clips.folder().write(
      "bad.wav", std::string("RIFF\x24\0\0\0WAVE", 12) + "junkjunkjunkjunkjunk");
  const fs::path bad_mp3 = clips.folder().write(
      "bad.mp3", "\xFF\xFB\x90" + std::string(1001, '\0') + testing::id3v1_tag("Song"));
  const struct {
    fs::path source;
    std::string reason;
  } cases[] = {
      {bad_wav, "Invalid data found when processing input"},
      {bad_mp3, "Invalid argument"},
  };
  const TaskContext context = standalone_context({});
  for (const auto& c : cases) {
    auto outcome = execute_tool(
        ToolRequest{ToolRequest::Metadata{.files = {c.source}, .strip = true}}, context);
    ASSERT_FALSE(outcome) << c.source;
    const std::string text = error_text(outcome.error());
    EXPECT_EQ(text, fmt::format("FFmpeg: {}: {}", fs::absolute(c.source).native(), c.reason));
  }
}

}  // namespace
}  // namespace tovik
