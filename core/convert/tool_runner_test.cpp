/*
 * Runs tool requests through execute_tool on small files made in a scratch folder, then checks the
 * returned outcome or error text and the names left on disk. write_png supplies pictures, and
 * Recorded supplies a context whose progress reports can be read back and whose stop can be
 * requested. Other tests call the helpers behind the runner directly: output format choice, media
 * extensions, ffmpeg arguments and the blocking pool. Within a test the order of runs matters,
 * because outputs stay in the folder and a later run that wants a taken name gets a numbered one.
 */
#include "core/convert/tool_runner.hpp"

#include <atomic>
#include <cmath>
#include <iterator>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base/blocking_pool.hpp"
#include "core/base/output_settings.hpp"
#include "core/convert/internal/metadata_tool.hpp"
#include "core/convert/internal/picture_tools.hpp"
#include "core/convert/internal/tool_steps.hpp"
#include "core/media/testing/real_clips.hpp"
#include "core/picture/imaging_platform.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;
using testing::names_in;

std::string message_of(const CoreError& error) {
  return error_text(error);
}

// A context whose progress reports are kept, in order.
struct Recorded {
  // Shared with the callback that context() makes, so the reports stay valid for as long as either
  // side still holds them.
  std::shared_ptr<std::vector<double>> reports = std::make_shared<std::vector<double>>();
  // Each context made from this object carries this source's token, so a stop requested here
  // reaches the run whether it comes before or after context() is called.
  std::stop_source stop;
  TaskContext context(OutputSettings settings = {}) const {
    auto seen = reports;
    return TaskContext(
        std::make_shared<const OutputSettings>(std::move(settings)), stop.get_token(),
        std::make_shared<const ProgressFn>([seen](double f) { seen->push_back(f); }));
  }
};

// Every byte is set to 200, the alpha bytes too, so the picture is partly transparent and tools
// that treat alpha specially meet it here. The path is returned even when saving fails; the failed
// expectation is then what marks the test.
fs::path write_png(const testing::ScratchFolder& dir, const std::string& name, uint32_t w = 4,
                   uint32_t h = 3) {
  auto picture = Picture::blank(w, h, PixelLayout::rgba8);
  for (uint8_t& byte : picture->pixels())
    byte = 200;
  const fs::path path = dir / name;
  EXPECT_TRUE(save_picture(*picture, path, Format::png, {}));
  return path;
}

// Some rows pin the order of checks as well as the wording. A text file with no areas gets the
// message about areas, so that check comes before the one on the file's kind; a collage of one
// text file gets the message about its kind, so that check comes before the count. The files
// c.xyz, x.bin and a.pdf are never created, so their messages show that the answer comes from the
// name or the count and not from reading the file.
TEST(ToolRunnerTest, RequestChecksFailBeforeAnythingIsWritten) {
  testing::ScratchFolder dir;
  const fs::path png = write_png(dir, "a.png");
  const fs::path txt = dir.write("b.txt", "text");
  const fs::path docx = dir.write("report.docx", "x");
  struct Case {
    const char* name;
    ToolRequest request;
    const char* message;
  } cases[] = {
      {"compress, no file", {ToolRequest::Compress{}}, "Add files to compress."},
      {"zip, no file", {ToolRequest::Zip{}}, "Add files to zip."},
      {"tune, no file", {ToolRequest::Tune{}}, "Add a picture first."},
      {"tune, a text among pictures", {ToolRequest::Tune{{png, txt}}}, "b.txt isn't a picture."},
      {"resize, unknown format", {ToolRequest::Resize{{dir / "c.xyz"}}}, "c.xyz isn't a picture."},
      {"backdrop, a folder name", {ToolRequest::Backdrop{{dir.path()}}}, ""},
      {"crop, a document", {ToolRequest::CropPicture{docx}}, "report.docx isn't a picture."},
      {"redact without areas comes first",
       {ToolRequest::RedactPicture{txt, {}}},
       "Draw at least one area to hide."},
      {"redact, a text", {ToolRequest::RedactPicture{txt, {{}}}}, "b.txt isn't a picture."},
      {"rotate, no file", {ToolRequest::Rotate{}}, "Add a picture first."},
      {"pictures to pdf, a text", {ToolRequest::ImagesToPdf{{txt}}}, "b.txt isn't a picture."},
      {"collage, family first", {ToolRequest::Collage{{txt}}}, "b.txt isn't a picture."},
      {"collage, one picture", {ToolRequest::Collage{{png}}}, "Choose at least two pictures."},
      {"markup, a Word file", {ToolRequest::MarkupPdf{docx}}, "report.docx isn't a PDF."},
      {"markup, unknown", {ToolRequest::MarkupPdf{dir / "x.bin"}}, "x.bin isn't a PDF."},
      {"merge, one PDF", {ToolRequest::MergePdf{{dir / "a.pdf"}}}, "Choose at least two PDFs."},
      {"arrange, no file", {ToolRequest::PagesPdf{}}, "Add a PDF first."},
  };
  // Taken after the three input files exist, so any extra name found later must come from a run.
  const std::set<std::string> before = names_in(dir.path());
  for (Case& c : cases) {
    auto run = execute_tool(c.request, standalone_context({}));
    ASSERT_FALSE(run) << c.name;
    // An empty message in the table means that the request must fail but its wording is not
    // pinned, as for the folder passed as a picture.
    if (*c.message) {
      EXPECT_EQ(message_of(run.error()), c.message) << c.name;
    }
    // Compared after each case and not once at the end, so a stray output is blamed on the request
    // that left it.
    EXPECT_EQ(names_in(dir.path()), before) << c.name;
  }
}

// An empty list is an error for tools such as Compress and Zip, but for these three it is a run
// with nothing to do.
TEST(ToolRunnerTest, EmptyListsThatSucceed) {
  const ToolRequest requests[] = {{ToolRequest::Metadata{}}, {ToolRequest::Duplicate{}}};
  for (const ToolRequest& request : requests) {
    auto run = execute_tool(request, standalone_context({}));
    ASSERT_TRUE(run);
    EXPECT_EQ(*run, ToolOutcome{});
  }
  auto sums = execute_tool({ToolRequest::Checksum{}}, standalone_context({}));
  ASSERT_TRUE(sums);
  // The text is present but empty, which is not equal to a default ToolOutcome, whose text is
  // absent. The checksum tool gives a text even when it had no file to sum.
  EXPECT_EQ(*sums, (ToolOutcome{{}, std::string()}));
}

// The second column is the format expected when transparency need not survive, the third when it
// must. JPEG and BMP give way to PNG only in the third; ICO, SVG, PDF and an unknown input become
// PNG in both.
TEST(ToolRunnerTest, EditOutputFormat) {
  // Whether HEIC can be written depends on the machine, so the expected row is worked out from the
  // same question: without an encoder, both columns become PNG.
  const bool heic = heif_encoder_available();
  struct Case {
    std::optional<Format> input;
    Format plain;
    Format keep_alpha;
  } cases[] = {
      {Format::jpg, Format::jpg, Format::png},
      {Format::png, Format::png, Format::png},
      {Format::heic, heic ? Format::heic : Format::png, heic ? Format::heic : Format::png},
      {Format::webp, Format::webp, Format::webp},
      {Format::avif, Format::avif, Format::avif},
      {Format::tiff, Format::tiff, Format::tiff},
      {Format::bmp, Format::bmp, Format::png},
      {Format::gif, Format::gif, Format::gif},
      {Format::ico, Format::png, Format::png},
      {Format::svg, Format::png, Format::png},
      {Format::pdf, Format::png, Format::png},
      {std::nullopt, Format::png, Format::png},
  };
  for (const Case& c : cases) {
    const std::string name = c.input ? std::string(format_extension(*c.input)) : "unknown";
    EXPECT_EQ(edit_output_format(c.input, false), c.plain) << name;
    EXPECT_EQ(edit_output_format(c.input, true), c.keep_alpha) << name;
  }
}

// Alpha is kept when the corners are rounded or the colour is the word transparent in any mix of
// cases. A radius of 0 does not count as rounded, nor does NaN, which is not greater than zero.
TEST(ToolRunnerTest, BackdropKeepsAlpha) {
  struct Case {
    float radius;
    const char* color;
    bool keep;
  } cases[] = {{0.05f, "#ffffff", true},
               {0, "#ffffff", false},
               {0, "TRANSPARENT", true},
               {-1, "Transparent", true},
               {std::nanf(""), "#000000", false}};
  for (const Case& c : cases) {
    Backdrop b;
    b.radius = c.radius;
    b.color = c.color;
    EXPECT_EQ(backdrop_keeps_alpha(b), c.keep) << c.radius << " " << c.color;
  }
}

// The middle file has a picture's name but not its content, so it passes the checks on names and
// fails only when it is read, after the first file is done.
TEST(ToolRunnerTest, EditWritesOnePictureAFileAndStopsAtTheFirstFailure) {
  testing::ScratchFolder dir;
  const fs::path a = write_png(dir, "a.png", 8, 6);
  const fs::path b = dir.write("b.png", "not a picture");
  const fs::path c = write_png(dir, "c.png");
  Recorded recorded;
  auto run = execute_tool({ToolRequest::Resize{{a, b, c}, {.width = 4}}}, recorded.context());
  ASSERT_FALSE(run);
  // rfind with position 0 asks whether the text starts with the prefix; what follows it is left
  // open.
  EXPECT_EQ(message_of(run.error()).rfind("Couldn't read b.png", 0), 0u) << message_of(run.error());
  // The output of the first file stays, the failed second file leaves none, and the third is never
  // begun.
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"a.png", "a resized.png", "b.png", "c.png"}));
  // One file of three was finished, so there is one report of 1/3 and none for the file that
  // failed.
  EXPECT_EQ(*recorded.reports, std::vector<double>{1.0 / 3});
  auto resized = open_picture(dir / "a resized.png");
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->width(), 4u);
}

TEST(ToolRunnerTest, EditNamesAndCropsTheOutput) {
  testing::ScratchFolder dir;
  const fs::path photo = write_png(dir, "photo.png", 10, 4);
  // The crop is given in shares of the picture and not in pixels: on a picture 10 wide and 4 high,
  // a height of 1 means all 4 rows. Starting at 1, the right edge, leaves no width at all, yet the
  // result is still one pixel wide.
  auto run = execute_tool({ToolRequest::CropPicture{photo, {1, 0, 1, 1}}}, standalone_context({}));
  ASSERT_TRUE(run) << message_of(run.error());
  ASSERT_EQ(run->outputs, Paths{dir / "photo cropped.png"});
  auto cropped = open_picture(run->outputs[0]);
  ASSERT_TRUE(cropped);
  EXPECT_EQ(cropped->width(), 1u);
  EXPECT_EQ(cropped->height(), 4u);
  auto again = execute_tool({ToolRequest::Rotate{{photo}}}, standalone_context({}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outputs, Paths{dir / "photo rotated.png"});
}

// The stop is requested before the run starts, so the error must be the cancelled kind, and no
// reserved output may remain beside the input.
TEST(ToolRunnerTest, CancelledBeforeAFileEndsTheRunThere) {
  testing::ScratchFolder dir;
  const fs::path a = write_png(dir, "a.png");
  Recorded recorded;
  recorded.stop.request_stop();
  auto run = execute_tool({ToolRequest::Tune{{a}}}, recorded.context());
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().is_cancelled());
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.png"});
}

TEST(ToolRunnerTest, TwoRunsAtOnceGetDifferentNames) {
  testing::ScratchFolder dir;
  const fs::path a = write_png(dir, "a.png");
  // Sized before the threads start, so each one writes its own element and nothing is moved in
  // memory; the joins below make the results readable here.
  std::vector<fs::path> outputs(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      auto run = execute_tool({ToolRequest::Tune{{a}}}, standalone_context({}));
      if (run) outputs[i] = run->outputs.at(0);
    });
  }
  for (auto& t : threads)
    t.join();
  // Compared as a set because either thread may get the unnumbered name. A failed run would leave
  // an empty path in its place and break the match.
  EXPECT_EQ((std::set<fs::path>(outputs.begin(), outputs.end())),
            (std::set<fs::path>{dir / "a adjusted.png", dir / "a adjusted 2.png"}));
}

TEST(ToolRunnerTest, PicturesToPdfAndCollageNames) {
  testing::ScratchFolder dir;
  const fs::path a = write_png(dir, "a.png");
  const fs::path b = write_png(dir, "b.png");
  const fs::path c = write_png(dir, "c.png");
  const fs::path d = write_png(dir, "d.png");
  // One picture gives the PDF its own name, while several give the first picture's name followed
  // by "and more".
  auto one = execute_tool({ToolRequest::ImagesToPdf{{a}}}, standalone_context({}));
  ASSERT_TRUE(one) << message_of(one.error());
  EXPECT_EQ(one->outputs, Paths{dir / "a.pdf"});
  auto three = execute_tool({ToolRequest::ImagesToPdf{{a, b, c}}}, standalone_context({}));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->outputs, Paths{dir / "a and more.pdf"});

  Recorded recorded;
  ToolRequest::Collage collage{{a, b, c, d}};
  collage.settings.cell = 32;
  // A collage asked for as HEIC comes out as PNG, whereas WebP is honoured further down.
  collage.format = Format::heic;
  auto made = execute_tool({collage}, recorded.context());
  ASSERT_TRUE(made) << message_of(made.error());
  EXPECT_EQ(made->outputs, Paths{dir / "a collage.png"});
  // Four pictures bring the progress to 0.8 in equal steps. The comparison is exact:
  // 0.6000000000000001 is what multiplying 3 by 0.2 gives in doubles, while dividing 3 by 5 gives
  // 0.6, so a change in how the share is calculated fails here even when the result looks the
  // same.
  EXPECT_EQ(*recorded.reports, (std::vector<double>{0.2, 0.4, 0.6000000000000001, 0.8}));
  collage.format = Format::webp;
  auto webp = execute_tool({collage}, standalone_context({}));
  ASSERT_TRUE(webp);
  // No number is added although "a collage.png" already exists, because a name is taken only
  // together with its extension.
  EXPECT_EQ(webp->outputs, Paths{dir / "a collage.webp"});
}

TEST(ToolRunnerTest, FailedOnceStepDeletesItsOutput) {
  testing::ScratchFolder dir;
  const fs::path a = write_png(dir, "a.png");
  const fs::path broken = dir.write("b.png", "broken");
  auto run = execute_tool({ToolRequest::Collage{{a, broken}}}, standalone_context({}));
  ASSERT_FALSE(run);
  // The first PDF does not exist and the second input is a picture, so the merge cannot succeed.
  auto merged = execute_tool({ToolRequest::MergePdf{{dir / "x.pdf", a}}}, standalone_context({}));
  ASSERT_FALSE(merged);
  // Looked at once after both runs, so it covers the collage and the merge alike.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.png", "b.png"}));
}

// An exception must not escape the pool: run_blocking turns it into an error for the caller. A
// standard exception adds its message in quotes, while a thrown value of another type, such as the
// 7 below, has no message and the text ends at "panicked". The task's number varies, so only the
// text around it is compared.
TEST(ToolRunnerTest, BlockingStepThatThrowsBecomesWorkerStopped) {
  auto run = run_blocking([]() -> Result<int> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(run);
  const std::string text = message_of(run.error());
  EXPECT_EQ(text.rfind("Worker stopped: task ", 0), 0u) << text;
  EXPECT_NE(text.find(" panicked with message \"boom\""), std::string::npos) << text;
  auto bare = run_blocking([]() -> Result<int> { throw 7; });
  ASSERT_FALSE(bare);
  EXPECT_TRUE(message_of(bare.error()).ends_with(" panicked")) << message_of(bare.error());
  // Quotes and line feeds inside the message are escaped, so the report stays on one line and its
  // closing quote is unambiguous.
  EXPECT_EQ(panic_report(3, "a \"b\"\n"), "task 3 panicked with message \"a \\\"b\\\"\\n\"");
  auto fine = run_blocking([]() -> Result<int> { return 5; });
  EXPECT_EQ(fine, Result<int>(5));
}

TEST(ToolRunnerTest, BlockingPoolRunsStepsSideBySide) {
  std::atomic<int> inside = 0;
  std::atomic<bool> both = false;
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    // run_blocking holds its caller until the step is done, so it takes two calling threads to put
    // two steps into the pool together.
    callers.emplace_back([&] {
      (void)run_blocking([&]() -> Result<void> {
        ++inside;
        // Each step waits for the other to be inside too, which only a pool running both at
        // once lets happen; the ceiling is for a pool that runs them one after the other.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (inside < 2 && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (inside == 2) both = true;
        return {};
      });
    });
  }
  for (auto& t : callers)
    t.join();
  EXPECT_TRUE(both);
}

// The extension is put in lower case, "oga" is written as "ogg", and a name without an extension
// falls back to "mp4".
TEST(ToolRunnerTest, MediaExtension) {
  EXPECT_EQ(media_extension("clip.MOV"), "mov");
  EXPECT_EQ(media_extension("song.oga"), "ogg");
  EXPECT_EQ(media_extension("thing"), "mp4");
}

TEST(ToolRunnerTest, MetadataArguments) {
  // Without stripping, the source's metadata is carried over with "-map_metadata 0". All streams
  // are mapped first and the data streams are then taken out by the negative map, so the order of
  // the arguments matters.
  EXPECT_EQ(metadata_ffmpeg_args({"-i", "/s.mkv"}, Format::mkv, {}, false),
            (std::vector<std::string>{"-i", "/s.mkv", "-map", "0", "-map", "-0:d", "-c", "copy",
                                      "-map_metadata", "0"}));
  // With stripping, "-map_metadata -1" drops the old tags and the given ones are written
  // afterwards. They come out sorted by key, not in the order given. An empty value is still
  // passed on as "empty=", which ffmpeg takes as a request to remove that tag. For MP3, subtitle
  // and attachment streams are taken out as well.
  EXPECT_EQ(
      metadata_ffmpeg_args({"-i", "/s.mp3"}, Format::mp3,
                           {{"title", "T"}, {"artist", "A"}, {"empty", ""}}, true),
      (std::vector<std::string>{"-i",       "/s.mp3",    "-map",          "0",         "-map",
                                "-0:s",     "-map",      "-0:d",          "-map",      "-0:t",
                                "-c",       "copy",      "-map_metadata", "-1",        "-metadata",
                                "artist=A", "-metadata", "empty=",        "-metadata", "title=T"}));
}

// ffmpeg would wait for good on a named pipe's writer: the metadata tool never hands it one.
TEST(ToolRunnerTest, MetadataOfANamedPipeIsRefused) {
  testing::ScratchFolder dir;
  ASSERT_EQ(::mkfifo((dir / "song.mp3").c_str(), 0600), 0);
  auto run = execute_tool({ToolRequest::Metadata{{dir / "song.mp3"}}}, standalone_context({}));
  ASSERT_FALSE(run);
  EXPECT_EQ(message_of(run.error()).rfind("Couldn't read song.mp3: ", 0), 0u)
      << message_of(run.error());
  // The pipe itself is the one entry, so the refused run left no output beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A known format without removable metadata and an unknown format get different messages. The file
// notes.xyz is never created, so the format is judged by name before anything is read.
TEST(ToolRunnerTest, MetadataRefusals) {
  testing::ScratchFolder dir;
  const fs::path notes = dir.write("notes.txt", "hello");
  auto run = execute_tool({ToolRequest::Metadata{{notes}}}, standalone_context({}));
  ASSERT_FALSE(run);
  EXPECT_EQ(message_of(run.error()), "Text files carry no metadata Tovik can remove.");
  auto unknown = execute_tool({ToolRequest::Metadata{{dir / "notes.xyz"}}}, standalone_context({}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(message_of(unknown.error()), "notes.xyz isn't a format Tovik knows.");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"notes.txt"});
}

// The custom folder applies to the archives but not to the copies: a duplicate lands beside its
// source in the scratch folder even under the same settings.
TEST(ToolRunnerTest, FileTools) {
  testing::ScratchFolder dir;
  const fs::path out = dir.make_folder("out");
  const fs::path report = dir.write("report.pdf", "%PDF-1.7 not really");
  const fs::path notes = dir.write("notes.txt", "hello");
  OutputSettings custom;
  custom.output_spot = OutputSpot::custom;
  custom.custom_folder = out;
  const TaskContext into_out = standalone_context(custom);

  auto zipped = execute_tool({ToolRequest::Zip{{report}}}, into_out);
  ASSERT_TRUE(zipped) << message_of(zipped.error());
  EXPECT_EQ(zipped->outputs, Paths{out / "report.zip"});
  // The same request again does not replace the first archive; it takes the next free name.
  auto again = execute_tool({ToolRequest::Zip{{report}}}, into_out);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outputs, Paths{out / "report 2.zip"});
  // A single file lends its name to the archive, while several files share the fixed name
  // "Archive".
  auto several = execute_tool({ToolRequest::Zip{{report, notes}}}, into_out);
  ASSERT_TRUE(several);
  EXPECT_EQ(several->outputs, Paths{out / "Archive.zip"});
  auto missing = execute_tool({ToolRequest::Zip{{dir / "gone.txt"}}}, into_out);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(fs::exists(out / "gone.zip"));

  auto copies = execute_tool({ToolRequest::Duplicate{{notes, report}}}, into_out);
  ASSERT_TRUE(copies) << message_of(copies.error());
  EXPECT_EQ(copies->outputs, (Paths{dir / "notes copy.txt", dir / "report copy.pdf"}));

  auto sums = execute_tool({ToolRequest::Checksum{{notes}}}, into_out);
  ASSERT_TRUE(sums);
  EXPECT_TRUE(sums->outputs.empty());
  // The line is the digest in hex, two spaces and the file's name without its folder, with no line
  // feed at the end.
  EXPECT_EQ(sums->text,
            "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824  notes.txt");
}

// Each of the three files owns a third of the range: its own progress from 0 to 1 is mapped into
// its third, so the whole never goes backwards and ends at 1.
TEST(ToolRunnerTest, CompressGivesEachFileItsShareOfProgress) {
  testing::ScratchFolder dir;
  const Paths files = {dir.write("a.txt", "aaaa"), dir.write("b.txt", "bbbb"),
                       dir.write("c.txt", "cccc")};
  Recorded recorded;
  auto run = execute_tool({ToolRequest::Compress{files}}, recorded.context());
  ASSERT_TRUE(run) << message_of(run.error());
  EXPECT_EQ(run->outputs,
            (Paths{dir / "a compressed.zip", dir / "b compressed.zip", dir / "c compressed.zip"}));
  ASSERT_FALSE(recorded.reports->empty());
  double last = 0;
  bool second_seen = false;
  for (double f : *recorded.reports) {
    EXPECT_GE(f, last);
    last = f;
    // Exactly 1/3 still belongs to the end of the first file, so only a value above it, up to and
    // including 2/3, counts as the second file's share.
    if (f > 1.0 / 3 && f <= 2.0 / 3) second_seen = true;
  }
  EXPECT_TRUE(second_seen);
  EXPECT_DOUBLE_EQ(last, 1.0);
}

TEST(ToolRunnerTest, PdfTools) {
  testing::ScratchFolder dir;
  const fs::path pa = write_png(dir, "pa.png");
  const fs::path pb = write_png(dir, "pb.png");
  // The source PDFs are made by the program's own picture tool, so the later steps depend on this
  // one and stop the test if it fails.
  auto a = execute_tool({ToolRequest::ImagesToPdf{{pa, pb}}}, standalone_context({}));
  auto b = execute_tool({ToolRequest::ImagesToPdf{{pb}}}, standalone_context({}));
  ASSERT_TRUE(a && b);
  const fs::path two = a->outputs.at(0);  // "pa and more.pdf", two pages
  const fs::path one = b->outputs.at(0);  // "pb.pdf"

  auto merged = execute_tool({ToolRequest::MergePdf{{two, one}}}, standalone_context({}));
  ASSERT_TRUE(merged) << message_of(merged.error());
  EXPECT_EQ(merged->outputs, Paths{dir / "pa and more merged.pdf"});

  // Indexes count from zero, so the 1 picks the second PDF of the list and the 0 its first page.
  // The output is named after the first PDF although no page of it is used.
  auto arranged =
      execute_tool({ToolRequest::PagesPdf{{two, one}, {{1, 0, 90}}}}, standalone_context({}));
  ASSERT_TRUE(arranged) << message_of(arranged.error());
  EXPECT_EQ(arranged->outputs, Paths{dir / "pa and more arranged.pdf"});
  auto no_page = execute_tool({ToolRequest::PagesPdf{{two}, {{0, 7, 0}}}}, standalone_context({}));
  ASSERT_FALSE(no_page);
  // The run before already holds "pa and more arranged.pdf", so a leftover from the failed run
  // would carry the number 2.
  EXPECT_FALSE(fs::exists(dir / "pa and more arranged 2.pdf"));

  // Here pages are written as a person counts them, from one, and the space after the comma is
  // accepted. Each part becomes a file of its own.
  auto split = execute_tool({ToolRequest::SplitPdf{two, "1, 2"}}, standalone_context({}));
  ASSERT_TRUE(split) << message_of(split.error());
  EXPECT_EQ(split->outputs.size(), 2u);

  // An empty list of marks is not an error; the output is still written.
  auto marked = execute_tool({ToolRequest::MarkupPdf{one, {}}}, standalone_context({}));
  ASSERT_TRUE(marked) << message_of(marked.error());
  EXPECT_EQ(marked->outputs, Paths{dir / "pb marked up.pdf"});
  auto broken = execute_tool({ToolRequest::MarkupPdf{dir.write("bad.pdf", "nope"), {}}},
                             standalone_context({}));
  ASSERT_FALSE(broken);
  EXPECT_FALSE(fs::exists(dir / "bad marked up.pdf"));
}

// Without stripping, a given tag replaces the old value and the others survive; with stripping,
// the given tags are all that is asked to remain.
TEST(ToolRunnerTest, MetadataOfSoundAndPdf) {
  testing::RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path song =
      clips.make("song.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-metadata",
                              "title=Old", "-metadata", "album=Kept"});
  ToolRequest::Metadata request{{song}, {{"title", "New"}}, false};
  auto kept = execute_tool({request}, standalone_context({}));
  ASSERT_TRUE(kept) << message_of(kept.error());
  ASSERT_EQ(kept->outputs, Paths{clips / "song clean.mp3"});
  MediaInfo info = testing::RealClips::probe(kept->outputs[0]);
  EXPECT_EQ(info.tags["title"], "New");
  EXPECT_EQ(info.tags["album"], "Kept");
  request.strip = true;
  auto stripped = execute_tool({request}, standalone_context({}));
  ASSERT_TRUE(stripped);
  info = testing::RealClips::probe(stripped->outputs.at(0));
  // Counted and not read with brackets, because reading a missing key that way would insert it.
  EXPECT_EQ(info.tags.count("album"), 0u);
  EXPECT_EQ(info.tags["title"], "New");

  // The second of three fails: the first stays, nothing is left for the second.
  const fs::path bad = clips.folder().write("bad.pdf", "nope");
  auto run = execute_tool({ToolRequest::Metadata{{song, bad, song}}}, standalone_context({}));
  ASSERT_FALSE(run);
  // The two runs above took "song clean.mp3" and "song clean 2.mp3", so the first file of this run
  // gets 3. A number 4 would mean that the third file was processed after the failure.
  EXPECT_TRUE(fs::exists(clips / "song clean 3.mp3"));
  EXPECT_FALSE(fs::exists(clips / "bad clean.pdf"));
  EXPECT_FALSE(fs::exists(clips / "song clean 4.mp3"));
}

// The extension comes from the format and not from the source's name, so "scan.jpeg" gives "scan
// clean.jpg". The unknown second file is noticed only when its turn comes, so the first output is
// already written and stays.
TEST(ToolRunnerTest, MetadataOfPicturesKeepsTheFormatId) {
  testing::ScratchFolder dir;
  auto picture = Picture::blank(4, 4, PixelLayout::rgb8);
  ASSERT_TRUE(save_picture(*picture, dir / "scan.jpeg", Format::jpg, {}));
  const fs::path notes = dir.write("notes.xyz", "?");
  auto run =
      execute_tool({ToolRequest::Metadata{{dir / "scan.jpeg", notes}}}, standalone_context({}));
  ASSERT_FALSE(run);
  EXPECT_EQ(message_of(run.error()), "notes.xyz isn't a format Tovik knows.");
  EXPECT_TRUE(open_picture(dir / "scan clean.jpg"));
}

}  // namespace
}  // namespace tovik
