// What another user of a shared folder, a private source or a full disk can do to the results of
// every writer, end to end through the conversions and the tools.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/convert/file_conversion.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/document/document.hpp"
#include "core/media/testing/real_clips.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/pdfium/pdfium.hpp"
#include "core/picture/save_picture.hpp"
#include "core/testing/scratch_folder.hpp"
#include "core/text/text_file.hpp"

extern char** environ;

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::names_in;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Calls `on_new` with the name of every entry created in or moved into `folder`, on a thread of
// its own, from construction to destruction.
class FolderWatch {
 public:
  FolderWatch(const fs::path& folder, std::function<void(const std::string&)> on_new)
      : on_new_(std::move(on_new)), watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    ::inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    thread_ = std::thread([this] { run(); });
  }
  ~FolderWatch() {
    const uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(watch_);
    ::close(stop_);
  }

 private:
  void run() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      pollfd fds[] = {{watch_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const ssize_t n = ::read(watch_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len) on_new_(event->name);
      }
    }
  }

  std::function<void(const std::string&)> on_new_;
  int watch_;
  int stop_ = ::eventfd(0, EFD_CLOEXEC);
  std::thread thread_;
};

// As another user of a folder anyone may write to would: every hidden entry of ours that
// appears in `folder` is renamed away and replaced by a link to `victim` the moment it appears.
class Swapper {
 public:
  Swapper(const fs::path& folder, const fs::path& victim)
      : watch_(folder, [this, folder, victim](const std::string& name) {
          if (!name.starts_with(".tovik-") || name.ends_with(".moved")) return;
          const fs::path entry = folder / name;
          if (::rename(entry.c_str(), (entry.native() + ".moved").c_str()) != 0) return;
          if (::symlink(victim.c_str(), entry.c_str()) == 0) ++swapped_;
        }) {}
  int swapped() const { return swapped_; }

 private:
  std::atomic<int> swapped_{0};
  FolderWatch watch_;
};

// A picture of noise, which no encoder makes small.
void noisy_picture(const fs::path& path, Format format, uint32_t side) {
  auto picture = Picture::blank(side, side, PixelLayout::rgb8);
  ASSERT_TRUE(picture);
  std::mt19937 bits(7);
  for (uint8_t& byte : picture->pixels())
    byte = static_cast<uint8_t>(bits());
  ASSERT_TRUE(save_picture(*picture, path, format, {}));
}

std::string noisy_text(size_t words) {
  std::mt19937 bits(11);
  std::string text;
  for (size_t i = 0; i < words; ++i) {
    for (int c = 0; c < 6; ++c)
      text += static_cast<char>('a' + bits() % 26);
    text += (i % 12 == 11) ? "\n\n" : " ";
  }
  return text;
}

void pdf_of_pages(const fs::path& path, int pages) {
  std::vector<Block> blocks;
  const std::string words = noisy_text(300);
  for (int i = 0; i < pages; ++i) {
    if (i > 0) blocks.emplace_back(std::in_place_type<block::PageBreak>);
    blocks.emplace_back(std::in_place_type<block::Paragraph>, Runs{plain_run(words)});
  }
  ASSERT_TRUE(document_to_pdf(blocks, path, standalone_context({})));
}

// What a run gives: the names of its results, or the text of its failure.
struct Outcome {
  std::vector<fs::path> outputs;
  std::string failure;
};

Outcome outcome_of(Result<std::vector<fs::path>> run) {
  if (!run) return {{}, error_text(run.error())};
  return {std::move(*run), {}};
}

Outcome outcome_of(Result<ToolOutcome> run) {
  if (!run) return {{}, error_text(run.error())};
  return {std::move(run->outputs), {}};
}

template <typename Request>
Outcome tool(Request request) {
  return outcome_of(execute_tool(ToolRequest{std::move(request)}, standalone_context({})));
}

Outcome convert(const fs::path& source, Format target) {
  return outcome_of(convert_file(source, target, standalone_context({})));
}

TEST(PublishedResultsTest, ASwappedTemporaryLeadsNoWriteElsewhere) {
  testing::ScratchFolder dir;
  const fs::path shared = dir / "shared";
  const fs::path own = dir / "own";
  fs::create_directories(shared);
  fs::create_directories(own);
  ::chmod(shared.c_str(), 0777);
  const fs::path victim = own / "precious.txt";
  ASSERT_TRUE(write_text_file(victim, "the user's own words"));
  noisy_picture(shared / "photo.png", Format::png, 64);
  pdf_of_pages(shared / "a.pdf", 2);
  pdf_of_pages(shared / "b.pdf", 1);
  testing::RealClips clips;
  const bool media = clips.installed();
  if (media) fs::copy_file(clips.tone("tone.mp3", 0.5), shared / "tone.mp3");
  struct Case {
    const char* name;
    std::function<Outcome()> run;
    bool needs_ffmpeg;
  };
  const Case cases[] = {
      {"libtiff", [&] { return convert(shared / "photo.png", Format::tiff); }, false},
      {"qpdf",
       [&] {
         return tool(requests::MergePdf{{shared / "a.pdf", shared / "b.pdf"}});
       },
       false},
      {"ffmpeg", [&] { return convert(shared / "tone.mp3", Format::wav); }, true},
  };
  for (const Case& c : cases) {
    if (c.needs_ffmpeg && !media) continue;
    SCOPED_TRACE(c.name);
    Outcome outcome;
    int swapped = 0;
    {
      Swapper swapper(shared, victim);
      outcome = c.run();
      swapped = swapper.swapped();
    }
    EXPECT_GT(swapped, 0);
    EXPECT_EQ(read(victim), "the user's own words");
    // Failing is allowed; a result published must be a file of its own, not the link.
    for (const fs::path& output : outcome.outputs) {
      EXPECT_FALSE(fs::is_symlink(output)) << output;
      EXPECT_TRUE(fs::is_regular_file(output)) << output;
      EXPECT_NE(read(output), "the user's own words");
    }
  }
}

TEST(PublishedResultsTest, APrivateSourceGivesPrivateResults) {
  testing::ScratchFolder dir;
  const mode_t old_umask = ::umask(022);
  noisy_picture(dir / "photo.png", Format::png, 16);
  noisy_picture(dir / "shot.jpg", Format::jpg, 16);
  pdf_of_pages(dir / "report.pdf", 2);
  for (const char* name : {"photo.png", "shot.jpg", "report.pdf"})
    ::chmod((dir / name).c_str(), 0600);
  noisy_picture(dir / "open.png", Format::png, 16);
  ::chmod((dir / "open.png").c_str(), 0644);
  struct Case {
    const char* name;
    std::function<Outcome()> run;
    bool needs_renderer;
  };
  const Case cases[] = {
      {"conversion", [&] { return convert(dir / "photo.png", Format::jpg); }, false},
      {"archive of one", [&] { return tool(requests::Zip{{dir / "photo.png"}}); }, false},
      {"archive of a private and an open file",
       [&] {
         return tool(requests::Zip{{dir / "open.png", dir / "photo.png"}});
       },
       false},
      {"metadata clean copy", [&] { return tool(requests::Metadata{{dir / "shot.jpg"}}); }, false},
      {"folder of pages", [&] { return convert(dir / "report.pdf", Format::png); }, true},
  };
  for (const Case& c : cases) {
    if (c.needs_renderer && !init_pdfium_once()) continue;
    SCOPED_TRACE(c.name);
    const Outcome outcome = c.run();
    ASSERT_TRUE(outcome.failure.empty()) << outcome.failure;
    ASSERT_FALSE(outcome.outputs.empty());
    for (const fs::path& output : outcome.outputs) {
      struct stat st {};
      ASSERT_EQ(::stat(output.c_str(), &st), 0) << output;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << output;
      // A folder of results is closed to others too.
      ASSERT_EQ(::stat(output.parent_path().c_str(), &st), 0);
      if (output.parent_path() != dir.path()) {
        EXPECT_EQ(st.st_mode & 0777, 0700u);
      }
    }
  }
  ::umask(old_umask);
}

// Another copy of the program, whose reservations this one cannot see, publishing under a
// result's reserved name after it was reserved and before it is published: the moment the
// result's hidden entry appears in `folder`, a file of its own is made at `name`. `took()` says
// whether it got there before the result did.
class NameTaker {
 public:
  NameTaker(const fs::path& folder, const std::string& name)
      : watch_(folder, [this, target = folder / name](const std::string& entry) {
          if (!entry.starts_with(".tovik-") || tried_.exchange(true)) return;
          const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (fd < 0) return;
          (void)!::write(fd, "theirs", 6);
          ::close(fd);
          took_ = true;
        }) {}
  bool took() const { return took_; }

 private:
  std::atomic<bool> tried_{false};
  std::atomic<bool> took_{false};
  FolderWatch watch_;
};

TEST(PublishedResultsTest, ANameTakenBeforePublishingIsReportedAsTheNameTaken) {
  testing::RealClips clips;
  struct Case {
    const char* name;
    std::function<Outcome(const fs::path&)> run;
    std::string taken;                  // the reserved name another copy publishes under first
    std::vector<std::string> expected;  // the outputs reported, in the folder
    bool needs_renderer = false;
    bool needs_ffmpeg = false;
  };
  const Case cases[] = {
      {"picture",
       [](const fs::path& d) { return convert(d / "photo.png", Format::tiff); },
       "photo.tiff",
       {"photo 2.tiff"}},
      {"picture edit",
       [](const fs::path& d) { return tool(requests::Rotate{{d / "shot.jpg"}}); },
       "shot rotated.jpg",
       {"shot rotated 2.jpg"}},
      {"metadata copy",
       [](const fs::path& d) { return tool(requests::Metadata{{d / "shot.jpg"}}); },
       "shot clean.jpg",
       {"shot clean 2.jpg"}},
      {"picture pdf",
       [](const fs::path& d) { return convert(d / "photo.png", Format::pdf); },
       "photo.pdf",
       {"photo 2.pdf"}},
      {"document",
       [](const fs::path& d) { return convert(d / "notes.txt", Format::docx); },
       "notes.docx",
       {"notes 2.docx"}},
      {"document pdf",
       [](const fs::path& d) { return convert(d / "notes.txt", Format::pdf); },
       "notes.pdf",
       {"notes 2.pdf"}},
      {"merged pdf",
       [](const fs::path& d) {
         return tool(requests::MergePdf{{d / "doc.pdf", d / "doc.pdf"}});
       },
       "doc merged.pdf",
       {"doc merged 2.pdf"}},
      {"compressed pdf",
       [](const fs::path& d) { return tool(requests::Compress{{d / "doc.pdf"}}); },
       "doc compressed.pdf",
       {"doc compressed 2.pdf"}},
      {"pdf parts",
       [](const fs::path& d) {
         return tool(requests::SplitPdf{d / "doc.pdf", "1, 2-3"});
       },
       "doc pages",
       {"doc pages 2/doc p1.pdf", "doc pages 2/doc p2-3.pdf"}},
      {"pages as pictures",
       [](const fs::path& d) { return convert(d / "doc.pdf", Format::png); },
       "doc png",
       {"doc png 2/doc page 1.png", "doc png 2/doc page 2.png", "doc png 2/doc page 3.png"},
       true},
      {"archive",
       [](const fs::path& d) {
         return tool(requests::Zip{{d / "notes.txt", d / "photo.png"}});
       },
       "Archive.zip",
       {"Archive 2.zip"}},
      {"copy",
       [](const fs::path& d) { return tool(requests::Duplicate{{d / "notes.txt"}}); },
       "notes copy.txt",
       {"notes copy 2.txt"}},
      {"sound",
       [](const fs::path& d) { return convert(d / "tone.mp3", Format::wav); },
       "tone.wav",
       {"tone 2.wav"},
       false,
       true},
  };
  for (const Case& c : cases) {
    if (c.needs_renderer && !init_pdfium_once()) continue;
    if (c.needs_ffmpeg && !clips.installed()) continue;
    SCOPED_TRACE(c.name);
    // The other copy has to be quicker than the writer, which a busy machine may not let it be:
    // a round it came too late to is tried again in a fresh folder.
    bool taken = false;
    for (int round = 0; round < 20 && !taken; ++round) {
      testing::ScratchFolder dir;
      noisy_picture(dir / "photo.png", Format::png, 200);
      noisy_picture(dir / "shot.jpg", Format::jpg, 200);
      ASSERT_TRUE(write_text_file(dir / "notes.txt", noisy_text(20000)));
      std::vector<Block> pages;
      for (const char* word : {"one", "two", "three"}) {
        if (!pages.empty()) pages.emplace_back(std::in_place_type<block::PageBreak>);
        pages.emplace_back(std::in_place_type<block::Paragraph>, Runs{plain_run(word)});
      }
      ASSERT_TRUE(document_to_pdf(pages, dir / "doc.pdf", standalone_context({})));
      if (c.needs_ffmpeg) fs::copy_file(clips.tone("tone.mp3", 0.5), dir / "tone.mp3");
      Outcome outcome;
      {
        NameTaker taker(dir.path(), c.taken);
        outcome = c.run(dir.path());
        taken = taker.took();
      }
      ASSERT_TRUE(outcome.failure.empty()) << outcome.failure;
      if (!taken) continue;
      std::vector<fs::path> expected;
      for (const std::string& name : c.expected)
        expected.push_back(dir / name);
      EXPECT_EQ(outcome.outputs, expected);
      for (const fs::path& output : outcome.outputs)
        EXPECT_TRUE(fs::is_regular_file(output)) << output;
      // What the other copy published stays as it was.
      EXPECT_EQ(read(dir / c.taken), "theirs");
    }
    EXPECT_TRUE(taken) << "the reserved name was never taken before publishing";
  }
}

// A disk that fills part-way through a result. A test process may not mount a small file system,
// so each case runs in a child of this test executable whose file size is bounded
// (RLIMIT_FSIZE, with SIGXFSZ ignored): a write past the bound fails with EFBIG, as a write to a
// full disk fails with ENOSPC, at any point of any writer.
constexpr rlim_t kFileBound = 16 * 1024;

struct FullDiskCase {
  const char* name;
  const char* result;  // the name the failure must give; empty: any of the results' names
  std::function<Outcome(const fs::path&)> run;
  bool needs_renderer = false;
};

const std::vector<FullDiskCase>& full_disk_cases() {
  static const std::vector<FullDiskCase> cases = {
      {"tiff", "photo.tiff",
       [](const fs::path& d) { return convert(d / "photo.png", Format::tiff); }},
      {"jpg", "photo 2.jpg",
       [](const fs::path& d) { return convert(d / "photo.png", Format::jpg); }},
      {"bmp", "photo.bmp", [](const fs::path& d) { return convert(d / "photo.png", Format::bmp); }},
      {"gif", "photo.gif", [](const fs::path& d) { return convert(d / "photo.png", Format::gif); }},
      {"webp", "photo.webp",
       [](const fs::path& d) { return convert(d / "photo.png", Format::webp); }},
      {"png", "photo 2.png",
       [](const fs::path& d) { return convert(d / "photo.jpg", Format::png); }},
      {"picture pdf", "photo.pdf",
       [](const fs::path& d) { return convert(d / "photo.png", Format::pdf); }},
      {"docx", "notes.docx",
       [](const fs::path& d) { return convert(d / "notes.txt", Format::docx); }},
      {"rtf", "notes.rtf", [](const fs::path& d) { return convert(d / "notes.txt", Format::rtf); }},
      {"html", "notes.html",
       [](const fs::path& d) { return convert(d / "notes.txt", Format::html); }},
      {"document pdf", "notes.pdf",
       [](const fs::path& d) { return convert(d / "notes.txt", Format::pdf); }},
      {"zip", "Archive.zip",
       [](const fs::path& d) {
         return tool(requests::Zip{{d / "notes.txt", d / "photo.png"}});
       }},
      {"merged pdf", "doc merged.pdf",
       [](const fs::path& d) {
         return tool(requests::MergePdf{{d / "doc.pdf", d / "doc.pdf"}});
       }},
      // Folders of results: the first parts fit, a later one does not.
      {"split pdf", "doc p3-40.pdf",
       [](const fs::path& d) {
         return tool(requests::SplitPdf{d / "doc.pdf", "1, 2, 3-40"});
       }},
      // Enough parts to be written side by side: the one that does not fit fails the split
      // while others are still being written.
      {"split pdf in many parts", "doc p1-40.pdf",
       [](const fs::path& d) {
         std::string ranges = "1";
         for (int i = 2; i <= 40; ++i)
           ranges += ", " + std::to_string(i);
         ranges += ", 1-40, " + ranges;
         return tool(requests::SplitPdf{d / "doc.pdf", ranges});
       }},
      {"pages as pictures", "",
       [](const fs::path& d) { return convert(d / "doc.pdf", Format::png); }, true},
  };
  return cases;
}

void make_full_disk_sources(const fs::path& d) {
  noisy_picture(d / "photo.png", Format::png, 200);
  noisy_picture(d / "photo.jpg", Format::jpg, 200);
  ASSERT_TRUE(write_text_file(d / "notes.txt", noisy_text(20000)));
  pdf_of_pages(d / "doc.pdf", 40);
}

// The child's side: runs the case named by TOVIK_FULL_DISK_CASE in TOVIK_FULL_DISK_DIR under the
// bound and writes the failure's text (empty when it did not fail) to its standard output.
TEST(PublishedResultsTest, FullDiskChild) {
  const char* name = std::getenv("TOVIK_FULL_DISK_CASE");
  const char* folder = std::getenv("TOVIK_FULL_DISK_DIR");
  if (!name || !folder) GTEST_SKIP() << "run by FullDiskFailsEveryWriterCleanly";
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit bound{kFileBound, kFileBound};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &bound), 0);
  for (const FullDiskCase& c : full_disk_cases()) {
    if (std::string(c.name) != name) continue;
    std::optional<NameTaker> taker;
    if (std::getenv("TOVIK_FULL_DISK_TAKE")) taker.emplace(folder, c.result);
    const Outcome outcome = c.run(folder);
    const bool took = taker && taker->took();
    taker.reset();
    std::printf("\nTOOK:%d\nFAILURE:%s\n", took ? 1 : 0, outcome.failure.c_str());
    std::fflush(stdout);
  }
}

// What the child said of a full-disk case run in `dir`: whether another copy took the result's
// name first (only when `take`), and the failure's text.
struct FullDiskRun {
  bool took = false;
  std::string failure;
};

FullDiskRun run_full_disk_child(const FullDiskCase& c, const fs::path& dir, bool take) {
  const std::string filter = "--gtest_filter=PublishedResultsTest.FullDiskChild";
  const std::string case_var = std::string("TOVIK_FULL_DISK_CASE=") + c.name;
  const std::string dir_var = "TOVIK_FULL_DISK_DIR=" + dir.native();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    env.push_back(*e);
  env.push_back(const_cast<char*>(case_var.c_str()));
  env.push_back(const_cast<char*>(dir_var.c_str()));
  if (take) env.push_back(const_cast<char*>("TOVIK_FULL_DISK_TAKE=1"));
  env.push_back(nullptr);
  const fs::path log = fs::path(::testing::TempDir()) / ("full-disk-" + std::to_string(::getpid()));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
  pid_t child = 0;
  FullDiskRun run;
  const int spawned = ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  if (spawned != 0) return run;
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  const std::string said = read(log);
  fs::remove(log);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  const size_t at = said.find("\nFAILURE:");
  EXPECT_NE(at, std::string::npos) << said;
  if (at == std::string::npos) return run;
  run.took = said.find("\nTOOK:1\n") != std::string::npos;
  run.failure = said.substr(at + 9, said.find('\n', at + 9) - at - 9);
  return run;
}

TEST(PublishedResultsTest, FullDiskFailsEveryWriterCleanly) {
  if (std::getenv("TOVIK_FULL_DISK_CASE")) GTEST_SKIP();
  for (const FullDiskCase& c : full_disk_cases()) {
    if (c.needs_renderer && !init_pdfium_once()) continue;
    SCOPED_TRACE(c.name);
    testing::ScratchFolder dir;
    make_full_disk_sources(dir.path());
    const std::set<std::string> sources = names_in(dir.path());
    const FullDiskRun run = run_full_disk_child(c, dir.path(), false);
    // Not done, the result named in the sentence, and nothing left behind.
    EXPECT_TRUE(run.failure.starts_with(std::string("Couldn't write ") + c.result)) << run.failure;
    EXPECT_NE(run.failure.find(": File too large."), std::string::npos) << run.failure;
    EXPECT_EQ(names_in(dir.path()), sources);
  }
}

// A result that fails after another copy of the program published under its reserved name
// cleans up only what was its own: the other copy's file stays.
TEST(PublishedResultsTest, AFailedResultLeavesWhatOthersPutAtItsName) {
  if (std::getenv("TOVIK_FULL_DISK_CASE")) GTEST_SKIP();
  for (const FullDiskCase& c : full_disk_cases()) {
    const std::string name = c.name;
    if (name != "tiff" && name != "docx" && name != "zip" && name != "merged pdf") continue;
    SCOPED_TRACE(name);
    bool took = false;
    for (int round = 0; round < 10 && !took; ++round) {
      testing::ScratchFolder dir;
      make_full_disk_sources(dir.path());
      std::set<std::string> expected = names_in(dir.path());
      const FullDiskRun run = run_full_disk_child(c, dir.path(), true);
      EXPECT_NE(run.failure.find(": File too large."), std::string::npos) << run.failure;
      took = run.took;
      if (!took) continue;
      expected.insert(c.result);
      EXPECT_EQ(names_in(dir.path()), expected);
      EXPECT_EQ(read(dir / c.result), "theirs");
    }
    EXPECT_TRUE(took) << "the reserved name was never taken before the failure";
  }
}

}  // namespace
}  // namespace tovik
