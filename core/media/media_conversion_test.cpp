/*
 * Runs convert_media first against stub ffmpeg and ffprobe programs, then against the installed
 * ones on tiny generated clips. A stub test sets what each program prints and how it exits,
 * converts through stubs.context(), and then compares the arguments ffmpeg got, the error text and
 * the files left on disk. What is set on a stub stays in force for later runs, so the order of the
 * setter calls matters where one test converts several times. The tests with the real programs
 * share one folder of clips, made once for the suite, and are skipped when either program is
 * absent. They read each result back with probe_media instead of comparing command lines.
 */
#include "core/media/media_conversion.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/external/program_finder.hpp"
#include "core/external/program_runner.hpp"
#include "core/formats/conversion_targets.hpp"
#include "core/media/media_probe.hpp"
#include "core/media/testing/stub_programs.hpp"

namespace tovik {
namespace {

using std::filesystem::path;
using testing::FoldersPlatform;
using testing::joined;
using testing::kEven;
using testing::kH264;
using testing::kInput;
using testing::kLeading;
using testing::kWmaSound;
using testing::ScratchFolder;
using testing::StubPrograms;

// Has a picture and a sound stream, so no target is refused for want of a track. The duration is a
// string, the form in which ffprobe writes it in JSON.
constexpr std::string_view kTwoSecondMovieReport =
    R"({"format":{"duration":"2.0"},"streams":[
        {"codec_type":"video","codec_name":"h264","width":64,"height":48},
        {"codec_type":"audio","codec_name":"aac","sample_rate":"44100","channels":2}]})";
// The picture stream is marked attached_pic, which makes it a cover: has_video stays false, so a
// movie or gif target is refused while a sound target goes through.
constexpr std::string_view kSongWithCoverReport =
    R"({"format":{"duration":"2.0"},"streams":[
        {"codec_type":"video","codec_name":"mjpeg","disposition":{"attached_pic":1}},
        {"codec_type":"audio","codec_name":"mp3"}]})";
// There is no "format" object and so no duration: a movie conversion must still run when the probe
// can't tell the length. With no sound stream either, it is also the source that a sound target
// fails on.
constexpr std::string_view kUntimedSilentMovieReport =
    R"({"streams":[{"codec_type":"video","codec_name":"h264","width":64,"height":48}]})";
// Both has_video and has_audio come out false, so a movie target gets past the picture check only
// when the caller says the source format is gif.
constexpr std::string_view kNoStreamsReport = R"({"format":{"duration":"1.0"},"streams":[]})";

// A sound target from a source that is no WAV has ffmpeg state the source's length in its log.
std::string leading_for(Format target) {
  // A movie or gif target has been probed before ffmpeg starts, so the length is known and the log
  // need not be raised to the info level, where ffmpeg prints its "Duration:" line.
  if (format_family(target) != Family::sound) return kLeading;
  return "-hide_banner -nostdin -loglevel level+info -y -progress pipe:1 -nostats";
}
// One graph makes the palette from one copy of the frames and applies it to the other, which is
// why the frames are split. The width is capped at 720 and the height rounded to an even number of
// at least 2: 1280x720 gives 720*720/1280 = 405, halved and rounded to 203, so 720x406. The single
// quotes are part of the argument, where they keep the filter parser from splitting at the commas.
const std::string kPalette =
    "-filter_complex "
    "fps=12,scale='min(720,iw)':'max(2,round(ow*ih/iw/2)*2)':flags=lanczos,split[a][b];"
    "[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=sierra2_4a";
// With "-b:v 0" the -crf value alone sets the quality; given a bit rate, libvpx would treat that
// as a ceiling as well.
const std::string kVp9 =
    "-pix_fmt yuv420p -c:v libvpx-vp9 -crf 32 -b:v 0 -row-mt 1 -deadline good -cpu-used 4";
// There is no trailing "?", which would make the stream optional: ffmpeg has to fail on a source
// without sound, since convert_to_sound counts on that in place of a probe.
const std::string kFirstSound = "-map 0:a:0";

// Fixes the whole command line for 15 targets with the usual encoders at hand. One set of stubs
// serves all the cases, so the arguments are read back right after each conversion, before the
// next run.
TEST(MediaConversionTest, CommandLinePerTarget) {
  StubPrograms stubs;
  // Only the movie and gif cases read this report; a sound target asks ffprobe nothing unless
  // ffmpeg has failed.
  stubs.set_stdout("ffprobe", kTwoSecondMovieReport);
  // Nothing needs to exist at this path: the container check lets an absent file through for the
  // program to report, and the stub does not mind.
  const std::string in = kInput + " /in/clip.mkv";
  // Sound targets map one stream and drop pictures with -vn. Movie targets have no -map and leave
  // the choice of streams to ffmpeg, and gif ends in -an because the format holds no sound. Both
  // Windows Media targets carry a sound filter, placed before the encoder arguments.
  struct {
    Format target;
    std::string args;  // between the leading arguments and the output path
  } cases[] = {
      {Format::mp4, in + " " + kEven + " " + kH264 + " -movflags +faststart"},
      {Format::mov, in + " " + kEven + " " + kH264 + " -movflags +faststart"},
      {Format::mkv, in + " " + kEven + " " + kH264},
      {Format::webm, in + " " + kEven + " " + kVp9 + " -c:a libopus -b:a 128k"},
      {Format::avi, in + " " + kEven + " -c:v mpeg4 -q:v 4 -c:a libmp3lame -q:a 3"},
      {Format::wmv,
       in + " " + kEven + " -af " + kWmaSound + " -c:v wmv2 -q:v 4 -c:a wmav2 -b:a 192k"},
      {Format::gif, in + " " + kPalette + " -an"},
      {Format::mp3, in + " " + kFirstSound + " -vn -c:a libmp3lame -q:a 2"},
      {Format::m4a, in + " " + kFirstSound + " -vn -c:a aac -b:a 192k"},
      {Format::wav, in + " " + kFirstSound + " -vn -c:a pcm_s16le"},
      {Format::flac, in + " " + kFirstSound + " -vn -c:a flac"},
      {Format::ogg, in + " " + kFirstSound + " -vn -c:a libvorbis -q:a 5"},
      {Format::opus, in + " " + kFirstSound + " -vn -c:a libopus -b:a 128k"},
      {Format::aiff, in + " " + kFirstSound + " -vn -c:a pcm_s16be"},
      {Format::wma, in + " " + kFirstSound + " -af " + kWmaSound + " -vn -c:a wmav2 -b:a 192k"},
  };
  ScratchFolder out;
  for (const auto& c : cases) {
    path output = out.path() / (std::string("clip.") + std::string(format_extension(c.target)));
    auto result = convert_media("/in/clip.mkv", output, Format::mkv, c.target, stubs.context());
    ASSERT_TRUE(result.has_value())
        << format_extension(c.target) << ": " << error_text(result.error());
    // ffmpeg wrote a temporary file of ours with the output's extension, through our descriptor of
    // its private folder, and only that file was given the output's name.
    const path written = stubs.ffmpeg_output();
    EXPECT_TRUE(testing::is_descriptor_folder(written.parent_path())) << written;
    EXPECT_TRUE(written.filename().native().starts_with(".tovik-")) << written;
    // The command line has no -f, so ffmpeg chooses the container from the extension of the file
    // it writes; a temporary name with another extension would give another format.
    EXPECT_EQ(written.extension(), output.extension());
    EXPECT_FALSE(std::filesystem::exists(written)) << written;
    EXPECT_TRUE(std::filesystem::exists(output)) << output;
    // ffmpeg applies options to the next file named, so the order is part of the contract: input
    // options before -i, then filters, then encoders, with the output path last.
    EXPECT_EQ(joined(stubs.args("ffmpeg")),
              leading_for(c.target) + " " + c.args + " " + written.string())
        << format_extension(c.target);
  }
}

TEST(MediaConversionTest, CommandLineWithFallbackEncoders) {
  const std::string in = kInput + " /in/clip.mkv";
  struct {
    // The encoders this case's ffmpeg has; a name left out counts as not installed.
    std::vector<std::string> encoders;
    Format target;
    // Between the leading arguments and the output path; empty when the conversion must fail.
    std::string args;
  } cases[] = {
      {{"mpeg4", "aac"},
       Format::mp4,
       in + " " + kEven +
           " -c:v mpeg4 -q:v 3 -preset medium -crf 20 -pix_fmt yuv420p -c:a aac -b:a 160k "
           "-movflags +faststart"},
      {{"h264_videotoolbox", "mpeg4", "aac"},
       Format::mkv,
       in + " " + kEven +
           " -c:v h264_videotoolbox -q:v 65 -preset medium -crf 20 -pix_fmt yuv420p -c:a aac "
           "-b:a 160k"},
      {{"libvpx", "opus"},
       Format::webm,
       in + " " + kEven +
           " -pix_fmt yuv420p -c:v libvpx -crf 32 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 "
           "-c:a opus -strict -2 -ar 48000 -b:a 128k"},
      {{"opus"},
       Format::opus,
       in + " " + kFirstSound + " -vn -c:a opus -strict -2 -ar 48000 -b:a 128k"},
      {{"mp3_mf"}, Format::mp3, in + " " + kFirstSound + " -vn -c:a mp3_mf -q:a 2"},
      {{"mpeg4", "mp3_mf"},
       Format::avi,
       in + " " + kEven + " -c:v mpeg4 -q:v 4 -c:a mp3_mf -q:a 3"},
      {{"vorbis"},
       Format::ogg,
       in + " " + kFirstSound + " -vn -c:a vorbis -strict -2 -ac 2 -q:a 5"},
      // Nothing to stand in: the command runs as it was, and ffmpeg reports what it lacks.
      {{"aac"}, Format::mp4, ""},
  };
  ScratchFolder out;
  for (const auto& c : cases) {
    // The encoder list is fixed when the stubs are made, so each case needs its own set and its
    // own probe report.
    StubPrograms stubs(c.encoders);
    stubs.set_stdout("ffprobe", kTwoSecondMovieReport);
    // The encoder names keep the outputs apart: two cases make an mp4, and a conversion never
    // publishes over a file that is already there.
    path output = out.path() / (joined(c.encoders) + "." + std::string(format_extension(c.target)));
    auto result = convert_media("/in/clip.mkv", output, Format::mkv, c.target, stubs.context());
    if (c.args.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(error_text(result.error()), "FFmpeg: Unknown encoder 'libx264'");
      continue;
    }
    ASSERT_TRUE(result.has_value()) << error_text(result.error());
    EXPECT_EQ(joined(stubs.args("ffmpeg")),
              leading_for(c.target) + " " + c.args + " " + stubs.ffmpeg_output().string())
        << joined(c.encoders);
  }
}

// Shows at which point a missing track is noticed. A movie or gif target is decided by the probe,
// so ffmpeg never starts; a sound target starts ffmpeg and is explained by a probe afterwards.
TEST(MediaConversionTest, TracksTheTargetNeeds) {
  struct {
    std::string_view report;
    std::string source;
    Format source_format, target;
    std::optional<std::string> error;    // decided before ffmpeg runs
    std::optional<std::string> refusal;  // after ffmpeg refused the source; neither: it converts
  } cases[] = {
      {kSongWithCoverReport, "song.mp3", Format::mp3, Format::mp4, "song.mp3 has no video track.",
       std::nullopt},
      {kSongWithCoverReport, "song.mp3", Format::mp3, Format::gif, "song.mp3 has no video track.",
       std::nullopt},
      {kSongWithCoverReport, "song.mp3", Format::mp3, Format::wav, std::nullopt, std::nullopt},
      {kUntimedSilentMovieReport, "silent.mp4", Format::mp4, Format::wav, std::nullopt,
       "silent.mp4 has no audio track."},
      {kUntimedSilentMovieReport, "silent.mp4", Format::mp4, Format::webm, std::nullopt,
       std::nullopt},
      // A GIF is a movie even when the probe finds no picture stream in it.
      {kNoStreamsReport, "anim.gif", Format::gif, Format::mp4, std::nullopt, std::nullopt},
      {kNoStreamsReport, "anim.gif", Format::gif, Format::mp3, std::nullopt,
       "anim.gif has no audio track."},
  };
  ScratchFolder out;
  for (const auto& c : cases) {
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", c.report);
    if (c.refusal) {
      // Plays ffmpeg's refusal of "-map 0:a:0". The expected text is not this line: after the
      // failure convert_to_sound probes the source, finds has_audio false and answers with its own
      // sentence.
      stubs.set_stderr("ffmpeg", "Stream map '0:a:0' matches no streams.\n");
      stubs.set_exit("ffmpeg", 1);
    }
    const path output = out.path() / (c.source + "." + std::string(format_extension(c.target)));
    auto result =
        convert_media("/in/" + c.source, output, c.source_format, c.target, stubs.context());
    std::string row = c.source + " to " + std::string(format_extension(c.target));
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << row;
      EXPECT_EQ(error_text(result.error()), *c.error) << row;
      EXPECT_TRUE(stubs.args("ffmpeg").empty()) << row << ": ffmpeg must not start";
      EXPECT_EQ(stubs.listings(), 0u) << row;
    } else if (c.refusal) {
      // ffmpeg itself refuses a sound target from a source without sound; the probe after it
      // says why, and nothing is left.
      ASSERT_FALSE(result.has_value()) << row;
      EXPECT_EQ(error_text(result.error()), *c.refusal) << row;
      EXPECT_FALSE(std::filesystem::exists(output)) << row;
    } else {
      EXPECT_TRUE(result.has_value()) << row << ": " << error_text(result.error());
      // Success alone would not show that a conversion took place, so the run itself is checked
      // too.
      EXPECT_FALSE(stubs.args("ffmpeg").empty()) << row;
    }
  }
}

TEST(MediaConversionTest, FailedRunLeavesNoOutput) {
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", kTwoSecondMovieReport);
  stubs.write_output();
  ScratchFolder out;

  auto kept = out.path() / "kept.mp4";
  // A successful run first: it shows that these stubs do produce a file, so the missing output
  // further down is due to the failure.
  ASSERT_TRUE(convert_media("/in/a.mkv", kept, Format::mkv, Format::mp4, stubs.context()));
  EXPECT_TRUE(std::filesystem::exists(kept));

  // From here ffmpeg fails in every run until its exit code is set back to 0 below.
  stubs.set_stderr("ffmpeg", "Conversion failed!\n");
  stubs.set_exit("ffmpeg", 1);
  auto removed = out.path() / "removed.mp4";
  auto result = convert_media("/in/a.mkv", removed, Format::mkv, Format::mp4, stubs.context());
  ASSERT_FALSE(result.has_value());
  // A movie target is not probed again after a failure, so ffmpeg's own line is passed on behind
  // the "FFmpeg: " prefix.
  EXPECT_EQ(error_text(result.error()), "FFmpeg: Conversion failed!");
  EXPECT_FALSE(std::filesystem::exists(removed));

  // A file that was there before the run, or appeared during it, is neither overwritten by
  // ffmpeg's -y nor removed.
  auto before = out.write("before.mp4", "someone else's");
  ASSERT_FALSE(convert_media("/in/a.mkv", before, Format::mkv, Format::mp4, stubs.context()));
  std::ifstream in(before);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
  stubs.set_exit("ffmpeg", 0);
  // ffmpeg succeeds this time, so the failure comes from the taken name alone: the finished
  // temporary file is not published over it.
  ASSERT_FALSE(convert_media("/in/a.mkv", before, Format::mkv, Format::mp4, stubs.context()));
  std::ifstream again(before);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "someone else's");
  // Only the files put there: no temporary file is left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(out.path()))
    ++entries;
  // These are kept.mp4 and before.mp4.
  EXPECT_EQ(entries, 2u);
}

// A WAV source states its length in its header, so its conversion reports progress from ffmpeg's
// first line, with no probe beside the run.
TEST(MediaConversionTest, SoundFromWavKnowsItsLengthFromItsHeader) {
  // Writes the low byte first, as WAV fields are stored: le(8000, 4) gives 40 1F 00 00.
  auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  // Two seconds at 16,000 bytes a second: 8 kHz, one channel, 16 bits.
  const std::string sound(32000, '\0');
  // The RIFF size leaves out its own 8-byte head: 4 bytes for "WAVE", 24 for the fmt chunk and 8
  // for the head of the data chunk make 36, plus the 32,000 bytes of sound. The fmt fields are
  // PCM, one channel, 8000 samples a second, 16000 bytes a second, 2 bytes a sample frame and 16
  // bits. Change one and the byte rate must still agree, because the length of 2 seconds rests on
  // 32000 / 16000.
  const std::string wav = "RIFF" + le(36 + 32000, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) +
                          le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" +
                          le(32000, 4) + sound;
  ScratchFolder dir;
  const path source = dir.write("tone.wav", wav);
  StubPrograms stubs;
  // Neither a "Duration:" line nor a probe report is set, so the header is the only place the
  // length can come from.
  stubs.set_stdout("ffmpeg", "out_time_us=500000\nprogress=continue\nout_time_us=1000000\n");
  std::vector<double> progress;
  auto fn = std::make_shared<const ProgressFn>([&progress](double x) { progress.push_back(x); });
  auto result = convert_media(source, dir.path() / "tone.mp3", Format::wav, Format::mp3,
                              stubs.context({}, fn));
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  // 500,000 of 2,000,000 microseconds is 0.25 and 1,000,000 is 0.5. The closing 1.0 matches no
  // line of the stub's output; it marks the end of a successful run.
  EXPECT_EQ(progress, (std::vector<double>{0.25, 0.5, 1.0}));
  EXPECT_TRUE(stubs.args("ffprobe").empty());
}

// Any other source's length is what ffmpeg says of its input: one run and no probe, while a
// failed run's message reads as ever.
TEST(MediaConversionTest, SoundFromOtherSourcesTakesItsLengthFromFfmpeg) {
  ScratchFolder dir;
  StubPrograms stubs;
  stubs.set_stdout("ffmpeg", "out_time_us=1000000\nprogress=continue\n");
  // The length is 4 seconds here, so the one report of 1,000,000 microseconds must come out as
  // 0.25. The "[info]" tags are what the level flag in the leading arguments adds to each line.
  stubs.set_stderr("ffmpeg",
                   "[info] Input #0, mp3, from '/in/song.mp3':\n"
                   "[info]   Duration: 00:00:04.00, start: 0.025057, bitrate: 128 kb/s\n");
  std::vector<double> progress;
  auto fn = std::make_shared<const ProgressFn>([&progress](double x) { progress.push_back(x); });
  auto result = convert_media("/in/song.mp3", dir.path() / "song.wav", Format::mp3, Format::wav,
                              stubs.context({}, fn));
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_EQ(progress, (std::vector<double>{0.25, 1.0}));
  // Asking for the length must not cost a second start of ffmpeg.
  EXPECT_EQ(stubs.ffmpeg_runs(), 1u);
  EXPECT_EQ(stubs.listings(), 0u);
  EXPECT_TRUE(stubs.args("ffprobe").empty());

  // At the info level the log mixes ordinary lines with errors. Only the line tagged "[error]" may
  // reach the user, and without that tag, while the decoder's own "[mp3float @ 0x1]" stays.
  stubs.set_stderr("ffmpeg",
                   "[info]   Duration: 00:00:04.00, start: 0.025057, bitrate: 128 kb/s\n"
                   "[mp3float @ 0x1] [error] Header missing\n[info] size=0kB\n");
  stubs.set_exit("ffmpeg", 1);
  // The probe after the failed run has to find sound here; otherwise its "no audio track" sentence
  // would replace ffmpeg's error.
  stubs.set_stdout("ffprobe", testing::kSoundReport);
  const path failed = dir.path() / "broken.wav";
  result = convert_media("/in/broken.mp3", failed, Format::mp3, Format::wav, stubs.context());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(error_text(result.error()), "FFmpeg: [mp3float @ 0x1] Header missing");
  EXPECT_FALSE(std::filesystem::exists(failed));
}

TEST(MediaConversionTest, MissingFfmpeg) {
  ScratchFolder empty;
  // Programs are looked for in this empty folder only, so an ffmpeg installed on the machine is
  // not found. The scope is declared after the platform it refers to and so ends before it.
  FoldersPlatform nowhere({empty.path()});
  ScopedPlatform scope(nowhere);
  auto result = convert_media("/in/a.mkv", empty.path() / "a.mp4", Format::mkv, Format::mp4,
                              standalone_context({}));
  ASSERT_FALSE(result.has_value());
  // The kind of the error matters besides its text: convert_to_sound returns such an error at
  // once, without probing.
  EXPECT_TRUE(result.error().is_needs_ffmpeg());
  EXPECT_EQ(error_text(result.error()),
            "This needs FFmpeg. Install it (for example `brew install ffmpeg`) or set its path in "
            "Settings.");
}

TEST(MediaConversionTest, MissingFfmpegIsToldBeforeTheOutputIsMade) {
  // ffprobe alone: the probe answers, and the output's folder does not exist, so making the
  // output first would fail with that folder instead.
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", kTwoSecondMovieReport);
  // Takes away one stub and keeps the other, so the probe succeeds and the lookup of ffmpeg is the
  // step that fails.
  std::filesystem::remove(stubs.folder() / "ffmpeg");
  FoldersPlatform nowhere({stubs.folder()});
  ScopedPlatform scope(nowhere);
  auto result = convert_media("/in/a.mkv", stubs.folder() / "missing" / "a.mp4", Format::mkv,
                              Format::mp4, stubs.context());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_needs_ffmpeg()) << error_text(result.error());
}

// The installed ffmpeg, on tiny clips made here.
class RealFfmpegTest : public ::testing::Test {
 protected:
  // Runs once for the suite, as encoding the clips is the slow part. If either program is missing
  // it returns before clips_ is set, and SetUp takes the null pointer as the sign to skip.
  static void SetUpTestSuite() {
    ffmpeg_ = find_program("ffmpeg", std::nullopt);
    if (!ffmpeg_ || !find_program("ffprobe", std::nullopt)) return;
    clips_ = std::make_unique<ScratchFolder>();
    // ffmpeg generates both sources itself through lavfi, so no media files are needed: 0.6
    // seconds at 10 frames a second is 6 frames of 64x48.
    const std::string picture = "testsrc=size=64x48:rate=10:duration=0.6";
    const std::string tone = "sine=frequency=440:duration=0.6";
    make("clip.mkv", {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-c:v", "libx264",
                      "-preset", "ultrafast", "-c:a", "aac"});
    make("clip.mp4", {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-c:v", "libx264",
                      "-preset", "ultrafast", "-c:a", "aac"});
    make("tone.wav", {"-f", "lavfi", "-i", tone});
    // The one clip with a picture and no sound, which the route test allows for in what it
    // expects.
    make("anim.gif", {"-f", "lavfi", "-i", picture});
  }
  static void TearDownTestSuite() { clips_.reset(); }

  void SetUp() override {
    if (!clips_) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  }

  // Needs ffmpeg_ and clips_ to be set. The name must be new to the folder: without -y and with no
  // standard input to ask on, ffmpeg refuses to overwrite. It returns void because ASSERT_TRUE
  // leaves the function with a bare return.
  static void make(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-nostdin"});
    args.push_back((clips_->path() / name).string());
    auto run = capture_program(*ffmpeg_, args, {});
    ASSERT_TRUE(run && run->exit.code == 0) << name << ": " << (run ? run->stderr_bytes : "");
  }

  static path clip(std::string_view name) { return clips_->path() / name; }

  static inline std::optional<path> ffmpeg_;
  static inline std::unique_ptr<ScratchFolder> clips_;
};

// What probe_media should say of a result. The container must match in full, while the two stream
// texts are only the start of a row, since details of the stream follow the codec's name.
struct Expected {
  std::string_view container;
  std::string_view video;  // the start of the Video row; empty: no video
  std::string_view audio;  // the start of the Audio row; empty: no sound
};

// Differs by target, not by source. Several targets share a container and are told apart by their
// streams: mov and m4a, mkv and webm, ogg and opus.
Expected expected_output(Format target) {
  switch (target) {
    case Format::mp4:
    case Format::mov:
      return {"QuickTime / MOV", "H.264", "AAC"};
    case Format::mkv:
      return {"Matroska / WebM", "H.264", "AAC"};
    case Format::webm:
      return {"Matroska / WebM", "Google VP9", "Opus"};
    case Format::avi:
      return {"AVI (Audio Video Interleaved)", "MPEG-4 part 2", "MP3"};
    case Format::wmv:
      return {"ASF (Advanced / Active Streaming Format)", "Windows Media Video 8",
              "Windows Media Audio 2"};
    case Format::gif:
      return {"CompuServe Graphics Interchange Format (GIF)", "CompuServe GIF", ""};
    case Format::mp3:
      return {"MP2/3 (MPEG audio layer 2/3)", "", "MP3"};
    case Format::m4a:
      return {"QuickTime / MOV", "", "AAC"};
    case Format::wav:
      return {"WAV / WAVE (Waveform Audio)", "", "PCM signed 16-bit little-endian"};
    case Format::flac:
      return {"raw FLAC", "", "FLAC"};
    case Format::ogg:
      return {"Ogg", "", "Vorbis"};
    case Format::opus:
      return {"Ogg", "", "Opus"};
    case Format::aiff:
      return {"Audio IFF", "", "PCM signed 16-bit big-endian"};
    case Format::wma:
      return {"ASF (Advanced / Active Streaming Format)", "", "Windows Media Audio 2"};
    default:
      return {};
  }
}

// The first detail with this label, or an empty string when there is none, so a missing row can be
// compared like any other.
std::string row(const MediaInfo& info, std::string_view label) {
  for (const auto& d : info.details) {
    if (d.label == label) return d.value;
  }
  return "";
}

TEST_F(RealFfmpegTest, EveryRouteOfTheConversionTable) {
  ScratchFolder out;
  // The order counts: a target goes to the first source that offers it. The movies take theirs
  // first, and tone.wav then adds sound formats a movie is not converted to, such as flac.
  struct {
    std::string_view source;
    Format format;
  } sources[] = {{"clip.mkv", Format::mkv},
                 {"clip.mp4", Format::mp4},
                 {"tone.wav", Format::wav},
                 {"anim.gif", Format::gif}};
  // Each thread writes to its own Job only, so no lock is needed. The two results are optional
  // because a Job exists before its conversion has run.
  struct Job {
    std::string name;
    path source, output;
    Format source_format, target;
    std::vector<double> progress;
    std::optional<Result<std::filesystem::path>> result;
    std::optional<Result<MediaInfo>> info;
  };
  // Every movie and sound target once, and every target of a GIF picture.
  std::vector<Job> jobs;
  std::set<Format> covered;
  for (const auto& s : sources) {
    for (Format target : conversion_targets(s.format)) {
      Family family = format_family(target);
      if (family != Family::movie && family != Family::sound && target != Format::gif) continue;
      // The insert comes first in the condition so that a GIF's targets are recorded as well, even
      // though they are kept when another source has covered them.
      if (!covered.insert(target).second && s.format != Format::gif) continue;
      std::string name = std::string(s.source) + " to " + std::string(format_extension(target));
      jobs.push_back({name,
                      clip(s.source),
                      out.path() / (name + "." + std::string(format_extension(target))),
                      s.format,
                      target,
                      {},
                      {},
                      {}});
    }
  }
  // Six movie formats, gif and eight sound formats. A format added to the table fails here until
  // expected_output and this count know of it.
  EXPECT_EQ(covered.size(), 15u);

  // All at once: parallel runs must not get in one another's way.
  std::vector<std::thread> threads;
  // The vector is complete by now and must not grow while the threads run, as each holds a
  // reference to its element.
  for (Job& job : jobs) {
    threads.emplace_back([&job] {
      auto fn = std::make_shared<const ProgressFn>([&job](double x) { job.progress.push_back(x); });
      TaskContext context(nullptr, {}, fn);
      job.result = convert_media(job.source, job.output, job.source_format, job.target, context);
      // Left empty after a failed conversion; the check of job.result below stops the test before
      // info is read.
      if (*job.result) job.info = probe_media(job.output, context);
    });
  }
  // Results and progress are read without a lock further down, so every thread has to be finished
  // first.
  for (auto& t : threads)
    t.join();

  for (const Job& job : jobs) {
    const std::string& name = job.name;
    ASSERT_TRUE(job.result->has_value()) << name << ": " << error_text(job.result->error());
    ASSERT_FALSE(job.progress.empty()) << name;
    EXPECT_EQ(job.progress.back(), 1.0) << name;
    ASSERT_TRUE(job.info->has_value()) << name << ": " << error_text(job.info->error());
    const MediaInfo& info = **job.info;
    Expected want = expected_output(job.target);
    // The table says what a target holds when its source has sound. A GIF has none, so its mp4
    // must come out silent.
    if (job.source_format == Format::gif) want.audio = "";
    EXPECT_EQ(row(info, "Container"), want.container) << name;
    // The presence of a stream needs its own check, because every string starts with an empty one
    // and the row checks below would pass whatever the row held.
    EXPECT_EQ(info.has_video, !want.video.empty()) << name;
    EXPECT_EQ(info.has_audio, !want.audio.empty()) << name;
    EXPECT_TRUE(row(info, "Video").starts_with(want.video)) << name << ": " << row(info, "Video");
    EXPECT_TRUE(row(info, "Audio").starts_with(want.audio)) << name << ": " << row(info, "Audio");
    if (!want.video.empty()) {
      // The scaling must leave 64 alone, as it is even and below the gif limit of 720.
      EXPECT_EQ(info.width, 64u) << name;
    }
    // Half of the clips' 0.6 seconds, which leaves room for how each format rounds its length.
    EXPECT_GT(info.duration, 0.3) << name;
  }
}

TEST_F(RealFfmpegTest, CancelStopsAtOnceAndLeavesNothing) {
  // Thirty seconds of larger pictures give the VP9 encoder enough work to be still busy when the
  // first progress report arrives.
  make("long.mkv", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=30", "-c:v",
                    "mpeg4", "-q:v", "20"});
  ScratchFolder out;
  auto output = out.path() / "long.webm";
  std::stop_source source;
  // Stopped at ffmpeg's first progress report, so that the kill, not the start, is tested. How far
  // it got is the measure of "at once": a run that let it finish would have reported the end.
  double furthest = 0;
  auto fn = std::make_shared<const ProgressFn>([&](double fraction) {
    furthest = std::max(furthest, fraction);
    // Later reports may call this again, which has no further effect.
    source.request_stop();
  });
  TaskContext context(nullptr, source.get_token(), fn);
  auto result = convert_media(clip("long.mkv"), output, Format::mkv, Format::webm, context);
  // Without a single report the stop would never have been asked for, and the checks below would
  // say nothing about cancelling.
  ASSERT_TRUE(source.stop_requested()) << "ffmpeg reported no progress";
  ASSERT_FALSE(result.has_value());
  // A killed ffmpeg also exits badly, so the error must be told apart from an ordinary failed run.
  EXPECT_TRUE(result.error().is_cancelled()) << error_text(result.error());
  EXPECT_LT(furthest, 0.9) << "ffmpeg went on after the stop";
  EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace tovik
