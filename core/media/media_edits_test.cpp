/*
 * Tests the media edits at two levels. The stub tests replace ffprobe and ffmpeg with
 * StubPrograms, feed in a canned probe report and compare the exact ffmpeg arguments, so they need
 * no installed ffmpeg. The tests whose names start with Real run the installed programs on
 * generated clips and measure the results, and are skipped when the programs are missing. Tables
 * of cases drive the command-line tests, with command_of as the shared check that a run succeeded
 * and published its file.
 */
#include "core/media/media_edits.hpp"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/media/testing/real_clips.hpp"
#include "core/media/testing/stub_programs.hpp"

namespace tovik {
namespace {

using std::filesystem::path;
using testing::kEven;
using testing::kH264;
using testing::kInput;
using testing::kMovieReport;
using testing::kSilentMovieReport;
using testing::kSongReport;
using testing::kSoundReport;
using testing::kWmaSound;
using testing::RealClips;
using testing::ScratchFolder;
using testing::StubPrograms;

const std::string kFaststart = "-movflags +faststart";

// Runs `operation` against the stubs and gives ffmpeg's own arguments, checking on the way that
// it wrote a temporary file through our descriptor of its private folder and that the result was
// published at `output`.
template <class Operation>
std::string command_of(const StubPrograms& stubs, const path& output, Operation operation) {
  // The operation must run first: the stub's recorded output path and command exist only once
  // ffmpeg has been called.
  auto result = operation();
  EXPECT_TRUE(result.has_value()) << output << ": " << error_text(result.error());
  path written = stubs.ffmpeg_output();
  EXPECT_TRUE(testing::is_descriptor_folder(written.parent_path())) << written;
  EXPECT_TRUE(written.filename().native().starts_with(".tovik-")) << written;
  // ffmpeg picks its container from the extension, so the temporary name has to end like the final
  // one.
  EXPECT_EQ(written.extension(), output.extension());
  // The temporary name must be gone and the final name present, which together show that the file
  // was moved into place and not left behind as a second copy.
  EXPECT_FALSE(std::filesystem::exists(written)) << written;
  EXPECT_TRUE(std::filesystem::exists(output)) << output;
  return stubs.ffmpeg_command();
}

// Covers the choice of fades, picture and encoder for each kind of target. The second case shows
// the fade arithmetic: the span from 1 to 4 is 3 seconds long, so a fade-out of 1 second starts at
// 2.
TEST(MediaEditsTest, TrimCommandLines) {
  ScratchFolder out;
  struct {
    std::string_view report;
    double start, end, fade_in, fade_out;
    std::string output;
    std::string args;  // after "-i {input}", before the output
  } cases[] = {
      {kMovieReport, 1, 4, 0, 0, "a.mp4", kEven + " " + kH264 + " " + kFaststart},
      {kMovieReport, 1, 4, 0.5, 1, "a.mkv",
       "-af afade=t=in:st=0:d=0.5,afade=t=out:st=2:d=1 " + kEven + " " + kH264},
      // A fade-out longer than the span starts at the start.
      {kMovieReport, 0, 2, 0, 5, "a.mov",
       "-af afade=t=out:st=0:d=5 " + kEven + " " + kH264 + " " + kFaststart},
      {kMovieReport, 0, 2, 1.25, 0, "a.mp3",
       "-af afade=t=in:st=0:d=1.25 -vn -c:a libmp3lame -q:a 2"},
      {kMovieReport, 0, 2, 0, 0, "a.gif",
       "-filter_complex "
       "fps=12,scale='min(720,iw)':'max(2,round(ow*ih/iw/2)*2)':flags=lanczos,split[a][b];"
       "[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=sierra2_4a -an"},
      // Without sound the fades are dropped; a negative or non-finite fade is none.
      {kSilentMovieReport, 0, 2, 1, 1, "a.webm",
       kEven + " -pix_fmt yuv420p -c:v libvpx-vp9 -crf 32 -b:v 0 -row-mt 1 -deadline good "
               "-cpu-used 4 -c:a libopus -b:a 128k"},
      {kMovieReport, 0, 2, -1, std::nan(""), "a.wav", "-vn -c:a pcm_s16le"},
      // A cover picture is no video, and an unknown extension gets mp4's arguments.
      {kSongReport, 0, 2, 0, 0, "a.m4a", "-vn -c:a aac -b:a 192k"},
      {kSongReport, 0, 2, 0, 0, "a.mp4", "-vn -c:a aac -b:a 192k"},
      // WMA's encoder is handed what it takes, after the fades.
      {kSongReport, 0, 2, 0, 0, "a.wma", "-af " + kWmaSound + " -vn -c:a wmav2 -b:a 192k"},
      {kMovieReport, 0, 2, 1, 0, "a.wmv",
       "-af afade=t=in:st=0:d=1," + kWmaSound + " " + kEven +
           " -c:v wmv2 -q:v 4 -c:a wmav2 -b:a 192k"},
      {kMovieReport, 0, 2, 0, 0, "a.xyz", kEven + " " + kH264 + " " + kFaststart},
  };
  for (const auto& c : cases) {
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", c.report);
    path output = out.path() / c.output;
    // Several cases write to a.mp4 in the same folder. A file left by an earlier case would hold
    // the name, and command_of expects the result at exactly this path.
    std::filesystem::remove(output);
    std::string args = command_of(stubs, output, [&] {
      return trim_media("/in/clip.mkv", output, c.start, c.end, c.fade_in, c.fade_out,
                        stubs.context());
    });
    // The second number is the length of the span and not its end, so a trim from 1 to 4 must read
    // "-ss 1.000 -t 3.000".
    EXPECT_EQ(args, fmt::format("-ss {:.3f} -t {:.3f} {} /in/clip.mkv {}", c.start, c.end - c.start,
                                kInput, c.args))
        << c.output;
  }
}

// Pins the printed times to three decimals. The double nearest to 1.0005 lies just below it and so
// prints as 1.000, while 3725.4567 - 0.25 = 3725.2067 rounds up to 3725.207. Negative zero must
// lose its sign.
TEST(MediaEditsTest, TrimTimes) {
  struct {
    double start, end;
    std::string seek;
  } cases[] = {
      {-1, 2, "-ss 0.000 -t 3.000"},
      {-0.0, 2, "-ss 0.000 -t 2.000"},
      {1.0005, 2.5, "-ss 1.000 -t 1.500"},
      {0.25, 3725.4567, "-ss 0.250 -t 3725.207"},
  };
  ScratchFolder out;
  for (const auto& c : cases) {
    StubPrograms stubs;
    // A report without sound keeps sound filters out of the command, so the times and the input
    // arguments are all that has to match.
    stubs.set_stdout("ffprobe", kSilentMovieReport);
    auto result =
        trim_media("/in/a.mkv", out.path() / "a.mkv", c.start, c.end, 0, 0, stubs.context());
    ASSERT_TRUE(result.has_value()) << error_text(result.error());
    // Frees the name for the next case, since all of them write a.mkv.
    std::filesystem::remove(out.path() / "a.mkv");
    EXPECT_TRUE(stubs.ffmpeg_command().starts_with(c.seek + " " + kInput + " "))
        << stubs.ffmpeg_command();
  }
}

// Equal times, reversed times, and NaN or infinity on either side must all give the same message.
// The output folder need not exist, because the check comes before any program is started.
TEST(MediaEditsTest, TrimRefusesASpanThatEndsBeforeItStarts) {
  struct {
    double start, end;
  } cases[] = {{2, 2}, {3, 1}, {std::nan(""), 1}, {0, std::nan("")}, {0, INFINITY}, {-INFINITY, 1}};
  for (const auto& c : cases) {
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", kMovieReport);
    auto result = trim_media("/in/a.mkv", "/out/a.mp4", c.start, c.end, 0, 0, stubs.context());
    ASSERT_FALSE(result.has_value()) << c.start << " " << c.end;
    EXPECT_EQ(error_text(result.error()), "The end must be after the start.");
    // A recorded ffprobe call would mean that the span check had moved behind the probe, and a bad
    // span would then cost a process or report a probe error instead.
    EXPECT_TRUE(stubs.args("ffprobe").empty()) << "nothing is probed";
    EXPECT_TRUE(stubs.args("ffmpeg").empty()) << "nothing is run";
  }
}

// ffmpeg seeks past the end without a word and writes a file that holds no stream.
TEST(MediaEditsTest, TrimRefusesAStartPastTheEnd) {
  // A valid report with a sound stream but no duration, so the length is unknown and the start
  // cannot be compared with it.
  constexpr std::string_view kNoLength = R"({"streams":[{"codec_type":"audio"}]})";
  struct {
    std::string_view report;
    double start, end;
    // Whether ffmpeg is expected to start. With a length of 10 seconds, a start of 10 is already
    // refused because no time is left after it, while 9.5 is accepted although the end, 20, lies
    // far beyond.
    bool runs;
  } cases[] = {
      {kMovieReport, 10, 20, false},
      {kMovieReport, 25, 30, false},
      {kMovieReport, 9.5, 20, true},
      {kNoLength, 25, 30, true},
  };
  ScratchFolder out;
  for (const auto& c : cases) {
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", c.report);
    const path output = out.path() / "a.mp4";
    std::filesystem::remove(output);
    auto result = trim_media("/in/clip.mkv", output, c.start, c.end, 0, 0, stubs.context());
    EXPECT_EQ(result.has_value(), c.runs) << c.start;
    EXPECT_EQ(stubs.args("ffmpeg").empty(), !c.runs) << c.start;
    EXPECT_EQ(std::filesystem::exists(output), c.runs) << c.start;
    if (!c.runs) {
      // The message names the file without its folder and gives the length the probe reported, not
      // the start that was asked for.
      EXPECT_EQ(error_text(result.error()),
                "The start must be before the end of clip.mkv (0:10.0).");
    }
  }
}

TEST(MediaEditsTest, FilterVideoCommandLines) {
  // The infos are filled in by hand because filter_video takes the caller's word for which streams
  // exist. Only the flags matter to these command lines.
  MediaInfo with_sound;
  with_sound.has_video = with_sound.has_audio = true;
  MediaInfo silent;
  silent.has_video = true;
  // Rounds both sides down to even numbers of at least 2, as in 81 to 80. It must come after the
  // caller's chain, because a crop can itself produce an odd size.
  const std::string even = "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'";
  struct {
    std::string chain;
    std::optional<std::string> sound;
    MediaInfo info;
    std::string output;
    std::string args;  // after "-i {input}", before the output
  } cases[] = {
      {"setpts=PTS/4", "atempo=2.0,atempo=2", with_sound, "a.mp4",
       "-vf setpts=PTS/4," + even + " -af atempo=2.0,atempo=2 " + kH264 + " " + kFaststart},
      {"crop=10:20:0:0", std::nullopt, with_sound, "a.mkv",
       "-vf crop=10:20:0:0," + even + " " + kH264},
      // No sound: "-an", whatever sound filter was given.
      {"setpts=PTS/2", "atempo=2", silent, "a.mkv", "-vf setpts=PTS/2," + even + " -an " + kH264},
      {"crop=10:20:0:0", std::nullopt, silent, "a.mov",
       "-vf crop=10:20:0:0," + even + " -an " + kH264 + " " + kFaststart},
      {"crop=2:2:0:0", std::nullopt, with_sound, "a.unknown",
       "-vf crop=2:2:0:0," + even + " " + kH264 + " " + kFaststart},
      {"crop=2:2:0:0", std::nullopt, with_sound, "a.avi",
       "-vf crop=2:2:0:0," + even + " -c:v mpeg4 -q:v 4 -c:a libmp3lame -q:a 3"},
      {"setpts=PTS/2", "atempo=2", with_sound, "a.wmv",
       "-vf setpts=PTS/2," + even + " -af atempo=2," + kWmaSound +
           " -c:v wmv2 -q:v 4 -c:a wmav2 -b:a 192k"},
  };
  ScratchFolder out;
  for (const auto& c : cases) {
    StubPrograms stubs;
    path output = out.path() / c.output;
    std::filesystem::remove(output);
    std::string args = command_of(stubs, output, [&] {
      return filter_video("/in/clip.mkv", output, c.chain, c.sound, 5, c.info, stubs.context());
    });
    EXPECT_EQ(args, kInput + " /in/clip.mkv " + c.args) << c.output;
    // The stub was given no probe report, and a recorded call would show that the passed info was
    // not relied on.
    EXPECT_TRUE(stubs.args("ffprobe").empty()) << "filter_video does not probe";
  }
}

TEST(MediaEditsTest, FilterAudioCommandLines) {
  // The arguments that mark a copied picture. The explicit maps limit the output to the first
  // video and the first sound stream, so further tracks of the input are left out.
  const std::string copy = "-map 0:v:0 -map 0:a:0 -c:v copy";
  struct {
    std::string_view report;
    std::string output;
    std::string args;  // after "-i {input} -af loudnorm", before the output
  } cases[] = {
      // WMA's encoder is handed what it takes.
      {kSoundReport, "a.wma", "," + kWmaSound + " -map 0:a:0 -vn -c:a wmav2 -b:a 192k"},
      {kSongReport, "a.mp3", "-map 0:a:0 -vn -c:a libmp3lame -q:a 2"},
      {kSongReport, "a.unknown", "-map 0:a:0 -vn -c:a aac -b:a 192k"},
      // A sound file to a movie target: only the sound, and "-vn" stays.
      {kSongReport, "a.mp4", "-map 0:a:0 -vn -c:a aac -b:a 192k"},
      {kMovieReport, "a.m4a", "-map 0:a:0 -vn -c:a aac -b:a 192k"},
      // A movie keeps its video copied: no "-vn", and no later video encoder.
      {kMovieReport, "a.mp4", copy + " -c:a aac -b:a 192k"},
      {kMovieReport, "a.webm", copy + " -c:a libopus -b:a 128k"},
      {kMovieReport, "a.avi", copy + " -c:a libmp3lame -q:a 3"},
      {kMovieReport, "a.wmv", "," + kWmaSound + " " + copy + " -c:a wmav2 -b:a 192k"},
  };
  ScratchFolder out;
  for (const auto& c : cases) {
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", c.report);
    path output = out.path() / c.output;
    std::filesystem::remove(output);
    std::string args = command_of(stubs, output, [&] {
      return filter_audio("/in/a.mkv", output, "loudnorm", stubs.context());
    });
    // An expectation that starts with a comma continues the value of -af, as in "loudnorm,..." for
    // WMA, and a space there would split it into two arguments. Other expectations begin a new
    // argument and need the space.
    const std::string gap = c.args.starts_with(',') ? "" : " ";
    EXPECT_EQ(args, kInput + " /in/a.mkv -af loudnorm" + gap + c.args) << c.output;
  }
}

// The probe succeeds here but reports no sound, so the refusal must come from filter_audio's own
// check and name the file, before ffmpeg is run.
TEST(MediaEditsTest, FilterAudioNeedsSound) {
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", kSilentMovieReport);
  auto result = filter_audio("/in/silent.mp4", "/out/x.mp4", "loudnorm", stubs.context());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(error_text(result.error()), "silent.mp4 has no audio.");
  EXPECT_TRUE(stubs.args("ffmpeg").empty());
}

// Full steps are the fixed texts "2.0" and "0.5", while the last step prints whatever is left. So
// 5 goes to 2.5 and then 1.25 with two full steps, and 4 ends in a plain "2" because the loop
// stops at exactly 2. The same holds at the lower bound: 0.25 takes one step and leaves 0.5.
TEST(MediaEditsTest, AtempoChain) {
  struct {
    double factor;
    std::string chain;
  } cases[] = {
      {1, "atempo=1"},
      {2, "atempo=2"},
      {0.5, "atempo=0.5"},
      {3, "atempo=2.0,atempo=1.5"},
      {4, "atempo=2.0,atempo=2"},
      {5, "atempo=2.0,atempo=2.0,atempo=1.25"},
      {16, "atempo=2.0,atempo=2.0,atempo=2.0,atempo=2"},
      {0.25, "atempo=0.5,atempo=0.5"},
      {0.1, "atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.8"},
      {0.75, "atempo=0.75"},
      // Values the speed tool refuses still end, with a step ffmpeg refuses in turn.
      {0, "atempo=0"},
      {-2, "atempo=-2"},
      {INFINITY, "atempo=inf"},
      {std::nan(""), "atempo=nan"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(atempo_chain(c.factor), c.chain) << c.factor;
}

// Compares doubles for exact equality, which works because the expected values come from the same
// multiply-then-divide: 2 * 1 / 3 is the same double as 2.0 / 3. A version that kept adding a step
// could differ in the last bit.
TEST(MediaEditsTest, SplitPoints) {
  struct {
    double duration;
    uint64_t parts;
    std::vector<double> points;
  } cases[] = {
      {10, 0, {}}, {10, 1, {}}, {10, 2, {5}}, {10, 4, {2.5, 5, 7.5}}, {1, 3, {1.0 / 3, 2.0 / 3}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_points(c.duration, c.parts), c.points) << c.duration << " " << c.parts;
}

TEST(MediaEditsTest, FailedRunLeavesNothingAndNeverReplaces) {
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", kMovieReport);
  stubs.write_output();
  ScratchFolder out;

  stubs.set_stderr("ffmpeg", "Conversion failed!\n");
  // The exit code makes the run fail, and the text on stderr supplies the message expected below.
  stubs.set_exit("ffmpeg", 1);
  auto output = out.path() / "a.mp4";
  auto result = trim_media("/in/a.mkv", output, 0, 1, 0, 0, stubs.context());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(error_text(result.error()), "FFmpeg: Conversion failed!");
  EXPECT_TRUE(std::filesystem::is_empty(out.path())) << "no output and no temporary file";

  // A file that appears at the reserved name while ffmpeg runs is kept, and the run fails.
  stubs.set_exit("ffmpeg", 0);
  // Clears the error text of the first half, so that the second run differs from a normal one only
  // in the taken name.
  stubs.set_stderr("ffmpeg", "");
  // The file is already there before the run starts. That is enough for this check, since the name
  // is just as taken when the result is to be published.
  auto taken = out.write("taken.mp4", "someone else's");
  result = trim_media("/in/a.mkv", taken, 0, 1, 0, 0, stubs.context());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().io_code(), std::errc::file_exists);
  std::ifstream in(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
  // One entry means that only the existing file is left, with neither a temporary file nor a
  // result under another name beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

TEST(MediaEditsTest, RealTrimSpeedAndFilters) {
  RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  path movie = clips.movie("clip.mp4", 3);
  path tone = clips.tone("tone.wav", 3);
  TaskContext context = standalone_context({});

  path trimmed = clips / "trimmed.mp4";
  ASSERT_TRUE(trim_media(movie, trimmed, 0.5, 2, 0, 0, context));
  MediaInfo info = RealClips::probe(trimmed);
  // The span is 2 - 0.5 = 1.5 seconds. The margin allows for whole video frames and sound packets,
  // which do not end exactly on the cut.
  EXPECT_NEAR(info.duration, 1.5, 0.15);
  EXPECT_TRUE(info.has_video && info.has_audio);

  // The unfaded trim serves as the reference, so the volume checks compare two files made the same
  // way and do not depend on how loud the tone is.
  path plain = clips / "plain.wav";
  path faded = clips / "faded.wav";
  ASSERT_TRUE(trim_media(tone, plain, 0, 2, 0, 0, context));
  ASSERT_TRUE(trim_media(tone, faded, 0, 2, 0.5, 0.5, context));
  EXPECT_NEAR(RealClips::probe(faded).duration, 2, 0.05);
  // In the first 0.1 second of a linear 0.5 second fade the gain climbs from 0 to 0.2, which
  // averages about 19 dB below full level. A margin of 10 therefore passes easily with a fade and
  // fails without one.
  EXPECT_LT(clips.mean_volume(faded, 0, 0.1), clips.mean_volume(plain, 0, 0.1) - 10) << "fade in";
  EXPECT_LT(clips.mean_volume(faded, 1.9, 0.1), clips.mean_volume(plain, 1.9, 0.1) - 10)
      << "fade out";
  // The fades cover 0 to 0.5 and 1.5 to 2, so the stretch around 1 second must be as loud as in
  // the plain file.
  EXPECT_NEAR(clips.mean_volume(faded, 0.9, 0.2), clips.mean_volume(plain, 0.9, 0.2), 0.5);

  path fast = clips / "fast.mkv";
  MediaInfo source = RealClips::probe(movie);
  // Picture and sound are sped up by separate filters and need the same factor to stay together.
  // Halving the timestamps doubles the speed, hence the expected length of half the source.
  ASSERT_TRUE(filter_video(movie, fast, "setpts=PTS/2", atempo_chain(2), source.duration / 2,
                           source, context));
  info = RealClips::probe(fast);
  // The container's length runs to the end of the last frame of 10 a second.
  EXPECT_NEAR(info.duration, 1.5, 0.25);
  EXPECT_TRUE(info.has_audio);

  path cropped = clips / "cropped.mp4";
  // A copy of the probe with the sound flag cleared is how a caller asks for the sound to be
  // dropped, even though the clip has some.
  MediaInfo mute = source;
  mute.has_audio = false;
  ASSERT_TRUE(
      filter_video(movie, cropped, "crop=81:61:0:0", std::nullopt, source.duration, mute, context));
  info = RealClips::probe(cropped);
  // The crop asks for the odd size 81 by 61, and the rounding filter after it brings that down to
  // 80 by 60.
  EXPECT_EQ(info.width, 80u);
  EXPECT_EQ(info.height, 60u);
  EXPECT_FALSE(info.has_audio);

  // The video is copied, also into AVI, whose sound-only arguments name a video encoder.
  for (std::string name : {"quiet.mp4", "quiet.avi"}) {
    path quiet = clips / name;
    ASSERT_TRUE(filter_audio(movie, quiet, "volume=0.5", context)) << name;
    // AVI is the telling case: its usual encoder is mpeg4, so h264 in the result can only come
    // from a copied stream. An MP4 would hold h264 even after encoding again.
    EXPECT_EQ(clips.stream_value(quiet, "v", "codec_name"), "h264") << name;
    EXPECT_TRUE(RealClips::probe(quiet).has_audio) << name;
  }
}

TEST(MediaEditsTest, RealCancelLeavesNothing) {
  RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  // 30 seconds at 25 frames a second are 750 frames to encode as VP9, which gives ffmpeg enough
  // work to report progress before it is done.
  path movie =
      clips.make("long.mkv", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=30",
                              "-c:v", "mpeg4", "-q:v", "20"});
  ScratchFolder out;
  std::stop_source stop;
  // Stopped at ffmpeg's first progress report, so that a running ffmpeg is what is stopped.
  auto fn = std::make_shared<const ProgressFn>([&](double) { stop.request_stop(); });
  TaskContext context(nullptr, stop.get_token(), fn);
  auto result = trim_media(movie, out.path() / "long.webm", 0, 30, 0, 0, context);
  // Checked before the result, so that a run without progress reports is shown as a problem of the
  // setup and not as a broken cancel.
  ASSERT_TRUE(stop.stop_requested()) << "ffmpeg reported no progress";
  ASSERT_FALSE(result.has_value());
  // A cancelled run must be told apart from a failed one, even though ffmpeg ends early in both.
  EXPECT_TRUE(result.error().is_cancelled()) << error_text(result.error());
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace tovik
