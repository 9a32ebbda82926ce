/*
 * Compares filter graph strings and encoder arguments, character for character, with what the
 * builders in tool_filters.hpp return for fixed inputs. No media is opened, so a passing test
 * proves the text and not that FFmpeg accepts it. A changed quote, pad label or rounding step
 * therefore fails here and the expected text must change with it. Several inputs lie outside the
 * useful range on purpose, to pin the value that takes their place.
 */
#include "core/media/tool_filters.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/media/encoder_args.hpp"

namespace tovik {
namespace {

// NaN fails every ordering test, so a plain std::clamp would let it through into the filter text;
// the cases below pin what replaces it.
const double kNan = std::nan("");

TEST(ToolFiltersTest, DrawnAreasAreHeldInsideThePicture) {
  // A region is left, top, width and height as fractions of the picture. The second case starts at
  // 0.5 and 0.75 with full size, so width is cut to 0.5 and height to 0.25. In the third, NaN
  // becomes 0, and max(2,...) still leaves a crop two pixels wide.
  const struct {
    Region region;
    const char* filter;
  } cases[] = {
      {{0.1, 0.2, 0.5, 0.25},
       "crop='min(iw,max(2,trunc(iw*0.5/2)*2))':'min(ih,max(2,trunc(ih*0.25/"
       "2)*2))':trunc(iw*0.1):trunc(ih*0.2)"},
      {{0.5, 0.75, 1, 1},
       "crop='min(iw,max(2,trunc(iw*0.5/2)*2))':'min(ih,max(2,trunc(ih*0.25/"
       "2)*2))':trunc(iw*0.5):trunc(ih*0.75)"},
      {{-1, kNan, kNan, 2},
       "crop='min(iw,max(2,trunc(iw*0/2)*2))':'min(ih,max(2,trunc(ih*1/"
       "2)*2))':trunc(iw*0):trunc(ih*0)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(crop_filter(c.region), c.filter);
}

TEST(ToolFiltersTest, RedactionGraphs) {
  const std::vector<Region> one = {{0.1, 0.2, 0.3, 0.4}};
  // Blurring needs the picture twice: b0 stays whole while s0 is cut out, blurred into p0 and laid
  // back at the same corner. A width of 0.3 on a 100 pixel picture would be 30, which max() raises
  // to 48.
  EXPECT_EQ(redaction_graph(one, RedactStyle::blur, TimeSpan{2, 5}, 10),
            "[0:v]split[b0][s0];[s0]crop='max(48,trunc(in_w*0.3))':'max(48,trunc(in_h*0.4))':'"
            "trunc(in_w*0.1)':'trunc(in_h*0.2)',boxblur=luma_radius='min(w,h)/5':luma_power=3:"
            "chroma_radius='min(cw,ch)/5':chroma_power=3[p0];[b0][p0]overlay=x='trunc(main_w*0.1)"
            "':y='trunc(main_h*0.2)':enable='between(t,2,5)'[r0];[r0]scale='max(2,trunc(iw/"
            "2)*2)':'max(2,trunc(ih/2)*2)',format=yuv420p[out]");
  // A window beyond the movie is held to it; none leaves the enable text out.
  EXPECT_EQ(redaction_graph(one, RedactStyle::black, TimeSpan{-1, 99}, 10),
            "[0:v]drawbox=x='trunc(iw*0.1)':y='trunc(ih*0.2)':w='max(2,trunc(iw*0.3))':h='max(2,"
            "trunc(ih*0.4))':color=black:t=fill:enable='between(t,0,10)'[r0];[r0]scale='max(2,"
            "trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)',format=yuv420p[out]");
  // The second box asks for full size from the middle and is cut to 0.5. Boxes are chained, r0
  // feeding the next, so both end up in r1.
  const std::vector<Region> two = {{0, 0, 1, 1}, {0.5, 0.5, 1, 1}};
  EXPECT_EQ(
      redaction_graph(two, RedactStyle::black, std::nullopt, 10),
      "[0:v]drawbox=x='trunc(iw*0)':y='trunc(ih*0)':w='max(2,trunc(iw*1))':h='max(2,trunc("
      "ih*1))':color=black:t=fill[r0];[r0]drawbox=x='trunc(iw*0.5)':y='trunc(ih*0.5)':w='"
      "max(2,trunc(iw*0.5))':h='max(2,trunc(ih*0.5))':color=black:t=fill[r1];[r1]scale='max(2,"
      "trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)',format=yuv420p[out]");
}

// The first clip sets the frame, its odd width of 1281 lowered to 1280. Clips take inputs 0 and 1,
// so the generated silence is input 2 and its arguments must follow those of the clips. Its length
// of 0.05 is raised to 0.100.
TEST(ToolFiltersTest, JoinGivesSilentClipsSilenceAfterTheClipsOwnInputs) {
  MediaInfo first;
  first.width = 1281;
  first.height = 720;
  first.has_video = first.has_audio = true;
  first.duration = 10;
  MediaInfo silent;
  silent.width = 640;
  silent.height = 480;
  silent.has_video = true;
  silent.duration = 0.05;
  const std::vector<MediaInfo> clips = {first, silent};
  const JoinGraph join = join_graph(clips);
  EXPECT_EQ(join.silent_inputs, (std::vector<std::string>{"-f", "lavfi", "-t", "0.100", "-i",
                                                          "anullsrc=r=48000:cl=stereo"}));
  EXPECT_EQ(join.graph,
            "[0:v:0]scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-"
            "ih)/2,setsar=1,fps=30,format=yuv420p[v0];[0:a:0]aresample=48000,aformat=channel_"
            "layouts=stereo[a0];[1:v:0]scale=1280:720:force_original_aspect_ratio=decrease,pad="
            "1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30,format=yuv420p[v1];[2:a]anull[a1];[v0]"
            "[a0][v1][a1]concat=n=2:v=1:a=1[v][a]");
}

TEST(ToolFiltersTest, SoundFilters) {
  // Targets are held between -40 and -5, and NaN falls back to -16.
  EXPECT_EQ(loudness_filter(-60), "loudnorm=I=-40:TP=-1.5:LRA=11");
  EXPECT_EQ(loudness_filter(-2), "loudnorm=I=-5:TP=-1.5:LRA=11");
  EXPECT_EQ(loudness_filter(kNan), "loudnorm=I=-16:TP=-1.5:LRA=11");
  EXPECT_EQ(speed_filter(0.5), "setpts=PTS/0.5");

  // The number is the source's channel count. With one channel there is no c1 to read, so c0
  // stands in; a count of 0 still reads c1.
  EXPECT_EQ(channels_filter(ChannelsMode::swap, 2), "pan=stereo|c0=c1|c1=c0");
  EXPECT_EQ(channels_filter(ChannelsMode::swap, 1), "pan=stereo|c0=c0|c1=c0");
  EXPECT_EQ(channels_filter(ChannelsMode::right, 1), "pan=mono|c0=c0");
  EXPECT_EQ(channels_filter(ChannelsMode::right, 0), "pan=mono|c0=c1");

  // Each between() is 1 inside its span, so the sum is nonzero within either one: at t=2 it is 1+0
  // and the sample becomes 0.
  const std::vector<TimeSpan> ranges = {{1, 2.5}, {10, 11}};
  EXPECT_EQ(bleep_graph(ranges, false, 30, Format::m4a),
            "[0:a:0]aeval=exprs='if(between(t,1,2.5)+between(t,10,11),0,val(ch))':c=same,"
            "aresample[a]");
  // Times past the end are held to the length.
  EXPECT_EQ(bleep_graph(ranges, false, 10.5, Format::m4a),
            "[0:a:0]aeval=exprs='if(between(t,1,2.5)+between(t,10,10.5),0,val(ch))':c=same,"
            "aresample[a]");
}

TEST(ToolFiltersTest, SoundBesideACopiedPictureNamesNoVideoEncoder) {
  EXPECT_EQ(sound_args_beside_copied_video(Format::wmv),
            (std::vector<std::string>{"-c:a", "wmav2", "-b:a", "192k"}));
  // Beside a copied picture, -vn would drop it and -c:v or -q:v would address an encoder that
  // isn't used, so no movie format may give them.
  for (Format target : all_formats()) {
    if (format_family(target) != Family::movie) continue;
    for (const std::string& item : sound_args_beside_copied_video(target)) {
      EXPECT_NE(item, "-vn") << format_extension(target);
      EXPECT_NE(item, "-c:v") << format_extension(target);
      EXPECT_NE(item, "-q:v") << format_extension(target);
    }
  }
}

}  // namespace
}  // namespace tovik
