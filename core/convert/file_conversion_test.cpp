/*
 * Runs whole conversions in scratch folders and judges each by the paths it returns, the error it
 * gives and the names left in the folder afterwards. The first tests each pin one promise:
 * refusals before work, names that don't repeat, cancelling, and ffmpeg being absent. A second
 * group holds the route table against a hand-written account of what the engines can do. The last
 * test builds one small source per format, converts it along each route on four threads and opens
 * the results with a reader for their format. Tests that need ffmpeg or the PDF renderer to make
 * their input are skipped without them.
 */
#include "core/convert/file_conversion.hpp"

#include <future>
#include <set>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "core/convert/document_conversion.hpp"
#include "core/external/program_runner.hpp"
#include "core/external/testing/folders_platform.hpp"
#include "core/formats/conversion_targets.hpp"
#include "core/media/captions.hpp"
#include "core/media/testing/real_clips.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdfium/pdfium.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"
#include "core/picture/text_recognition.hpp"
#include "core/testing/scratch_folder.hpp"
#include "core/text/text_file.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;
using testing::names_in;

// The token has fired before the first call and none of the named sources is written, so the error
// shows how far convert_file got. An unknown format and an impossible pair must be reported even
// though the run is cancelled; only notes.md to HTML, a valid pair, gets as far as the
// cancellation check.
TEST(FileConversionTest, RefusalsComeBeforeAnythingIsReserved) {
  testing::ScratchFolder dir;
  std::stop_source stop;
  stop.request_stop();
  const TaskContext cancelled(nullptr, stop.get_token(), nullptr);
  struct Case {
    const char* source;
    Format target;
    const char* message;  // empty: Cancelled
  } cases[] = {
      {"notes.xyz", Format::pdf, "notes.xyz isn't a format Tovik knows."},
      {".png", Format::jpg, ".png isn't a format Tovik knows."},
      {"README", Format::pdf, "README isn't a format Tovik knows."},
      {"photo.png", Format::png, "PNG can't become PNG."},
      {"song.mp3", Format::docx, "MP3 can't become Word."},
      {"photo.png", Format::mp4, "PNG can't become MP4."},
      {"any.svg", Format::svg, "SVG can't become SVG."},
      {"notes.md", Format::html, ""},
  };
  for (const Case& c : cases) {
    auto run = convert_file(dir / c.source, c.target, cancelled);
    ASSERT_FALSE(run) << c.source;
    if (*c.message) {
      EXPECT_EQ(error_text(run.error()), c.message) << c.source;
    } else {
      EXPECT_TRUE(run.error().is_cancelled()) << c.source;
    }
  }
  // The sources were never written, so a single name here would be something a refused run left
  // behind.
  EXPECT_TRUE(names_in(dir.path()).empty());
  // A name not reserved by the cancelled run is still the plain one.
  dir.write("notes.md", "# Hi");
  auto run = convert_file(dir / "notes.md", Format::html, standalone_context({}));
  ASSERT_TRUE(run) << error_text(run.error());
  EXPECT_EQ(*run, Paths{dir / "notes.html"});
}

TEST(FileConversionTest, NamesNeverRepeatAndFailuresLeaveNothing) {
  testing::ScratchFolder dir;
  const fs::path subs = dir.write("subs.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
  auto first = convert_file(subs, Format::vtt, standalone_context({}));
  ASSERT_TRUE(first) << error_text(first.error());
  EXPECT_EQ(*first, Paths{dir / "subs.vtt"});
  // With subs.vtt deleted no file holds that name, yet the next run must give "subs 2.vtt": a name
  // once handed out isn't handed out again, even when its file is gone.
  fs::remove(dir / "subs.vtt");
  auto second = convert_file(subs, Format::vtt, standalone_context({}));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, Paths{dir / "subs 2.vtt"});

  // Two failures of different kinds follow: a caption file that can be read but holds no cue, and
  // a Word file that can't be opened at all.
  const fs::path empty = dir.write("empty.srt", "nothing here");
  auto none = convert_file(empty, Format::txt, standalone_context({}));
  ASSERT_FALSE(none);
  EXPECT_EQ(error_text(none.error()), "No subtitles were found in empty.srt.");
  const fs::path broken = dir.write("broken.docx", "not a zip");
  auto failed = convert_file(broken, Format::md, standalone_context({}));
  ASSERT_FALSE(failed);
  // The sources and the one surviving result. An empty.txt or broken.md here would mean that a
  // failed run kept the output name it had reserved.
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"broken.docx", "empty.srt", "subs 2.vtt", "subs.srt"}));
}

TEST(FileConversionTest, TwoConversionsAtOnceGetDifferentNames) {
  testing::ScratchFolder dir;
  const fs::path notes = dir.write("notes.md", "# Title\n\nText.");
  // std::launch::async gives each call a thread of its own. Under the default policy a call may
  // wait for get() and run there, one after the other, and the two would not compete for the name.
  auto a = std::async(std::launch::async,
                      [&] { return convert_file(notes, Format::rtf, standalone_context({})); });
  auto b = std::async(std::launch::async,
                      [&] { return convert_file(notes, Format::rtf, standalone_context({})); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra && rb);
  // Either run may win the plain name, so the two results are compared as a set and not in order.
  EXPECT_EQ((std::set<fs::path>{ra->at(0), rb->at(0)}),
            (std::set<fs::path>{dir / "notes.rtf", dir / "notes 2.rtf"}));
}

TEST(FileConversionTest, CancelDuringMediaLeavesNoFile) {
  testing::RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path clip = clips.movie("clip.mp4", 20);
  std::stop_source stop;
  // Stopped at ffmpeg's first progress report, so that a running ffmpeg is what is stopped.
  const TaskContext context(
      nullptr, stop.get_token(),
      std::make_shared<const ProgressFn>([&stop](double) { stop.request_stop(); }));
  auto result = convert_file(clip, Format::webm, context);
  // Checked before the result: without a progress report nothing would have been cancelled, and
  // the checks below would say nothing about stopping ffmpeg.
  ASSERT_TRUE(stop.stop_requested()) << "ffmpeg reported no progress";
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_cancelled()) << error_text(result.error());
  EXPECT_EQ(names_in(clips.folder().path()), std::set<std::string>{"clip.mp4"});
}

// The pages are saved on several threads; a cancel after the first leaves no folder of some of
// them, and no page written behind it.
TEST(FileConversionTest, CancelDuringPdfPagesLeavesNoFolder) {
  if (!init_pdfium_once()) GTEST_SKIP() << "no PDF renderer";
  testing::ScratchFolder dir;
  std::vector<Block> blocks;
  // More pages than threads start at once.
  for (int i = 0; i < 48; ++i) {
    // A break goes before every page but the first, so 48 paragraphs get 47 breaks between them.
    // With two or more pages convert_file takes its staged folder path and not the single picture
    // one.
    if (i > 0) blocks.emplace_back(std::in_place_type<block::PageBreak>);
    blocks.emplace_back(std::in_place_type<block::Paragraph>, Runs{plain_run("A page.")});
  }
  ASSERT_TRUE(document_to_pdf(blocks, dir / "report.pdf", standalone_context({})));
  std::stop_source stop;
  // The callback may be called again, or from several threads, before the work stops. That does no
  // harm: request_stop may be called from any thread, and calls after the first change nothing.
  const TaskContext context(
      nullptr, stop.get_token(),
      std::make_shared<const ProgressFn>([&stop](double) { stop.request_stop(); }));
  auto result = convert_file(dir / "report.pdf", Format::png, context);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_cancelled()) << error_text(result.error());
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.pdf"});
}

TEST(FileConversionTest, OutputTakesTheTargetIdAndNoSuffix) {
  testing::ScratchFolder dir;
  auto picture = Picture::blank(4, 4, PixelLayout::rgb8);
  // The upper-case extension is the point: the format must still be recognised from it, while the
  // output keeps the stem's own case and takes "webp" from the target.
  ASSERT_TRUE(save_picture(*picture, dir / "Photo.JPEG", Format::jpg, {}));
  auto run = convert_file(dir / "Photo.JPEG", Format::webp, standalone_context({}));
  ASSERT_TRUE(run) << error_text(run.error());
  EXPECT_EQ(*run, Paths{dir / "Photo.webp"});
  EXPECT_TRUE(open_picture(run->at(0)));
}

// Without ffmpeg every media route, pictures made into movies included, ends needing it and
// leaves neither its output nor the name's file behind; the configured path is no help when it
// leads to no program.
TEST(FileConversionTest, MediaRoutesWithoutFfmpegNeedItAndLeaveNothing) {
  testing::ScratchFolder dir;
  testing::ScratchFolder nowhere;
  // Nothing is ever written to the second folder, so the platform's only program folder is empty
  // and the ffmpeg_path set below names a file that doesn't exist.
  testing::FoldersPlatform no_programs({nowhere.path()});
  ScopedPlatform scope(no_programs);
  OutputSettings settings;
  settings.ffmpeg_path = nowhere.path() / "ffmpeg";
  struct Case {
    const char* source;
    // The first bytes of the source, which are all it has. The heads with zero bytes need their
    // length spelled out (4 + 4 + 4 = 12 and 4 + 4 = 8), since a view made from a bare literal
    // ends at the first zero. "ftyp" is a literal of its own because its f would otherwise be read
    // as another hex digit of \x08.
    std::string_view head;
    Format target;
  } cases[] = {
      {"song.wav", std::string_view("RIFF\0\0\0\0WAVE", 12), Format::mp3},
      {"clip.mp4",
       std::string_view("\0\0\0\x08"
                        "ftyp",
                        8),
       Format::gif},
      {"clip.mp4",
       std::string_view("\0\0\0\x08"
                        "ftyp",
                        8),
       Format::mp3},
      {"anim.gif", "GIF89a", Format::mp4},
  };
  for (const Case& c : cases) {
    const fs::path source = dir.write(c.source, c.head);
    auto run = convert_file(source, c.target, standalone_context(settings));
    ASSERT_FALSE(run) << c.source;
    EXPECT_TRUE(run.error().is_needs_ffmpeg()) << c.source << ": " << error_text(run.error());
  }
  // Four cases leave three names, as clip.mp4 is the source of two of them. An output or a
  // reserved name would show up as a fourth.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"anim.gif", "clip.mp4", "song.wav"}));
}

// What each engine's operation takes and writes, as its header states it, written out apart
// from the route table: a row naming an engine that cannot carry it would fail every time it runs.
bool engine_carries(Engine engine, Format source, Format target) {
  using F = Format;
  const Family from = format_family(source);
  const Family to = format_family(target);
  // SVG belongs to the picture family but is only ever a source, so it is taken out of the
  // pictures that can be written.
  const bool saved_picture = to == Family::picture && target != F::svg;
  switch (engine) {
    case Engine::picture:  // save_picture, or the text read from the picture
      return from == Family::picture && (saved_picture || target == F::txt);
    case Engine::picture_to_pdf:
      return from == Family::picture && target == F::pdf;
    case Engine::media:
      if (from == Family::sound) return to == Family::sound;
      if (from == Family::movie) {
        return to == Family::movie ||
               (target == F::gif || target == F::mp3 || target == F::m4a || target == F::wav);
      }
      // GIF counts as a picture, so it passes both family checks above and is named by itself as
      // the one picture the media engine takes.
      return source == F::gif && (target == F::mp4 || target == F::mov || target == F::webm);
    case Engine::document:  // a reader and a writer for every page format, or the first page drawn
      return from == Family::page && (to == Family::page || saved_picture);
    case Engine::pdf_pages:
      return source == F::pdf && saved_picture;
    case Engine::captions:
      return from == Family::caption && (to == Family::caption || target == F::txt);
  }
  // There is no default case, so an engine added without a case of its own ends here and each
  // route naming it fails the test below.
  return false;
}

// Three views of the table must agree for every source: the routes, the list of targets and the
// lookup of a single pair. The targets are compared as vectors, so their order counts too.
TEST(FileConversionTest, EveryRouteNamesAnEngineThatCarriesIt) {
  size_t routes = 0;
  std::set<Engine> used;
  for (Format source : all_formats()) {
    const std::vector<Format> targets = conversion_targets(source);
    std::vector<Format> routed;
    for (const Route& route : conversion_routes(source)) {
      ++routes;
      used.insert(route.engine);
      routed.push_back(route.target);
      const std::string name =
          fmt::format("{} to {}", format_extension(source), format_extension(route.target));
      EXPECT_TRUE(engine_carries(route.engine, source, route.target))
          << name << " names engine " << static_cast<int>(route.engine);
      EXPECT_EQ(route_engine(source, route.target), route.engine) << name;
    }
    EXPECT_EQ(routed, targets) << format_extension(source);
    EXPECT_EQ(route_engine(source, source), std::nullopt) << format_extension(source);
  }
  // A fixed total, so that a route can't come or go unnoticed. Adding or removing one means
  // changing this number and the same number in EveryBuiltRouteWritesAFileOfItsFormat.
  EXPECT_EQ(routes, 251u);
  EXPECT_EQ(used.size(), 6u) << "an engine no route names";
  EXPECT_EQ(route_engine(Format::mp3, Format::docx), std::nullopt);
}

// Every route from a tiny source of each format whose engine is built, each output opened as
// its format.
class AllRoutes : public ::testing::Test {
 protected:
  // The order matters: the SVG is written before the pictures drawn from it, and in.md before the
  // Word, RTF and PDF files converted from it. Without ffmpeg this returns early and sources_
  // stays empty, so the test must skip before it looks up a source.
  static void SetUpTestSuite() {
    clips_ = new testing::RealClips();
    if (!clips_->installed()) return;
    const auto& c = *clips_;
    auto& s = sources_;
    for (Format f : all_formats()) {
      const std::string name = "in." + std::string(format_extension(f));
      switch (format_family(f)) {
        case Family::sound:
          s[f] = c.make(name, {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3"});
          break;
        case Family::movie:
          // Two inputs, a picture pattern and a tone, give every movie both streams. read_back
          // relies on this when it reports a missing sound or video stream.
          s[f] = c.make(name, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.3", "-f",
                               "lavfi", "-i", "sine=frequency=440:duration=0.3"});
          break;
        default:
          break;
      }
    }
    // Every picture format from one SVG holding a word, so that reading its text finds some.
    s[Format::svg] = c.folder().write(
        "in.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='360' height='120'>"
        "<rect width='360' height='120' fill='white'/>"
        "<text x='20' y='85' font-family='sans-serif' font-size='72'>HELLO</text></svg>");
    auto drawn = open_picture(s[Format::svg]);
    ASSERT_TRUE(drawn);
    for (Format f : {Format::jpg, Format::png, Format::heic, Format::webp, Format::avif,
                     Format::tiff, Format::bmp, Format::ico}) {
      const fs::path path = c / ("in." + std::string(format_extension(f)));
      auto saved = save_picture(*drawn, path, f, {});
      ASSERT_TRUE(saved) << format_extension(f) << ": " << error_text(saved.error());
      s[f] = path;
    }
    // Made by ffmpeg and not from the SVG, so that it moves: 5 frames a second for 0.6 seconds is
    // 3 frames.
    s[Format::gif] =
        c.make("in.gif", {"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=0.6"});
    s[Format::md] = c.folder().write("in.md", "# Title\n\nSome *text* here.\n");
    s[Format::txt] = c.folder().write("in.txt", "Plain words.\n");
    s[Format::html] = c.folder().write("in.html", "<h1>Title</h1><p>Words.</p>");
    s[Format::srt] = c.folder().write("in.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    s[Format::vtt] = c.folder().write("in.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n");
    for (Format f : {Format::docx, Format::rtf, Format::pdf}) {
      const fs::path path = c / ("in." + std::string(format_extension(f)));
      // The program's own converter makes these sources, so a fault in it shows here first. The
      // failure is recorded and the setup goes on, leaving the path in the map even if no file is
      // there.
      EXPECT_TRUE(convert_document(s[Format::md], Format::md, f, path, standalone_context({})));
      s[f] = path;
    }
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }

  static testing::RealClips* clips_;
  // Filled once during setup and only read afterwards, which is why the worker threads share it
  // without a lock. They use at(), which never inserts; a format that has routes but no entry here
  // would throw inside a thread and end the whole program.
  static std::map<Format, fs::path> sources_;
};
testing::RealClips* AllRoutes::clips_ = nullptr;
std::map<Format, fs::path> AllRoutes::sources_;

// Empty when the file opens as its format; what went wrong otherwise.
std::string read_back(const fs::path& file, Format format, Format source) {
  switch (format_family(format)) {
    case Family::picture: {
      auto picture = open_picture(file);
      return picture ? "" : error_text(picture.error());
    }
    case Family::sound:
    case Family::movie: {
      auto info = probe_media(file, standalone_context({}));
      if (!info) return error_text(info.error());
      // A GIF has no sound to carry over.
      if (!info->has_audio && source != Format::gif) return "no sound";
      if (format_family(format) == Family::movie && !info->has_video) return "no video";
      return "";
    }
    case Family::caption: {
      auto text = read_text_file(file);
      if (!text) return error_text(text.error());
      return parse_captions(*text).empty() ? "no cues" : "";
    }
    case Family::page: {
      if (format == Format::pdf) {
        // A picture's PDF has its page and no text.
        if (format_family(source) == Family::picture) {
          // One picture must give exactly one page. The qpdf check below still applies to it, but
          // the document reader is passed over, as there is no text to find.
          auto pages = pdf_page_count(file);
          if (!pages || *pages != 1) return "not one page";
        }
        const std::vector<std::string> args = {"--check", file.string()};
        auto check = capture_program("/usr/bin/qpdf", args, {});
        if (!check || check->exit.code != 0) return "qpdf --check failed";
      }
      if (format == Format::txt && format_family(source) == Family::picture) {
        auto text = read_text_file(file);
        if (!text) return error_text(text.error());
        // The still pictures are all drawn from the SVG with this word, so finding it shows that
        // the text really was read and not just that a file was written.
        return text->find("HELLO") == std::string::npos ? "read " + *text : "";
      }
      if (format == Format::pdf && format_family(source) == Family::picture) return "";
      auto document = read_document(file, format);
      if (!document) return error_text(document.error());
      return document->empty() ? "empty document" : "";
    }
  }
  return "unknown";
}

TEST_F(AllRoutes, EveryBuiltRouteWritesAFileOfItsFormat) {
  if (!clips_->installed()) GTEST_SKIP() << "ffmpeg is not installed";
  // A missing renderer or text reader doesn't skip the routes that need it. Those routes must then
  // fail with the error that says so, and a success counts as a failure of the test.
  const bool renderer = init_pdfium_once().has_value();
  const bool reader = text_recognition_available();
  struct Route {
    Format source;
    Format target;
  };
  std::vector<Route> routes;
  size_t all = 0;
  for (Format source : all_formats()) {
    for (Format target : conversion_targets(source)) {
      ++all;
      routes.push_back({source, target});
    }
  }
  EXPECT_EQ(all, 251u);
  std::vector<std::future<std::string>> runs;
  // The workers take their work from this counter: next++ gives each index to one worker only, so
  // the first four calls hand out 0, 1, 2 and 3, and a worker ends once it gets an index past the
  // last route.
  std::atomic<size_t> next = 0;
  // One slot per route, sized before the threads start. A worker writes only to the slots of the
  // indexes it took, so no lock is needed; growing the vector while they run would break that.
  std::vector<std::string> failures(routes.size());
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < routes.size(); i = next++) {
        const Route r = routes[i];
        const std::string name =
            fmt::format("{} to {}", format_extension(r.source), format_extension(r.target));
        OutputSettings settings;
        settings.output_spot = OutputSpot::custom;
        // Each route writes to a folder of its own, such as "png to pdf". All sources have the
        // stem "in", so in a shared folder routes with the same target would compete for names and
        // the results would depend on timing.
        settings.custom_folder = clips_->folder().make_folder(name);
        auto made = convert_file(sources_.at(r.source), r.target, standalone_context(settings));
        // This covers every page format and not only PDF: Markdown to PNG is also drawn through
        // the PDF renderer.
        const bool needs_renderer =
            format_family(r.target) == Family::picture && format_family(r.source) == Family::page;
        if (needs_renderer && !renderer) {
          if (made || made.error().kind() != CoreError::Kind::PdfUnavailable) {
            failures[i] = name + ": expected PDF rendering to be unavailable";
          }
          continue;
        }
        const bool needs_reader =
            format_family(r.source) == Family::picture && r.target == Format::txt;
        if (needs_reader && !reader) {
          if (made || error_text(made.error()).find("Tesseract") == std::string::npos) {
            failures[i] = name + ": expected reading text to be unavailable";
          }
          continue;
        }
        // The test pattern of the GIF holds no words.
        if (r.source == Format::gif && r.target == Format::txt && reader) {
          if (made || error_text(made.error()) != "No text was found in in.gif.") {
            failures[i] = name + ": expected no text";
          }
          continue;
        }
        if (!made) {
          failures[i] = name + ": " + error_text(made.error());
          continue;
        }
        // Usually one path, but a PDF of several pages gives one per page. If several checks fail
        // for a route, the last one's message is what remains.
        for (const fs::path& out : *made) {
          if (format_of_path(out) != r.target) failures[i] = name + ": named " + out.string();
          if (std::string why = read_back(out, r.target, r.source); !why.empty()) {
            failures[i] = name + ": " + why;
          }
        }
      }
    });
  }
  for (auto& w : workers)
    w.join();
  // Read only after all workers have been joined. An empty slot means the route passed, and each
  // failing route is reported by name without hiding the others.
  for (const std::string& f : failures)
    EXPECT_EQ(f, "");
}

}  // namespace
}  // namespace tovik
