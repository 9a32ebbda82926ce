/*
 * Runs each tool request through execute_tool and checks what comes out: the ffmpeg command, the
 * names written, the error text and what is left in the folder. Most tests use scripts in place of
 * ffmpeg and ffprobe, where a canned JSON report decides what a source seems to hold, whatever its
 * bytes. Tables of cases share one loop, and each case gets a scratch folder and stubs of its own,
 * so that names and recorded commands cannot leak between cases. The RealMediaTools tests at the
 * end run the installed ffmpeg on short generated clips and measure the results, and are skipped
 * when it is missing.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "core/base/paths.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/external/program_finder.hpp"
#include "core/external/program_runner.hpp"
#include "core/files/output_names.hpp"
#include "core/media/testing/real_clips.hpp"
#include "core/media/testing/stub_programs.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::kMediaBytes;
using testing::kMovieReport;
using testing::kSilentMovieReport;
using testing::kSoundReport;
using testing::kWmaSound;
using testing::StubPrograms;

// Ten seconds of sound with one channel. The channel count is what makes the channel tool choose
// other filters than for stereo.
constexpr std::string_view kMonoReport =
    R"({"format":{"duration":"10.0"},"streams":[{"codec_type":"audio","channels":1}]})";

// The encoder arguments that end the commands for mp4 and mov. The mkv row spells its own out, as
// it has no -movflags.
constexpr std::string_view kMp4 =
    "-c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p -c:a aac -b:a 160k -movflags +faststart";

// The names in a folder, sorted: what a tool left there, hidden temporaries included.
std::vector<std::string> entries_of(const fs::path& folder) {
  // Names come back without their folder, and dot files are listed too, so a forgotten temporary
  // makes a comparison fail.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().native());
  // A directory listing comes in no set order, so without the sort the comparisons would depend on
  // the file system.
  std::sort(names.begin(), names.end());
  return names;
}

// The search goes on after the inserted text, so a replacement that holds `from` itself is not
// replaced again. `from` must not be empty: an empty text matches everywhere and the loop would
// not end.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Where the stand-in ffprobe answers for one file: "{file name}.json" in the stubs' folder when
// there is one, the common answer otherwise.
void answer_per_file(const StubPrograms& stubs) {
  // Quoted for the shell, since the folder's path is pasted into the script.
  const std::string d = "'" + stubs.folder().string() + "'";
  // Takes the place of the usual ffprobe script. The empty loop leaves the last argument in $last,
  // which is the source; its base name then picks the report, so "small.mov" is answered from
  // "small.mov.json".
  stubs.scratch().write(
      "ffprobe",
      "#!/bin/sh\nd=" + d +
          "\nfor last; do :; done\n"
          // A source comes as this process's descriptor of it: its report is the file's.
          "case \"$last\" in /proc/*/fd/*) last=$(readlink -- \"$last\");; esac\n"
          "f=\"$d/$(basename \"$last\").json\"\n"
          "if [ -f \"$f\" ]; then cat \"$f\"; else cat \"$d/ffprobe-stdout\"; fi\n",
      true);
}

// The request made to work on `input`: its `file`, or its `files` as a list of that one.
void aim_at(ToolRequest& request, const fs::path& input) {
  // Which member to set is settled at compile time for each kind of request, so a table can mix
  // requests with one file and requests with a list. A Join aimed this way holds a single clip,
  // which is just what the "join of one" cases need.
  std::visit(
      [&](auto& v) {
        if constexpr (requires { v.file; }) v.file = input;
        if constexpr (requires { v.files; }) v.files = {input};
      },
      request.value);
}

// One request, and the command and output it should lead to. The request's file is left empty in
// the tables, because the scratch folder does not exist until the row runs.
struct Row {
  const char* name;
  std::string_view report;
  const char* file;
  ToolRequest request;
  const char* output;   // the file written, in the source's folder
  std::string command;  // ffmpeg's own arguments; IN stands for the source's path
};

// Takes the rows by value, since each request is moved into execute_tool. An ASSERT here returns
// from this helper, so the rows after a failed one are not run.
void run_rows(std::vector<Row> rows) {
  for (auto& row : rows) {
    testing::ScratchFolder dir;
    StubPrograms stubs;
    // The report, not the file's bytes, tells the tool whether there is video, sound, or one
    // channel.
    stubs.set_stdout("ffprobe", row.report);
    const fs::path input = dir.write(row.file, kMediaBytes);
    aim_at(row.request, input);
    auto outcome = execute_tool(std::move(row.request), stubs.context());
    ASSERT_TRUE(outcome.has_value()) << row.name << ": " << error_text(outcome.error());
    ASSERT_EQ(outcome->outputs.size(), 1u) << row.name;
    // Compares the full path, which also proves that the output lands beside its source and that
    // the name carries no number.
    EXPECT_EQ(outcome->outputs[0], dir.path() / row.output) << row.name;
    EXPECT_TRUE(fs::exists(outcome->outputs[0])) << row.name;
    replace_all(row.command, "-i IN", testing::kInput + " " + input.string());
    EXPECT_EQ(stubs.ffmpeg_command(), row.command) << row.name;
  }
}

// Fades are placed in the trimmed time, not the source's: a trim from 2 to 5 lasts 3 seconds, so a
// fade out of 0.5 starts at 2.5.
TEST(MediaToolsTest, TrimCropSpeedArguments) {
  // The scale rounds both sides down to even numbers, 1919 to 1918, with 2 as the least, because
  // yuv420p with libx264 takes no odd size.
  const std::string trim_tail =
      " -vf scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)' " + std::string(kMp4);
  // Some numbers worked through: one atempo step stays between 0.5 and 2 here, so 16 is 2·2·2·2
  // and 0.1 is 0.5·0.5·0.5·0.8. A crop at x 0.75 with width 0.5 keeps only the 0.25 left in the
  // picture; a top of -1 becomes 0, and a NaN height becomes 0, which the max then lifts to two
  // pixels.
  run_rows({
      {"trim a movie with fades",
       kMovieReport,
       "clip.mp4",
       {ToolRequest::TrimVideo{{}, 2, 5, 1, 0.5}},
       "clip trimmed.mp4",
       "-ss 2.000 -t 3.000 -i IN -af afade=t=in:st=0:d=1,afade=t=out:st=2.5:d=0.5" + trim_tail},
      {"trim sound",
       kSoundReport,
       "song.mp3",
       {ToolRequest::TrimAudio{{}, 0, 1.5}},
       "song trimmed.mp3",
       "-ss 0.000 -t 1.500 -i IN -vn -c:a libmp3lame -q:a 2"},
      {"crop",
       kMovieReport,
       "clip.mov",
       {ToolRequest::CropVideo{{}, {0.25, 0.1, 0.5, 0.75}}},
       "clip cropped.mov",
       "-i IN -vf "
       "crop='min(iw,max(2,trunc(iw*0.5/2)*2))':'min(ih,max(2,trunc(ih*0.75/"
       "2)*2))':trunc(iw*0.25):trunc(ih*0.1),scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)' " +
           std::string(kMp4)},
      // A drawn area that leaves the picture is held inside it.
      {"crop held to the picture",
       kSilentMovieReport,
       "clip.mp4",
       {ToolRequest::CropVideo{{}, {0.75, -1, 0.5, NAN}}},
       "clip cropped.mp4",
       "-i IN -vf "
       "crop='min(iw,max(2,trunc(iw*0.25/2)*2))':'min(ih,max(2,trunc(ih*0/"
       "2)*2))':trunc(iw*0.75):trunc(ih*0),scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)' "
       "-an " +
           std::string(kMp4)},
      {"speed 4",
       kMovieReport,
       "clip.mp4",
       {ToolRequest::Speed{{}, 4, true}},
       "clip 4×.mp4",
       "-i IN -vf setpts=PTS/4,scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)' -af "
       "atempo=2.0,atempo=2 " +
           std::string(kMp4)},
      {"speed 0.5 without sound",
       kMovieReport,
       "clip.mp4",
       {ToolRequest::Speed{{}, 0.5, false}},
       "clip 0.5×.mp4",
       "-i IN -vf setpts=PTS/0.5,scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)' -an " +
           std::string(kMp4)},
      {"speed of sound alone ignores keepAudio",
       kSoundReport,
       "voice.m4a",
       {ToolRequest::Speed{{}, 16, false}},
       "voice 16×.m4a",
       "-i IN -map 0:a:0 -af atempo=2.0,atempo=2.0,atempo=2.0,atempo=2 -vn -c:a aac -b:a 192k"},
      {"speed 0.1",
       kSoundReport,
       "voice.wav",
       {ToolRequest::Speed{{}, 0.1, true}},
       "voice 0.1×.wav",
       "-i IN -map 0:a:0 -af atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.8 -vn -c:a pcm_s16le"},
  });
}

// Pins the sound tools' filters and how the picture is treated: in a movie it is copied as it is
// (-c:v copy) and only the sound is encoded again, while a file of sound alone gets -vn.
TEST(MediaToolsTest, SoundToolArguments) {
  // Values out of range are held, not refused: a loudness of -60 becomes -40 and -2 becomes -5.
  // Bleep ranges are held to the ten seconds, so 10 to 11 turns into 10 to 10, and -3 to NaN into
  // 0 to 0.
  run_rows({
      {"normalise, default",
       kSoundReport,
       "song.mp3",
       {ToolRequest::Normalize{{}, -16}},
       "song normalised.mp3",
       "-i IN -af loudnorm=I=-16:TP=-1.5:LRA=11 -map 0:a:0 -vn -c:a libmp3lame -q:a 2"},
      {"normalise held to -40",
       kSoundReport,
       "song.flac",
       {ToolRequest::Normalize{{}, -60}},
       "song normalised.flac",
       "-i IN -af loudnorm=I=-40:TP=-1.5:LRA=11 -map 0:a:0 -vn -c:a flac"},
      {"normalise held to -5, a movie keeps its picture",
       kMovieReport,
       "clip.mp4",
       {ToolRequest::Normalize{{}, -2}},
       "clip normalised.mp4",
       "-i IN -af loudnorm=I=-5:TP=-1.5:LRA=11 -map 0:v:0 -map 0:a:0 -c:v copy -c:a aac -b:a 192k"},
      {"mono",
       kSoundReport,
       "a.wav",
       {ToolRequest::Channels{{}, ChannelsMode::mono}},
       "a channels.wav",
       "-i IN -af pan=mono|c0=0.5*c0+0.5*c1 -map 0:a:0 -vn -c:a pcm_s16le"},
      {"stereo",
       kSoundReport,
       "a.wav",
       {ToolRequest::Channels{{}, ChannelsMode::stereo}},
       "a channels.wav",
       "-i IN -af aformat=channel_layouts=stereo -map 0:a:0 -vn -c:a pcm_s16le"},
      {"left",
       kSoundReport,
       "a.wav",
       {ToolRequest::Channels{{}, ChannelsMode::left}},
       "a channels.wav",
       "-i IN -af pan=mono|c0=c0 -map 0:a:0 -vn -c:a pcm_s16le"},
      {"right",
       kSoundReport,
       "a.wav",
       {ToolRequest::Channels{{}, ChannelsMode::right}},
       "a channels.wav",
       "-i IN -af pan=mono|c0=c1 -map 0:a:0 -vn -c:a pcm_s16le"},
      // A mono source has one channel for both sides; pan would read a second one as silence.
      {"mono of mono",
       kMonoReport,
       "m.wav",
       {ToolRequest::Channels{{}, ChannelsMode::mono}},
       "m channels.wav",
       "-i IN -af pan=mono|c0=c0 -map 0:a:0 -vn -c:a pcm_s16le"},
      {"right of mono",
       kMonoReport,
       "m.wav",
       {ToolRequest::Channels{{}, ChannelsMode::right}},
       "m channels.wav",
       "-i IN -af pan=mono|c0=c0 -map 0:a:0 -vn -c:a pcm_s16le"},
      {"stereo of mono",
       kMonoReport,
       "m.wav",
       {ToolRequest::Channels{{}, ChannelsMode::stereo}},
       "m channels.wav",
       "-i IN -af pan=stereo|c0=c0|c1=c0 -map 0:a:0 -vn -c:a pcm_s16le"},
      {"swap of mono",
       kMonoReport,
       "m.wav",
       {ToolRequest::Channels{{}, ChannelsMode::swap}},
       "m channels.wav",
       "-i IN -af pan=stereo|c0=c0|c1=c0 -map 0:a:0 -vn -c:a pcm_s16le"},
      {"swap keeps mp3",
       kSoundReport,
       "a.mp3",
       {ToolRequest::Channels{{}, ChannelsMode::swap}},
       "a channels.mp3",
       "-i IN -af pan=stereo|c0=c1|c1=c0 -map 0:a:0 -vn -c:a libmp3lame -q:a 2"},
      {"bleep with tone, a movie copies its picture",
       kMovieReport,
       "clip.mp4",
       {ToolRequest::Bleep{{}, {{1, 2.5}, {10, 11}}, true}},
       "clip bleeped.mp4",
       "-i IN -filter_complex [0:a:0]aeval=exprs='if(between(t,1,2.5)+between(t,10,10),0.25*sin(2*"
       "PI*1000*t),val(ch))':c=same,aresample[a] -map [a] -map 0:v:0 -c:v copy -c:a aac -b:a 192k"},
      {"bleep silence, sound in an mp4",
       kSoundReport,
       "voice.mp4",
       {ToolRequest::Bleep{{}, {{1, 2.5}, {-3, NAN}}, false}},
       "voice bleeped.mp4",
       "-i IN -filter_complex [0:a:0]aeval=exprs='if(between(t,1,2.5)+between(t,0,0),0,val(ch))':"
       "c=same,aresample[a] -map [a] -vn -c:a aac -b:a 192k"},
      {"bleep into wma ends with what its encoder takes",
       kSoundReport,
       "talk.wma",
       {ToolRequest::Bleep{{}, {{1, 2}}, false}},
       "talk bleeped.wma",
       "-i IN -filter_complex [0:a:0]aeval=exprs='if(between(t,1,2),0,val(ch))':c=same,aresample," +
           kWmaSound + "[a] -map [a] -vn -c:a wmav2 -b:a 192k"},
      // avi's sound-only list names a video encoder, which would undo the copy.
      {"bleep of an avi keeps the picture copied",
       kMovieReport,
       "old.avi",
       {ToolRequest::Bleep{{}, {{1, 2}}, false}},
       "old bleeped.avi",
       "-i IN -filter_complex "
       "[0:a:0]aeval=exprs='if(between(t,1,2),0,val(ch))':c=same,aresample[a] "
       "-map [a] -map 0:v:0 -c:v copy -c:a libmp3lame -q:a 3"},
  });
}

// Pins the whole filter graph for each style. Blur and pixelate split the picture, change a
// cropped copy and lay it back over the original; black draws a filled box and needs no copy.
TEST(MediaToolsTest, RedactionGraphs) {
  // The radius follows the shorter side of the cropped area. Colour has a radius of its own from
  // cw and ch, since its planes are smaller than the brightness plane in yuv420p.
  const std::string blur =
      "boxblur=luma_radius='min(w,h)/5':luma_power=3:chroma_radius='min(cw,ch)/5':chroma_power=3";
  // The common end of every graph: an even size, the pixel format and the label [out], which the
  // command then maps.
  const std::string tail =
      "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)',format=yuv420p[out] -map [out]";
  // In the last row the second area asks for a width of 2 from x 0.5 and a height of 1 from y
  // 0.75, and is held to 0.5 and 0.25. The window of -1 to 99 becomes 0 to 10. The copied area is
  // at least 48 pixels a side, so dividing by 24 leaves at least 2.
  run_rows({
      {"blur in a window",
       kMovieReport,
       "clip.mp4",
       {ToolRequest::RedactVideo{{}, {{0.1, 0.2, 0.3, 0.4}}, RedactStyle::blur, TimeSpan{2, 5}}},
       "clip redacted.mp4",
       "-i IN -filter_complex [0:v]split[b0][s0];[s0]crop='max(48,trunc(in_w*0.3))':'max(48,trunc("
       "in_h*0.4))':'trunc(in_w*0.1)':'trunc(in_h*0.2)'," +
           blur +
           "[p0];[b0][p0]overlay=x='trunc(main_w*0.1)':y='trunc(main_h*0.2)':enable='between(t,2,5)"
           "'[r0];[r0]" +
           tail + " -map 0:a:0 " + std::string(kMp4)},
      {"black, whole movie, no sound",
       kSilentMovieReport,
       "clip.mp4",
       {ToolRequest::RedactVideo{{}, {{0.1, 0.2, 0.3, 0.4}}, RedactStyle::black, std::nullopt}},
       "clip redacted.mp4",
       "-i IN -filter_complex [0:v]drawbox=x='trunc(iw*0.1)':y='trunc(ih*0.2)':w='max(2,trunc(iw*0."
       "3))':h='max(2,trunc(ih*0.4))':color=black:t=fill[r0];[r0]" +
           tail + " " + std::string(kMp4)},
      // Two areas chain their labels; the second is held inside the picture and the window to
      // the movie's ten seconds.
      {"pixelate two areas",
       kMovieReport,
       "clip.mkv",
       {ToolRequest::RedactVideo{
           {}, {{0, 0, 0.5, 0.5}, {0.5, 0.75, 2, 1}}, RedactStyle::pixelate, TimeSpan{-1, 99}}},
       "clip redacted.mkv",
       "-i IN -filter_complex [0:v]split[b0][s0];[s0]crop='max(48,trunc(in_w*0.5))':'max(48,trunc("
       "in_h*0.5))':'trunc(in_w*0)':'trunc(in_h*0)',scale=iw/24:ih/"
       "24:flags=neighbor,scale=iw*24:ih*"
       "24:flags=neighbor[p0];[b0][p0]overlay=x='trunc(main_w*0)':y='trunc(main_h*0)':enable='"
       "between(t,0,10)'[r0];[r0]split[b1][s1];[s1]crop='max(48,trunc(in_w*0.5))':'max(48,trunc(in_"
       "h*0.25))':'trunc(in_w*0.5)':'trunc(in_h*0.75)',scale=iw/24:ih/"
       "24:flags=neighbor,scale=iw*24:"
       "ih*24:flags=neighbor[p1];[b1][p1]overlay=x='trunc(main_w*0.5)':y='trunc(main_h*0.75)':"
       "enable='between(t,0,10)'[r1];[r1]" +
           tail +
           " -map 0:a:0 -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p -c:a aac -b:a 160k"},
  });
}

// Pins the exact sentence for each refusal, including those that can only be made once the source
// has been probed, such as a missing picture or a start past the end.
TEST(MediaToolsTest, Refusals) {
  // The split cases reach one sentence in two ways: one part gives no cut at all, while cuts at 0
  // and 12 both fall outside the ten seconds. The count of a million million is refused against
  // the 250 that fit.
  struct {
    const char* name;
    std::string_view report;
    const char* file;
    ToolRequest request;
    const char* message;
  } cases[] = {
      {"speed too slow",
       kMovieReport,
       "a.mp4",
       {ToolRequest::Speed{{}, 0.09}},
       "Pick a speed between 0.1× and 16×."},
      {"speed too fast",
       kMovieReport,
       "a.mp4",
       {ToolRequest::Speed{{}, 16.5}},
       "Pick a speed between 0.1× and 16×."},
      {"speed not a number",
       kMovieReport,
       "a.mp4",
       {ToolRequest::Speed{{}, NAN}},
       "Pick a speed between 0.1× and 16×."},
      {"crop without video",
       kSoundReport,
       "a.mp4",
       {ToolRequest::CropVideo{}},
       "There's no video to crop."},
      {"trim backwards",
       kMovieReport,
       "a.mp4",
       {ToolRequest::TrimVideo{{}, 5, 2}},
       "The end must be after the start."},
      {"trim sound past its end",
       kSoundReport,
       "a.mp3",
       {ToolRequest::TrimAudio{{}, 10, 20}},
       "The start must be before the end of a.mp3 (0:10.0)."},
      // ffmpeg wrote no still, not even the first picture on its own.
      {"frames with none written",
       kMovieReport,
       "a.mp4",
       {ToolRequest::Frames{{}, 100}},
       "Couldn't take a still from a.mp4."},
      {"redact without areas",
       kMovieReport,
       "a.mp4",
       {ToolRequest::RedactVideo{}},
       "Draw at least one area to hide."},
      {"redact without video",
       kSoundReport,
       "a.mp4",
       {ToolRequest::RedactVideo{{}, {{0, 0, 1, 1}}}},
       "There's no video to redact."},
      {"bleep without ranges",
       kSoundReport,
       "a.mp3",
       {ToolRequest::Bleep{}},
       "Add at least one time range."},
      {"bleep without sound",
       kSilentMovieReport,
       "a.mp4",
       {ToolRequest::Bleep{{}, {{1, 2}}}},
       "a.mp4 has no audio."},
      {"normalise without sound",
       kSilentMovieReport,
       "a.mp4",
       {ToolRequest::Normalize{}},
       "a.mp4 has no audio."},
      {"frames without video",
       kSoundReport,
       "a.mp3",
       {ToolRequest::Frames{{}, 1}},
       "There's no video to take frames from."},
      {"join of one", kMovieReport, "a.mp4", {ToolRequest::Join{}}, "Choose at least two videos."},
      {"split in one part",
       kMovieReport,
       "a.mp4",
       {ToolRequest::SplitVideo{{}, {}, 1}},
       "Add at least one split point inside the video."},
      {"split outside the video",
       kMovieReport,
       "a.mp4",
       {ToolRequest::SplitVideo{{}, {0, 12}}},
       "Add at least one split point inside the video."},
      {"split into too many parts",
       kMovieReport,
       "a.mp4",
       {ToolRequest::SplitVideo{{}, {}, 1'000'000'000'000}},
       "Pick at most 250 parts, so that each lasts at least 0.04 seconds."},
  };
  // By reference, because the request is aimed at this round's file and then moved away.
  for (auto& c : cases) {
    testing::ScratchFolder dir;
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", c.report);
    const fs::path input = dir.write(c.file, kMediaBytes);
    aim_at(c.request, input);
    auto outcome = execute_tool(std::move(c.request), stubs.context());
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(error_text(outcome.error()), c.message) << c.name;
    // Counts every entry, hidden ones too, so a staged folder or a reserved output left behind
    // would show.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1)
        << c.name << ": only the source";
  }
}

// A check that needs no file's contents refuses the request before any output name is handed
// out: the name that a run would have reserved is still free afterwards, and nothing has run.
TEST(MediaToolsTest, WholeRequestChecksReserveNothing) {
  // `suffix` and `extension` rebuild the name that a run would have taken, so the test can ask for
  // that very name afterwards.
  struct {
    const char* name;
    const char* file;
    ToolRequest request;
    const char* message;
    const char* suffix;  // of the output the run would have reserved
    const char* extension;
  } cases[] = {
      {"speed too slow",
       "a.mp4",
       {ToolRequest::Speed{{}, 0.09}},
       "Pick a speed between 0.1× and 16×.",
       "0.09×",
       "mp4"},
      {"speed too fast",
       "a.mp4",
       {ToolRequest::Speed{{}, 16.5}},
       "Pick a speed between 0.1× and 16×.",
       "16.5×",
       "mp4"},
      {"bleep without ranges",
       "a.mp3",
       {ToolRequest::Bleep{}},
       "Add at least one time range.",
       "bleeped",
       "mp3"},
      {"redact without areas",
       "a.mp4",
       {ToolRequest::RedactVideo{}},
       "Draw at least one area to hide.",
       "redacted",
       "mp4"},
      {"trim backwards",
       "a.mp4",
       {ToolRequest::TrimVideo{{}, 5, 2}},
       "The end must be after the start.",
       "trimmed",
       "mp4"},
      {"trim sound to no end",
       "a.mp3",
       {ToolRequest::TrimAudio{{}, 0, NAN}},
       "The end must be after the start.",
       "trimmed",
       "mp3"},
      {"join of one",
       "a.mp4",
       {ToolRequest::Join{}},
       "Choose at least two videos.",
       "joined",
       "mp4"},
      {"redact a picture without areas",
       "a.png",
       {ToolRequest::RedactPicture{}},
       "Draw at least one area to hide.",
       "redacted",
       "png"},
      {"collage of one",
       "a.png",
       {ToolRequest::Collage{}},
       "Choose at least two pictures.",
       "collage",
       "png"},
      {"merge of one",
       "a.pdf",
       {ToolRequest::MergePdf{}},
       "Choose at least two PDFs.",
       "merged",
       "pdf"},
  };
  for (auto& c : cases) {
    testing::ScratchFolder dir;
    StubPrograms stubs;
    // Set so that a probe made by mistake would succeed and be recorded, instead of ending the
    // request with another error.
    stubs.set_stdout("ffprobe", kMovieReport);
    const fs::path input = dir.write(c.file, kMediaBytes);
    aim_at(c.request, input);
    auto outcome = execute_tool(std::move(c.request), stubs.context());
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(error_text(outcome.error()), c.message) << c.name;
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{c.file}) << c.name;
    // The stubs record their arguments, so empty lists prove that neither program was started.
    EXPECT_TRUE(stubs.args("ffprobe").empty()) << c.name << ": nothing probed";
    EXPECT_TRUE(stubs.args("ffmpeg").empty()) << c.name << ": nothing run";
    // Asking for the name hands it out, which is why this comes last. Had the refused run kept it,
    // a numbered name would come back.
    EXPECT_EQ(output_path(stubs.context(), input, c.suffix, c.extension),
              dir.path() / fmt::format("a {}.{}", c.suffix, c.extension))
        << c.name << ": the name is still free";
  }
}

// Three clips of different sizes, of which only the first has sound, check the canvas, the silence
// put in and the numbering of the inputs. Two more joins then check the smallest canvas and the
// cleaning up.
TEST(MediaToolsTest, JoinFillsSilentClipsAndDeletesOnFailure) {
  testing::ScratchFolder dir;
  StubPrograms stubs;
  answer_per_file(stubs);
  // An odd size on purpose: 1919×1081 must give a canvas of 1918×1080, and the first clip sets it
  // for all.
  stubs.scratch().write("wide.mp4.json", R"({"format":{"duration":"10"},"streams":[
      {"codec_type":"video","width":1919,"height":1081},{"codec_type":"audio"}]})");
  // No sound stream, so the join has to add 4.5 seconds of silence for it.
  stubs.scratch().write("small.mov.json", R"({"format":{"duration":"4.5"},"streams":[
      {"codec_type":"video","width":640,"height":480}]})");
  // Lasts 0.05 seconds, yet the silence expected for it is 0.100 long, which shows a lower limit.
  // Its width of 1 serves the second join.
  stubs.scratch().write("short.mov.json", R"({"format":{"duration":"0.05"},"streams":[
      {"codec_type":"video","width":1,"height":480}]})");
  stubs.scratch().write("song.mp3.json", kSoundReport);
  // The names must match the JSON files above, since the ffprobe script looks a report up by base
  // name.
  const fs::path wide = dir.write("wide.mp4", kMediaBytes),
                 small = dir.write("small.mov", kMediaBytes),
                 short_clip = dir.write("short.mov", kMediaBytes),
                 song = dir.write("song.mp3", kMediaBytes);

  auto outcome = execute_tool({ToolRequest::Join{{wide, small, short_clip}}}, stubs.context());
  ASSERT_TRUE(outcome.has_value()) << error_text(outcome.error());
  EXPECT_EQ(outcome->outputs, std::vector<fs::path>{dir.path() / "wide joined.mp4"});
  // Each clip is shrunk or grown to fit the canvas with its shape kept, then centred with bars,
  // and brought to the same pixel shape, rate and format; concat needs its inputs alike.
  const std::string video =
      "scale=1918:1080:force_original_aspect_ratio=decrease,pad=1918:1080:(ow-iw)/2:(oh-ih)/"
      "2,setsar=1,fps=30,format=yuv420p";
  // Inputs 0 to 2 are the clips, 3 and 4 the silences in the order of the clips that lack sound.
  // So [3:a] feeds the second clip and [4:a] the third.
  EXPECT_EQ(stubs.ffmpeg_command(),
            testing::kInput + " " + wide.string() + " " + testing::kInput + " " + small.string() +
                " " + testing::kInput + " " + short_clip.string() +
                " -f lavfi -t 4.500 -i anullsrc=r=48000:cl=stereo -f lavfi -t 0.100 -i "
                "anullsrc=r=48000:cl=stereo -filter_complex [0:v:0]" +
                video + "[v0];[0:a:0]aresample=48000,aformat=channel_layouts=stereo[a0];[1:v:0]" +
                video + "[v1];[3:a]anull[a1];[2:v:0]" + video +
                "[v2];[4:a]anull[a2];[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[v][a] -map [v] "
                "-map [a] " +
                std::string(kMp4));

  // The first clip's width of 1 gives a canvas two pixels wide; a clip without video ends the
  // run and its output is gone.
  outcome = execute_tool({ToolRequest::Join{{short_clip, wide}}}, stubs.context());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_NE(stubs.ffmpeg_command().find("scale=2:480:"), std::string::npos);
  // The song comes second, so the join has already taken its output name when the probe finds no
  // video.
  outcome = execute_tool({ToolRequest::Join{{wide, song}}}, stubs.context());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(error_text(outcome.error()), "song.mp3 has no video.");
  // The first join's "wide joined.mp4" is still there, so this run's name was the numbered one,
  // and that is the file that must be gone.
  EXPECT_FALSE(fs::exists(dir.path() / "wide joined 2.mp4"));
}

// Covers the rate and quality arguments, the hidden folder that the stills are built in, the
// second run for a single still, and the clean-up after a failure.
TEST(MediaToolsTest, FramesArgumentsAndFolder) {
  // A step of 0 and a step of NaN both come out as 0.04. Only jpg gets a quality option, and webp
  // is written as png. Each tail ends in a space to match the one added to the joined arguments
  // below.
  struct {
    const char* name;
    double every;
    Format format;
    const char* tail;
  } cases[] = {
      {"jpeg every 2", 2, Format::jpg, "-vf fps=1/2 -q:v 2 "},
      {"png at the shortest step", 0, Format::png, "-vf fps=1/0.04 "},
      {"not a number", NAN, Format::webp, "-vf fps=1/0.04 "},
  };
  for (const auto& c : cases) {
    testing::ScratchFolder dir;
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", kMovieReport);
    // The stand-in writes a file named as the pattern, a still as far as the arm can tell.
    stubs.write_output();
    const fs::path input = dir.write("clip.mp4", kMediaBytes);
    auto outcome = execute_tool({ToolRequest::Frames{input, c.every, c.format}}, stubs.context());
    ASSERT_TRUE(outcome.has_value()) << c.name << ": " << error_text(outcome.error());
    const fs::path folder = dir.path() / "clip frames";
    EXPECT_EQ(outcome->outputs, std::vector<fs::path>{folder}) << c.name;
    const std::string still =
        std::string("Frame %04d.") + (c.format == Format::jpg ? "jpg" : "png");
    EXPECT_TRUE(fs::exists(folder / still)) << c.name;
    // Read after the run, so these are the arguments of the last ffmpeg started; with a still in
    // the folder there is no second run.
    std::vector<std::string> args = stubs.args("ffmpeg");
    ASSERT_FALSE(args.empty());
    // The stills go into a hidden folder beside the result, reached through this process's
    // descriptor of it, which appears whole once done.
    const fs::path pattern = args.back();
    // The pattern holds a process number and a temporary name that differ on each run, so it is
    // taken off and checked piece by piece, and the rest is compared whole.
    args.pop_back();
    EXPECT_EQ(pattern.filename(), still) << c.name;
    EXPECT_TRUE(pattern.native().starts_with("/proc/")) << c.name;
    EXPECT_TRUE(pattern.parent_path().filename().native().starts_with(".tovik-")) << c.name;
    EXPECT_EQ(testing::joined(args) + " ",
              "-hide_banner -nostdin -loglevel error -y -progress pipe:1 -nostats " +
                  testing::kInput + " " + input.string() + " " + c.tail)
        << c.name;
    // Only the finished folder and the source remain; the hidden one has taken its final name.
    EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"clip frames", "clip.mp4"}));
  }

  {
    // A rate that gives no still is followed by a run for the first picture alone; when that
    // writes nothing either, the folder goes.
    testing::ScratchFolder dir;
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", kMovieReport);
    // A "%" in the folder's name must reach ffmpeg as a literal "%".
    fs::create_directories(dir.path() / "100%");
    const fs::path input = dir.write("100%/clip.mp4", kMediaBytes);
    // A step of 100 seconds in a ten-second movie.
    auto outcome = execute_tool({ToolRequest::Frames{input, 100, Format::jpg}}, stubs.context());
    ASSERT_FALSE(outcome.has_value());
    // The stub keeps the latest run, which is the fallback: it has -frames:v 1 where the first run
    // had the rate filter.
    const std::string command = testing::joined(stubs.args("ffmpeg"));
    const std::string start =
        "-hide_banner -nostdin -loglevel error -y -progress pipe:1 -nostats " + testing::kInput +
        " " + input.string() + " -frames:v 1 -q:v 2 /proc/";
    EXPECT_TRUE(command.starts_with(start)) << command;
    EXPECT_TRUE(command.ends_with(".part/Frame %04d.jpg")) << command;
    EXPECT_EQ(entries_of(dir.path() / "100%"), std::vector<std::string>{"clip.mp4"});
  }

  // A failed run takes the folder away with whatever ffmpeg left in it.
  testing::ScratchFolder dir;
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", kMovieReport);
  // The failing exit code ends the tool at its first run, before the folder is looked at.
  stubs.set_exit("ffmpeg", 1);
  const fs::path input = dir.write("clip.mp4", kMediaBytes);
  auto outcome = execute_tool({ToolRequest::Frames{input, 1}}, stubs.context());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"clip.mp4"});
}

// Checks how cuts become spans, how the parts are named and numbered, and that a failing part
// takes the whole folder with it.
TEST(MediaToolsTest, SplitBoundsAndNames) {
  // Ten seconds in three give bounds at 3.333 and 6.667. In the second case NaN and 10 are dropped
  // and 6, 3 are sorted, which leaves three parts.
  struct {
    const char* name;
    ToolRequest::SplitVideo request;
    const char* file;
    std::vector<std::string> spans;  // "-ss .. -t .." of each part, in order
  } cases[] = {
      {"three parts",
       {{}, {}, 3},
       "clip.mp4",
       {"-ss 0.000 -t 3.333", "-ss 3.333 -t 3.333", "-ss 6.667 -t 3.333"}},
      {"unsorted cuts, parts in time order",
       {{}, {6, 3, NAN, 10}},
       "clip.mkv",
       {"-ss 0.000 -t 3.000", "-ss 3.000 -t 3.000", "-ss 6.000 -t 4.000"}},
      {"a format outside sound and movies gives mp4",
       {{}, {5}},
       "clip.gif",
       {"-ss 0.000 -t 5.000", "-ss 5.000 -t 5.000"}},
  };
  for (auto& c : cases) {
    testing::ScratchFolder dir;
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", kMovieReport);
    // Set here and not through aim_at, because the case holds a bare SplitVideo and not a
    // ToolRequest.
    c.request.file = dir.write(c.file, kMediaBytes);
    const std::string stem = "clip";
    // The mkv source keeps its container; the mp4 and the gif both give mp4.
    const std::string ext = std::string(c.file).ends_with("mkv") ? "mkv" : "mp4";
    // Each part's command is read right after it ran, through a progress report.
    auto seen = std::make_shared<std::vector<std::string>>();
    // A part may report more than once, so a command is stored only when it differs from the last
    // one. Two parts never share a command, as their starts differ.
    auto progress = std::make_shared<const ProgressFn>([&stubs, seen](double) {
      std::string command = stubs.ffmpeg_command();
      if (seen->empty() || seen->back() != command) seen->push_back(command);
    });
    auto outcome = execute_tool({c.request}, stubs.context({}, progress));
    ASSERT_TRUE(outcome.has_value()) << c.name << ": " << error_text(outcome.error());
    ASSERT_EQ(outcome->outputs.size(), c.spans.size()) << c.name;
    // As many commands as spans, so the lookup by index below stays within `seen`.
    ASSERT_EQ(seen->size(), c.spans.size()) << c.name;
    // The file names count from 1 while the spans count from 0, hence the i + 1.
    for (size_t i = 0; i < c.spans.size(); ++i) {
      EXPECT_EQ(outcome->outputs[i],
                dir.path() / (stem + " parts") / fmt::format("{} part {}.{}", stem, i + 1, ext));
      EXPECT_TRUE((*seen)[i].starts_with(c.spans[i])) << c.name << ": " << (*seen)[i];
    }
  }

  // Equal cuts: the empty part between them ends the run, and the folder, built out of sight,
  // goes with the part already made: no folder of some of the parts is left looking finished.
  testing::ScratchFolder dir;
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", kMovieReport);
  const fs::path input = dir.write("clip.mp4", kMediaBytes);
  // The bounds become 0, 3, 3, 10. The first part is made, and the second, from 3 to 3, has no
  // length and is refused.
  auto outcome = execute_tool({ToolRequest::SplitVideo{input, {3, 3}}}, stubs.context());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(error_text(outcome.error()), "The end must be after the start.");
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"clip.mp4"});
}

// A list of files is worked through in order, each with an equal share of the progress. The first
// failure ends it and keeps what is already done.
TEST(MediaToolsTest, SeveralFilesShareTheProgressAndStopAtTheFirstFailure) {
  testing::ScratchFolder dir;
  StubPrograms stubs;
  // The per-file script goes in first; the common answer set next covers a.mp3 and c.mp3, which
  // have no report of their own.
  answer_per_file(stubs);
  stubs.set_stdout("ffprobe", kSoundReport);
  // A report without sound for the middle file, so one file succeeds before the failure and one is
  // left after it.
  stubs.scratch().write("b.mp3.json", kSilentMovieReport);
  std::vector<fs::path> files = {dir.write("a.mp3", kMediaBytes), dir.write("b.mp3", kMediaBytes),
                                 dir.write("c.mp3", kMediaBytes)};
  auto reports = std::make_shared<std::vector<double>>();
  auto progress =
      std::make_shared<const ProgressFn>([reports](double f) { reports->push_back(f); });
  auto outcome = execute_tool({ToolRequest::Normalize{files}}, stubs.context({}, progress));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(error_text(outcome.error()), "b.mp3 has no audio.");
  // Unlike a split, the outputs stand on their own, so the first file's result stays although the
  // request fails.
  EXPECT_TRUE(fs::exists(dir.path() / "a normalised.mp3"));
  EXPECT_FALSE(fs::exists(dir.path() / "b normalised.mp3"));
  EXPECT_FALSE(fs::exists(dir.path() / "c normalised.mp3"));
  ASSERT_FALSE(reports->empty());
  // One of three files was finished, so the last report is a third; the failing file adds nothing.
  EXPECT_NEAR(reports->back(), 1.0 / 3, 1e-9) << "the first file's whole share";

  // Cleared so that the next list of reports holds the second request's alone.
  reports->clear();
  outcome =
      execute_tool({ToolRequest::Channels{{files[0], files[2]}}}, stubs.context({}, progress));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->outputs,
            (std::vector<fs::path>{dir.path() / "a channels.mp3", dir.path() / "c channels.mp3"}));
  // Two files, one report at the end of each share. 0.5 and 1 are exact in binary, so plain
  // equality will do.
  EXPECT_EQ(*reports, (std::vector<double>{0.5, 1}));

  // An empty list is no error here: there is nothing to do, and the outcome has no outputs.
  outcome = execute_tool({ToolRequest::Normalize{}}, stubs.context());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->outputs.empty());
}

// The source is flac, yet the result must be mp4, since the tool makes a picture out of sound and
// cannot keep the source's container.
TEST(MediaToolsTest, VisualiseAlwaysWritesAnMp4) {
  testing::ScratchFolder dir;
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", kSoundReport);
  const fs::path song = dir.write("song.flac", kMediaBytes);
  auto outcome = execute_tool(
      {ToolRequest::Visualize{song, VisualizeStyle::bars, "#ff8800", 640, 360}}, stubs.context());
  ASSERT_TRUE(outcome.has_value()) << error_text(outcome.error());
  EXPECT_EQ(outcome->outputs, std::vector<fs::path>{dir.path() / "song visualised.mp4"});
  // The colour arrives as "#ff8800" and must reach ffmpeg in its own notation, with 0x in front.
  EXPECT_NE(stubs.ffmpeg_command().find("0xff8800"), std::string::npos) << stubs.ffmpeg_command();
}

// A request asking for more than any hand-made one would (a cut every 50 microseconds, a still
// every frame of a long film, more clips, areas or ranges than anyone draws) is refused before
// ffmpeg runs, in a sentence that says how far it may go.
TEST(MediaToolsTest, RequestsPastTheirBoundsAreRefusedBeforeFfmpegRuns) {
  // Steps of 0.0001 seconds spread 100,000 cuts over the ten seconds of the movie, far beyond the
  // 249 that fit.
  std::vector<double> cuts;
  for (int i = 1; i <= 100'000; ++i)
    cuts.push_back(i * 0.0001);
  // One more than the limit of 100, so the case fails if the bound is moved or compared the wrong
  // way.
  const std::vector<Region> areas(101, Region{0, 0, 0.5, 0.5});
  const std::vector<TimeSpan> ranges(101, TimeSpan{1, 2});
  // 1000 seconds at a step of 0.04 ask for 25,000 stills; 1000 / 10,000 gives the 0.1 seconds in
  // the message.
  constexpr std::string_view kLongFilm =
      R"({"format":{"duration":"1000.0"},"streams":[
          {"codec_type":"video","codec_name":"h264","width":64,"height":48}]})";
  struct {
    const char* name;
    std::string_view report;
    ToolRequest request;
    size_t files;  // how many files the request names
    std::string message;
  } cases[] = {
      {"split at 100,000 cuts",
       kMovieReport,
       {ToolRequest::SplitVideo{{}, cuts}},
       1,
       "Pick at most 249 split points, so that each part can last at least 0.04 seconds."},
      {"frames of every frame of a long film",
       kLongFilm,
       {ToolRequest::Frames{{}, 0.04}},
       1,
       "Pick at least 0.1 seconds between stills, so that there are at most 10,000."},
      {"join of 51", kMovieReport, {ToolRequest::Join{}}, 51, "Choose at most 50 videos."},
      {"redaction of 101 areas",
       kMovieReport,
       {ToolRequest::RedactVideo{{}, areas}},
       1,
       "Draw at most 100 areas to hide."},
      {"bleep of 101 ranges",
       kSoundReport,
       {ToolRequest::Bleep{{}, ranges}},
       1,
       "Add at most 100 time ranges."},
  };
  for (auto& c : cases) {
    testing::ScratchFolder dir;
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", c.report);
    std::vector<fs::path> files;
    // Real files for each clip named, since the join of 51 needs that many sources; the other
    // cases use only the first.
    for (size_t i = 0; i < c.files; ++i)
      files.push_back(dir.write(fmt::format("clip {}.mp4", i), kMediaBytes));
    // Like aim_at, but a request with a list gets all the files and not a list of one.
    std::visit(
        [&](auto& v) {
          if constexpr (requires { v.file; }) v.file = files[0];
          if constexpr (requires { v.files; }) v.files = files;
        },
        c.request.value);
    auto outcome = execute_tool(std::move(c.request), stubs.context());
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(error_text(outcome.error()), c.message) << c.name;
    // Probing is allowed here, as a split and a set of stills need the length; only ffmpeg must
    // not have been started.
    EXPECT_EQ(stubs.ffmpeg_runs(), 0u) << c.name;
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), {})), c.files)
        << c.name << ": only the sources";
  }

  // At the bound, a split runs: a second of movie holds 25 parts.
  testing::ScratchFolder dir;
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", R"({"format":{"duration":"1.0"},"streams":[
      {"codec_type":"video","codec_name":"h264","width":64,"height":48}]})");
  stubs.write_output();
  std::vector<double> most;
  // Cuts from 0.04 to 0.96, which make 25 parts of 0.04 seconds each.
  for (int i = 1; i <= 24; ++i)
    most.push_back(i * 0.04);
  const fs::path clip = dir.write("clip.mp4", kMediaBytes);
  auto outcome = execute_tool({ToolRequest::SplitVideo{clip, most}}, stubs.context());
  ASSERT_TRUE(outcome.has_value()) << error_text(outcome.error());
  EXPECT_EQ(outcome->outputs.size(), 25u);
  // A 25th cut would make 26 parts where 1 / 0.04 allows 25. The limit is on the number of parts,
  // so where the cut lies inside the movie does not matter.
  most.push_back(0.99);
  outcome = execute_tool({ToolRequest::SplitVideo{clip, most}}, stubs.context());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(error_text(outcome.error()),
            "Pick at most 24 split points, so that each part can last at least 0.04 seconds.");
}

// A split of many parts stops at the part during which it was cancelled: none of the parts after
// it is started, and the folder goes.
TEST(MediaToolsTest, CancelStopsASplitBetweenItsParts) {
  testing::ScratchFolder dir;
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", kMovieReport);
  stubs.write_output();
  // 199 cuts, 0.05 seconds apart, make 200 parts. That is under the limit of 250, so the split is
  // accepted and only the cancelling can end it.
  std::vector<double> cuts;
  for (int i = 1; i < 200; ++i)
    cuts.push_back(i * 0.05);
  std::stop_source stop;
  // Cancelled as the third part ends, from inside the run, so that no clock decides what ran.
  auto progress = std::make_shared<const ProgressFn>([&](double fraction) {
    // The second part ends at 2/200 and the third at 3/200, so a threshold halfway between is
    // first passed in the third, with no exact comparison of fractions.
    if (fraction > 2.5 / 200) stop.request_stop();
  });
  const fs::path input = dir.write("clip.mp4", kMediaBytes);
  auto outcome = execute_tool({ToolRequest::SplitVideo{input, cuts}},
                              stubs.context(stop.get_token(), progress));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().is_cancelled()) << error_text(outcome.error());
  // The third part had run when the stop came, and the check before the fourth ended the loop.
  EXPECT_EQ(stubs.ffmpeg_runs(), 3u);
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"clip.mp4"});
}

// Cancelling must end a running ffmpeg, and the tool must also wait for it: a process killed but
// not waited for still has its number, so the kill with signal 0 further down would find it.
TEST(MediaToolsTest, CancelKillsFfmpegAndLeavesNothing) {
  testing::ScratchFolder dir;
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", kMovieReport);
  // The stand-in says its number once it runs, then sleeps past the test's time limit: the tool
  // can come back only if the stop kills it.
  const fs::path pid_file = stubs.scratch().path() / "ffmpeg.pid";
  // The script answers a question about encoders at once and writes no number for it, so the file
  // appears only for the real run. exec turns the shell into sleep under the same process number,
  // so the number written is that of the sleeper.
  stubs.scratch().write("ffmpeg",
                        "#!/bin/sh\n[ \"$2\" = -encoders ] && exit 0\necho $$ > '" +
                            pid_file.string() + "'\nexec sleep 900\n",
                        true);
  const fs::path input = dir.write("clip.mp4", kMediaBytes);
  std::stop_source stop;
  // Written by the canceller thread and read here only after the join, which is what orders the
  // two.
  pid_t ffmpeg = 0;
  std::jthread canceller([&] {
    // Stopped once ffmpeg runs, so that the kill, not the start, is what is tested. A generous
    // ceiling only, for a tool that never starts it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    // Until the script has written its number the read fails or finds nothing, and the value stays
    // at 0, so the loop tries again every 10 milliseconds.
    while (ffmpeg <= 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream(pid_file) >> ffmpeg;
    }
    // Reached after the ceiling too, so the tool is told to stop in any case and the test cannot
    // hang on it.
    stop.request_stop();
  });
  auto outcome = execute_tool({ToolRequest::RedactVideo{input, {{0, 0, 1, 1}}, RedactStyle::black}},
                              stubs.context(stop.get_token()));
  // Joined by hand, not left to the destructor, because `ffmpeg` is read on the next line.
  canceller.join();
  ASSERT_GT(ffmpeg, 0) << "ffmpeg was not started within 3 minutes";
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().is_cancelled());
  // Reaped by the tool, not merely left behind.
  EXPECT_NE(::kill(ffmpeg, 0), 0) << "ffmpeg " << ffmpeg << " is still there";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "only the source";
}

// Real ffmpeg on tiny clips: what the outputs hold, not how they were asked for.
class RealMediaTools : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test's body from running, so the helpers may count on finding
  // ffmpeg.
  void SetUp() override {
    if (!clips_.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  static TaskContext context() { return standalone_context({}); }
  // Takes the single output out of a result. An error is reported as a test failure; any number of
  // outputs but one gives an empty path, so that the test goes on to its own checks.
  fs::path only(const Result<ToolOutcome>& outcome) {
    EXPECT_TRUE(outcome.has_value()) << error_text(outcome.error());
    if (!outcome || outcome->outputs.size() != 1) return {};
    return outcome->outputs[0];
  }
  // The luma of the first frame of `file` at 160x120, one byte a pixel.
  std::string first_frame(const fs::path& file) {
    // Raw grey frames have no header and no padding, so pixel (x, y) is byte y * 160 + x, and a
    // frame is 19,200 bytes.
    std::vector<std::string> args = {"-v", "error",    "-i",       file.string(), "-frames:v", "1",
                                     "-f", "rawvideo", "-pix_fmt", "gray",        "-"};
    auto run = capture_program(*find_program("ffmpeg", std::nullopt), args, {});
    // A failed run gives an empty string, which the callers catch by comparing sizes before they
    // index.
    return run ? run->stdout_bytes : "";
  }
  // The first sound stream of `file` as ffmpeg decodes it, one channel of 16-bit samples.
  static std::vector<int16_t> samples_of(const fs::path& file) {
    // All channels are mixed into one, so an index into the result is a moment in time whatever
    // the source's layout.
    std::vector<std::string> args = {"-v",  "error", "-i", file.string(), "-map", "0:a:0",
                                     "-ac", "1",     "-f", "s16le",       "-"};
    auto run = capture_program(*find_program("ffmpeg", std::nullopt), args, {});
    std::vector<int16_t> out;
    if (!run) return out;
    // Two bytes a sample. The copy takes the bytes as they are, so it counts on a little-endian
    // machine, like the s16le asked for.
    out.resize(run->stdout_bytes.size() / 2);
    std::memcpy(out.data(), run->stdout_bytes.data(), out.size() * 2);
    return out;
  }
  // Makes the clips and probes them. Each test has a fixture object of its own, and so its own
  // clips.
  testing::RealClips clips_;
};

// A bleep turns exactly the samples of its range, both ends included, to silence or to the tone,
// and leaves every other sample as it was: bit for bit where the format is lossless, and within
// the codec's own error where it is not, away from the edges that a lossy codec's frames blur.
TEST_F(RealMediaTools, ABleepChangesExactlyItsRange) {
  // Four codecs, two that keep each sample and two that do not. Opus is made at 48000, the rate
  // its decoder gives back.
  const struct {
    const char* name;
    std::vector<std::string> codec;
    int rate;
    bool lossless;
  } sources[] = {
      {"tone.wav", {"-c:a", "pcm_s16le"}, 44100, true},
      {"tone.flac", {"-c:a", "flac", "-sample_fmt", "s16"}, 44100, true},
      {"tone.ogg", {"-c:a", "libvorbis"}, 44100, false},
      {"tone.opus", {"-c:a", "libopus"}, 48000, false},
  };
  // Both ends fall on whole samples: 13,230 and 22,050 at 44100, and 14,400 and 24,000 at 48000.
  constexpr double kStart = 0.3, kEnd = 0.5;
  // The tone's own samples, as the graph writes them: a quarter of full volume at 1 kHz.
  auto tone_at = [](size_t n, int rate) {
    // 32768 is full scale for 16 bits, so the tone peaks at 8192.
    return std::lrint(0.25 * std::sin(2 * M_PI * 1000 * static_cast<double>(n) / rate) * 32768);
  };
  for (const auto& source : sources) {
    std::vector<std::string> args = {
        "-f", "lavfi", "-i",
        fmt::format("sine=frequency=440:sample_rate={}:duration=1", source.rate)};
    args.insert(args.end(), source.codec.begin(), source.codec.end());
    const fs::path file = clips_.make(source.name, args);
    // Decoded from the encoded file and not taken from the generator, so the loss of the first
    // encoding is already in the baseline.
    const std::vector<int16_t> before = samples_of(file);
    for (bool tone : {false, true}) {
      const std::string what =
          fmt::format("{} {}", source.name, tone ? "with the tone" : "silenced");
      const fs::path out =
          only(execute_tool({ToolRequest::Bleep{file, {{kStart, kEnd}}, tone}}, context()));
      const std::vector<int16_t> after = samples_of(out);
      // The samples of the range's ends: both lie on a sample at these rates.
      const auto first = static_cast<size_t>(std::lround(kStart * source.rate));
      const auto last = static_cast<size_t>(std::lround(kEnd * source.rate));
      if (source.lossless) {
        ASSERT_EQ(after.size(), before.size()) << what;
        // Only the first offending sample of each kind is kept: one failure then names a position,
        // where a check for each sample could print thousands of lines.
        std::optional<size_t> changed_outside, wrong_inside;
        for (size_t n = 0; n < after.size(); ++n) {
          // Sample `last` belongs to the range, as ffmpeg's between() includes both of its ends.
          if (n < first || n > last) {
            if (after[n] != before[n] && !changed_outside) changed_outside = n;
          } else {
            const long expected = tone ? tone_at(n, source.rate) : 0;
            // The tone may be off by one for rounding; silence must be exactly zero.
            if (std::abs(after[n] - expected) > (tone ? 1 : 0) && !wrong_inside) wrong_inside = n;
          }
        }
        EXPECT_EQ(changed_outside, std::nullopt) << what;
        EXPECT_EQ(wrong_inside, std::nullopt) << what;
        continue;
      }
      // 10 milliseconds on either side of an edge are left out: 441 samples at 44100 and 480 at
      // 48000.
      const size_t edge = static_cast<size_t>(source.rate) / 100;
      const size_t length = std::min(before.size(), after.size());
      // Keeps the stretch after the range from being empty, and its unsigned subtraction from
      // wrapping round.
      ASSERT_GT(length, last + 2 * edge) << what;
      // The root mean square of samples `from` up to but not including `to`. The two must differ,
      // or it would divide by zero.
      auto rms = [](const std::vector<int16_t>& s, size_t from, size_t to) {
        double sum = 0;
        for (size_t n = from; n < to; ++n)
          sum += static_cast<double>(s[n]) * s[n];
        return std::sqrt(sum / static_cast<double>(to - from));
      };
      // Every window of 5 ms inside the range, its edges left aside, is silent or the tone.
      const size_t window = static_cast<size_t>(source.rate) / 200;
      // Many short windows and not one long one, so a brief gap or click inside the range cannot
      // be hidden by the average.
      for (size_t from = first + edge; from + window <= last - edge; from += window) {
        const double level = rms(after, from, from + window);
        if (tone) {
          // A sine's level is its peak over the square root of 2: 8192 gives about 5793. Five
          // milliseconds hold about five periods at 1 kHz, so the level hardly depends on where a
          // window starts.
          EXPECT_NEAR(level, 0.25 / std::sqrt(2.0) * 32768, 600) << what << " at " << from;
        } else {
          EXPECT_LT(level, 30) << what << " at " << from;
        }
      }
      // Outside it the sound is the source's.
      for (auto [from, to] :
           {std::pair{edge, first - edge}, std::pair{last + edge, length - edge}}) {
        // Levels and not samples are compared, as a second lossy encoding changes each sample a
        // little; a tenth of the source's level is allowed.
        EXPECT_NEAR(rms(after, from, to), rms(before, from, to), 0.1 * rms(before, from, to))
            << what << " from " << from;
      }
    }
  }
}

// Runs each movie tool on one two-second clip and measures lengths, sizes, names and the number of
// stills.
TEST_F(RealMediaTools, LengthsAndSizes) {
  const fs::path movie = clips_.movie("clip.mp4", 2);
  // From 0.5 to 1.5 is one second. The tolerance leaves room for whole frames and for the sound's
  // own frame size.
  const fs::path trimmed = only(execute_tool({ToolRequest::TrimVideo{movie, 0.5, 1.5}}, context()));
  EXPECT_NEAR(clips_.probe(trimmed).duration, 1, 0.15);

  const fs::path fast = only(execute_tool({ToolRequest::Speed{movie, 2}}, context()));
  EXPECT_EQ(fast.filename(), "clip 2×.mp4");
  // The encoder's sound priming adds a little to the container's length.
  EXPECT_NEAR(clips_.probe(fast).duration, 1, 0.25);
  EXPECT_TRUE(clips_.probe(fast).has_audio);

  // Half of each side of a 160×120 picture is 80×60, already even, so no rounding comes into it.
  const fs::path cropped =
      only(execute_tool({ToolRequest::CropVideo{movie, {0.25, 0.25, 0.5, 0.5}}}, context()));
  const MediaInfo crop = clips_.probe(cropped);
  EXPECT_EQ(crop.width, 80u);
  EXPECT_EQ(crop.height, 60u);

  // No cuts and a count of 2, so the single cut falls at one second and both parts last one
  // second.
  auto parts = execute_tool({ToolRequest::SplitVideo{movie, {}, 2}}, context());
  ASSERT_TRUE(parts.has_value()) << error_text(parts.error());
  ASSERT_EQ(parts->outputs.size(), 2u);
  EXPECT_EQ(parts->outputs[0].filename(), "clip part 1.mp4");
  EXPECT_EQ(parts->outputs[1].filename(), "clip part 2.mp4");
  for (const auto& part : parts->outputs)
    EXPECT_NEAR(clips_.probe(part).duration, 1, 0.15) << part;

  // Two seconds at a step of 0.5 give four stills.
  auto frames = execute_tool({ToolRequest::Frames{movie, 0.5, Format::jpg}}, context());
  ASSERT_TRUE(frames.has_value()) << error_text(frames.error());
  // A set, because the listing has no order and the names are looked up one by one.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(frames->outputs.at(0)))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names.size(), 4u);
  EXPECT_TRUE(names.contains("Frame 0001.jpg"));
  EXPECT_TRUE(names.contains("Frame 0004.jpg"));
}

// Compares the first frame before and after a redaction of the top left quarter, which is 80×60
// pixels, and expects a large change inside and a small one outside.
TEST_F(RealMediaTools, RedactionChangesOnlyTheArea) {
  const fs::path movie = clips_.movie("clip.mp4", 1);
  const std::string before = first_frame(movie);
  // Black and pixelate go through different graphs, a drawn box and an overlaid copy, so both are
  // run.
  for (RedactStyle style : {RedactStyle::black, RedactStyle::pixelate}) {
    const fs::path out =
        only(execute_tool({ToolRequest::RedactVideo{movie, {{0, 0, 0.5, 0.5}}, style}}, context()));
    const std::string after = first_frame(out);
    // Checked before the loops, which index 19,200 bytes in both strings without looking at their
    // lengths.
    ASSERT_EQ(after.size(), 160u * 120u);
    ASSERT_EQ(before.size(), after.size());
    double inside = 0, outside = 0;
    for (size_t y = 0; y < 120; ++y) {
      for (size_t x = 0; x < 160; ++x) {
        // Through uint8_t first, because a plain char may be signed and a brightness of 200 would
        // then read as -56.
        const double d = std::abs(static_cast<int>(static_cast<uint8_t>(before[y * 160 + x])) -
                                  static_cast<int>(static_cast<uint8_t>(after[y * 160 + x])));
        // Leave a margin around the area's edge, where the encoder blends.
        if (x < 76 && y < 56) inside += d / (76 * 56);
        // Each difference is divided by the number of pixels it is summed over, 76 × 56 inside and
        // 19,200 less 88 × 68 outside, so both sums end up as means. The margin is 4 pixels within
        // the edge and 8 beyond it.
        if (x >= 88 || y >= 68) outside += d / (160 * 120 - 88 * 68);
      }
    }
    // On a scale of 0 to 255: over 20 on average means the area was really changed, while under 6
    // is left to the loss of encoding again.
    EXPECT_GT(inside, 20) << static_cast<int>(style);
    EXPECT_LT(outside, 6) << static_cast<int>(style);
  }
}

// Measures the sound tools' results with ffmpeg itself: channel counts, loudness and volume inside
// and outside a bleep.
TEST_F(RealMediaTools, SoundTools) {
  // Two different notes, one to a side, joined into a true stereo file.
  const fs::path stereo =
      clips_.make("stereo.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-f",
                                 "lavfi", "-i", "sine=frequency=660:duration=3", "-filter_complex",
                                 "[0:a][1:a]join=inputs=2:channel_layout=stereo"});
  const fs::path mono =
      only(execute_tool({ToolRequest::Channels{{stereo}, ChannelsMode::mono}}, context()));
  EXPECT_EQ(clips_.stream_value(mono, "a", "channels"), "1");
  const fs::path swapped =
      only(execute_tool({ToolRequest::Channels{{stereo}, ChannelsMode::swap}}, context()));
  EXPECT_EQ(clips_.stream_value(swapped, "a", "channels"), "2");

  const fs::path normal = only(execute_tool({ToolRequest::Normalize{{stereo}, -20}}, context()));
  // The ebur128 filter only measures, and the null output throws the sound away; the figures come
  // on the error stream.
  std::vector<std::string> args = {
      "-hide_banner", "-nostdin", "-i", normal.string(), "-af", "ebur128", "-f", "null", "-"};
  auto run = capture_program(*find_program("ffmpeg", std::nullopt), args, {});
  ASSERT_TRUE(run.has_value());
  // The last "I:" is wanted, because the filter prints running values before its final summary.
  const auto summary = run->stderr_bytes.rfind("I:");
  ASSERT_NE(summary, std::string::npos);
  // stod skips the blanks after the label and stops at the unit. One unit either way is allowed,
  // as the tool normalises in a single pass.
  EXPECT_NEAR(std::stod(run->stderr_bytes.substr(summary + 2)), -20, 1);

  const fs::path tone = clips_.tone("tone.wav", 2);
  // Half a second of tone, from 0.5 to 1, in a clip of two seconds.
  const fs::path bleeped =
      only(execute_tool({ToolRequest::Bleep{tone, {{0.5, 1}}, true}}, context()));
  EXPECT_NEAR(clips_.probe(bleeped).duration, 2, 0.05);
  // The source's 440 Hz sine is at an eighth of full volume (RMS -21 dB); the tone peaks at a
  // quarter of full volume (RMS -15 dB), and the source is silent under it.
  EXPECT_NEAR(clips_.mean_volume(bleeped, 0.6, 0.3), -15, 1);
  // Measured from 1.2 to 1.7, well after the range, where the source's own level must be back.
  EXPECT_NEAR(clips_.mean_volume(bleeped, 1.2, 0.5), -21, 1.5);
  const fs::path silenced =
      only(execute_tool({ToolRequest::Bleep{tone, {{0.5, 1}}, false}}, context()));
  // An upper limit and not a value, since digital silence has no finite level in decibels.
  EXPECT_LT(clips_.mean_volume(silenced, 0.6, 0.3), -60);
}

}  // namespace
}  // namespace tovik
