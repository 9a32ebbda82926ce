/*
 * Checks caption reading and writing, first on strings and then on real files. The string tests
 * run tables of named cases through the time parser, the cue parser under both syntax rules, and
 * the two writers, and one sends SRT through WebVTT and back. The file tests share a fixture that
 * gives each test an emptied temporary folder, and they compare what a conversion leaves on disk.
 * They also pin the failures: a cancelled, refused or impossible conversion must report its error,
 * and an existing output must stay as it was.
 */
#include "core/media/captions.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/text/text_file.hpp"

namespace tovik {
namespace {

// A context for the tests in which cancelling plays no part.
TaskContext any_context() {
  return standalone_context({});
}

namespace fs = std::filesystem;

// Windows line ends both inside and between the blocks: the cues part only if "\r\n\r\n" is first
// turned into "\n\n". Used as the ordinary valid source by the file tests as well.
const std::string kTwoCuesCrlf =
    "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nWorld\r\n\r\n"
    "2\r\n00:00:03,000 --> 00:00:04,000\r\nBye\r\n";

// Covers both sides of the accepted form: two or three parts, white space only around the whole,
// and a comma or point in any part. "+1:.5" is 1 * 60 + 0.5 = 60.5 and "00:01e1" is 10, while "00:
// 01" fails because a part itself is not trimmed.
TEST(CaptionsTest, ParseTime) {
  // An empty optional, so that a row can state that the text must be refused.
  const std::optional<double> none;
  struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"00:00:01,000", 1.0}, {"01:02:03.500", 3723.5},
      {"02:03.5", 123.5},    {"  00:01,25 \t", 1.25},
      {"1:2:3", 3723.0},     {"100:00:00.000", 360000.0},
      {"00:-02", -2.0},      {"+1:.5", 60.5},
      {"00:01e1", 10.0},     {"5", none},
      {"1:2:3:4", none},     {"", none},
      {"00::01", none},      {"00:01:", none},
      {"00:01,000,5", none}, {"00: 01", none},
      {"aa:bb", none},       {"00:inf", none},
      {"00:nan", none},      {"0x1:00", none},
      {"00:1e999", none},
  };
  // Exact comparison works here because the expected values are whole numbers, halves or quarters,
  // which a double holds exactly.
  for (const auto& c : cases)
    EXPECT_EQ(parse_caption_time(c.text), c.seconds) << c.text;
}

// Runs with the default SRT rule, even for the texts with a WebVTT header. Header and note blocks
// hold no arrow and so give no cue, and the name line "intro" is passed over on the way to the
// timing line. A line of spaces is not empty, so in that case the second cue's number and timing
// line end up as text of the first.
TEST(CaptionsTest, Parse) {
  struct {
    const char* name;
    std::string text;
    std::vector<Cue> cues;
  } cases[] = {
      {"srt with windows line ends", kTwoCuesCrlf, {{"Hello\nWorld", 1, 2.5}, {"Bye", 3, 4}}},
      {"vtt header, cue name and settings",
       "WEBVTT - Film\nKind: captions\n\nNOTE a note\n\nintro\n00:01.000 --> 00:02.000 "
       "align:start line:0\n<i>Hi</i>\n",
       {{"<i>Hi</i>", 1, 2}}},
      {"start without a colon drops only that block",
       "1\n5 --> 00:00:06,000\nGone\n\n2\n00:00:07,000 --> 00:00:08,000\nKept\n",
       {{"Kept", 7, 8}}},
      {"end is the first word before a second arrow",
       "00:01.000 -->00:02.000-->00:09.000\nx",
       {{"x", 1, 2}}},
      {"end that is not a time", "00:01.000 --> soon\nx", {}},
      {"missing end", "00:01.000 -->\nx", {}},
      {"timing line without text", "1\n00:00:01,000 --> 00:00:02,000\n", {{"", 1, 2}}},
      {"line of spaces does not separate",
       "1\n00:00:01,000 --> 00:00:02,000\nA\n   \n2\n00:00:03,000 --> 00:00:04,000\nB\n",
       {{"A\n   \n2\n00:00:03,000 --> 00:00:04,000\nB", 1, 2}}},
      {"three line feeds",
       "00:01.000 --> 00:02.000\nA\n\n\n00:03.000 --> 00:04.000\nB",
       {{"A", 1, 2}, {"B", 3, 4}}},
      {"lone carriage returns end lines",
       "00:01.000 --> 00:02.000\rA\rB\r\r00:03.000 --> 00:04.000\rC",
       {{"A\nB", 1, 2}, {"C", 3, 4}}},
      {"text lines are not trimmed", "00:01.000 --> 00:02.000\n  A  \n\tB", {{"  A  \n\tB", 1, 2}}},
      {"times kept as read", "00:05.000 --> 00:01.000\nback", {{"back", 5, 1}}},
      {"no timing line", "1\nHello\n\n2\nWorld\n", {}},
      {"empty", "", {}},
  };
  // The case name is printed on a failure, since the texts themselves would be hard to tell apart.
  for (const auto& c : cases)
    EXPECT_EQ(parse_captions(c.text), c.cues) << c.name;
}

// Cues not parted by empty lines: WebVTT starts a cue at every line holding "-->", SRT keeps
// such a line as text until an empty line.
TEST(CaptionsTest, WebVttStartsACueAtEveryArrowLine) {
  struct {
    const char* name;
    std::string text;
    // Both readings of the same text stand side by side; they differ wherever an arrow line comes
    // before the next empty line, and agree in the last case.
    std::vector<Cue> srt, webvtt;
  } cases[] = {
      {"three cues in one block",
       "WEBVTT\n\n00:01.000 --> 00:02.000\nOne\n00:03.000 --> 00:04.000 align:start\nTwo\nlines\n"
       "00:05.000 --> 00:06.000\nThree\n",
       {{"One\n00:03.000 --> 00:04.000 align:start\nTwo\nlines\n00:05.000 --> 00:06.000\nThree", 1,
         2}},
       {{"One", 1, 2}, {"Two\nlines", 3, 4}, {"Three", 5, 6}}},
      {"a name line before the next timing line stays with the cue before",
       "00:01.000 --> 00:02.000\nOne\nsecond\n00:03.000 --> 00:04.000\nTwo",
       {{"One\nsecond\n00:03.000 --> 00:04.000\nTwo", 1, 2}},
       {{"One\nsecond", 1, 2}, {"Two", 3, 4}}},
      {"a timing line right after another gives an empty cue",
       "00:01.000 --> 00:02.000\n00:03.000 --> 00:04.000\nTwo",
       {{"00:03.000 --> 00:04.000\nTwo", 1, 2}},
       {{"", 1, 2}, {"Two", 3, 4}}},
      {"a line with an arrow and no times ends the cue and gives none",
       "00:01.000 --> 00:02.000\nOne\nso --> what\nlost\n\n00:03.000 --> 00:04.000\nTwo",
       {{"One\nso --> what\nlost", 1, 2}, {"Two", 3, 4}},
       {{"One", 1, 2}, {"Two", 3, 4}}},
      {"blocks parted by empty lines read alike",
       "WEBVTT\n\n1\n00:01.000 --> 00:02.000\nOne\n\n2\n00:03.000 --> 00:04.000\nTwo\n",
       {{"One", 1, 2}, {"Two", 3, 4}},
       {{"One", 1, 2}, {"Two", 3, 4}}},
  };
  for (const auto& c : cases) {
    // The syntax is passed explicitly in both calls, so this test does not depend on the default
    // argument.
    EXPECT_EQ(parse_captions(c.text, CaptionSyntax::srt), c.srt) << c.name;
    EXPECT_EQ(parse_captions(c.text, CaptionSyntax::webvtt), c.webvtt) << c.name;
  }
}

// The same cues go through both writers. The expected texts show the differences: SRT has numbers
// and a comma, WebVTT has a header, a point and escaped arrows. An empty list still gives the
// WebVTT header but an empty SRT text.
TEST(CaptionsTest, Write) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rounding case turns 0.0005 s into 0.5 ms and then 1 ms, and 59.9996 s into 60000 ms, which
  // carries into the minute. The huge time is held at 18446744073709551615 ms: divided by 3600000
  // that is 5124095576030 hours, with 25 minutes, 51 seconds and 615 ms left over.
  struct {
    const char* name;
    std::vector<Cue> cues;
    std::string srt, vtt;
  } cases[] = {
      {"no cues", {}, "", "WEBVTT\n\n"},
      {"two cues",
       {{"Hello\nWorld", 1, 2.5}, {"Bye", 3, 4}},
       "1\n00:00:01,000 --> 00:00:02,500\nHello\nWorld\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\nWorld\n\n00:00:03.000 --> "
       "00:00:04.000\nBye\n"},
      {"empty text keeps its line",
       {{"", 0, 1}},
       "1\n00:00:00,000 --> 00:00:01,000\n\n",
       "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n\n"},
      {"long, negative and NaN times",
       {{"x", 360000, -2}, {"y", nan, 3723.5}},
       "1\n100:00:00,000 --> 00:00:00,000\nx\n\n2\n00:00:00,000 --> 01:02:03,500\ny\n",
       "WEBVTT\n\n100:00:00.000 --> 00:00:00.000\nx\n\n00:00:00.000 --> 01:02:03.500\ny\n"},
      {"milliseconds round halves away from zero",
       {{"r", 0.0005, 59.9996}},
       "1\n00:00:00,001 --> 00:01:00,000\nr\n",
       "WEBVTT\n\n00:00:00.001 --> 00:01:00.000\nr\n"},
      {"arrows in text",
       {{"a --> b\n00:01.000 --> 00:02.000", 1, 2}},
       "1\n00:00:01,000 --> 00:00:02,000\na --> b\n00:01.000 --> 00:02.000\n",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\na --&gt; b\n00:01.000 --&gt; 00:02.000\n"},
      {"huge time is held, not undefined",
       {{"z", 1e300, 0}},
       "1\n5124095576030:25:51,615 --> 00:00:00,000\nz\n",
       "WEBVTT\n\n5124095576030:25:51.615 --> 00:00:00.000\nz\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_srt(c.cues), c.srt) << c.name;
    EXPECT_EQ(write_vtt(c.cues), c.vtt) << c.name;
  }
}

// The middle cue has no text, which makes three line feeds in a row after its timing line: one
// ends that line, one is the empty text line and one parts the cues. The third cue must still be
// found after them. The tag and the "&" must come back unchanged.
TEST(CaptionsTest, SrtThroughVttKeepsContent) {
  const std::string srt =
      "1\n00:00:01,000 --> 00:00:02,500\nHello\n<i>World</i>\n\n"
      "2\n00:00:03,000 --> 00:00:04,000\n\n\n"
      "3\n01:59:59,999 --> 02:00:00,000\nLast & least\n";
  // The WebVTT text is read with the default SRT rule; that works because the writer puts an empty
  // line between cues and these texts hold no arrow.
  std::string vtt = write_vtt(parse_captions(srt));
  EXPECT_EQ(write_srt(parse_captions(vtt)), srt);
}

// Gives each test an empty folder and removes it afterwards, so file names can be reused from one
// test to the next.
class CaptionFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Clearing it first removes what a stopped run with the same id may have left behind.
    dir_ = fs::temp_directory_path() / ("tovik-captions-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a
  // function that returns a path. Each name should be written once per test, since an existing
  // file is not replaced.
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    EXPECT_TRUE(write_text_file(path, bytes).has_value());
    return path;
  }

  fs::path dir_;
};

// One source goes to each of the three targets. SRT to SRT is not a plain copy: the Windows line
// ends come out as single line feeds.
TEST_F(CaptionFilesTest, Convert) {
  fs::path srt = write("film.srt", kTwoCuesCrlf);
  struct {
    Format target;
    std::string out;
  } cases[] = {
      {Format::vtt,
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\nWorld\n\n00:00:03.000 --> "
       "00:00:04.000\nBye\n"},
      {Format::txt, "Hello\nWorld\nBye\n"},
      {Format::srt,
       "1\n00:00:01,000 --> 00:00:02,500\nHello\nWorld\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n"},
  };
  for (const auto& c : cases) {
    // Named by extension, so each target has its own path and only the deliberate second run meets
    // an existing file.
    fs::path out = dir_ / ("out." + std::string(format_extension(c.target)));
    ASSERT_TRUE(convert_captions(srt, c.target, out, any_context()).has_value())
        << format_extension(c.target);
    EXPECT_EQ(*read_text_file(out), c.out) << format_extension(c.target);
    // A file that is there already is never replaced.
    auto again = convert_captions(srt, c.target, out, any_context());
    // The second run must fail with the system's own "file exists" code, and the content is read
    // again to show that the first result survived.
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().io_code(), std::errc::file_exists);
    EXPECT_EQ(*read_text_file(out), c.out) << format_extension(c.target);
  }
}

// A WebVTT file whose cues follow each other without empty lines, converted: no timing line
// reaches a cue's text. The same cues named .srt and without the WEBVTT line keep SRT's rule.
TEST_F(CaptionFilesTest, WebVttCuesWithoutEmptyLines) {
  // The second cue starts at the moment the first one ends, with no empty line between them, so
  // only the WebVTT rule can part them.
  const std::string lines =
      "WEBVTT\n\n00:05:01.000 --> 00:05:04.080\nFirst\n00:05:04.080 --> 00:05:06.500\nSecond\n";
  const fs::path vtt = write("talk.vtt", lines);
  // Skips the 8 characters of header and empty line, leaving the bare cues.
  const fs::path srt = write("talk.srt", lines.substr(std::string_view("WEBVTT\n\n").size()));
  // This source and the next each carry just one sign of WebVTT: here the header under an .srt
  // name, there the .vtt name without a header. Both must be read by the WebVTT rule.
  const fs::path signed_srt = write("signed.srt", lines);
  const fs::path unsigned_vtt =
      write("unsigned.vtt", lines.substr(std::string_view("WEBVTT\n\n").size()));
  struct {
    fs::path source;
    Format target;
    std::string out;
  } cases[] = {
      {vtt, Format::srt,
       "1\n00:05:01,000 --> 00:05:04,080\nFirst\n\n2\n00:05:04,080 --> 00:05:06,500\nSecond\n"},
      {vtt, Format::txt, "First\nSecond\n"},
      {vtt, Format::vtt,
       "WEBVTT\n\n00:05:01.000 --> 00:05:04.080\nFirst\n\n00:05:04.080 --> 00:05:06.500\nSecond\n"},
      {srt, Format::txt, "First\n00:05:04.080 --> 00:05:06.500\nSecond\n"},
      {signed_srt, Format::txt, "First\nSecond\n"},
      {unsigned_vtt, Format::txt, "First\nSecond\n"},
  };
  for (const auto& c : cases) {
    // The source's extension is part of the output name because talk.vtt and talk.srt share a stem
    // and are both converted to txt; with the stem alone the second would meet the first one's
    // file and fail. They become "talk vtt out.txt" and "talk srt out.txt".
    const fs::path out =
        dir_ / fmt::format("{} {} out.{}", c.source.stem().native(),
                           c.source.extension().native().substr(1), format_extension(c.target));
    ASSERT_TRUE(convert_captions(c.source, c.target, out, any_context()).has_value()) << out;
    EXPECT_EQ(*read_text_file(out), c.out) << out;
  }
}

// The stop is requested before the call, so the test made ahead of reading the file catches it.
// The source is valid, which leaves cancelling as the only reason to fail.
TEST_F(CaptionFilesTest, CancelledBeforeStartWritesNothing) {
  fs::path srt = write("film.srt", kTwoCuesCrlf);
  std::stop_source stop;
  stop.request_stop();
  auto result = convert_captions(srt, Format::vtt, dir_ / "film.vtt",
                                 TaskContext(nullptr, stop.get_token(), nullptr));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_FALSE(fs::exists(dir_ / "film.vtt"));
}

// A little-endian UTF-16 file with its byte order mark must be decoded before parsing; read as
// plain bytes, the zero bytes would break up the arrow.
TEST_F(CaptionFilesTest, ReadsUtf16) {
  std::string bytes = "\xFF\xFE";
  // Each ASCII character becomes its own byte followed by a zero high byte.
  for (char c : std::string("00:01.000 --> 00:02.000\n"))
    bytes += std::string{c, '\0'};
  // The length is given because the literal holds a zero byte, at which a plain C string would
  // end.
  bytes += std::string("\xE9\x00", 2);  // U+00E9
  fs::path source = write("film.vtt", bytes);
  fs::path out = dir_ / "film.txt";
  ASSERT_TRUE(convert_captions(source, Format::txt, out, any_context()).has_value());
  // The closing line feed comes from the text writer; the source ends right after the letter.
  EXPECT_EQ(*read_text_file(out), "\u00e9\n");
}

// Each row fails at a different step or for a different reason, and the exact message is part of
// what is promised. The third row has two faults, no cue and a wrong target, and shows which one
// is reported.
TEST_F(CaptionFilesTest, Failures) {
  fs::path empty = write("empty.srt", "1\nHello\n");
  fs::path good = write("good.srt", kTwoCuesCrlf);
  struct {
    const char* name;
    fs::path source;
    Format target;
    std::string message;
  } cases[] = {
      {"missing source", dir_ / "gone.srt", Format::vtt, "Couldn't read gone.srt."},
      {"no cue", empty, Format::vtt, "No subtitles were found in empty.srt."},
      {"no cue comes before the target check", empty, Format::mp4,
       "No subtitles were found in empty.srt."},
      {"unsupported target", good, Format::mp4, "Unsupported subtitle target."},
  };
  for (const auto& c : cases) {
    // All rows can share this path because none of them may leave a file there.
    fs::path out = dir_ / "never.out";
    auto result = convert_captions(c.source, c.target, out, any_context());
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), error_from_message(c.message)) << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  // The source and the target are fine, but the output's folder does not exist, so only the final
  // write can fail. Just the kind of error is checked here, not its wording.
  auto unwritable =
      convert_captions(good, Format::vtt, dir_ / "no-folder" / "x.vtt", any_context());
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_EQ(unwritable.error().kind(), CoreError::Kind::Io);
}

}  // namespace
}  // namespace tovik
