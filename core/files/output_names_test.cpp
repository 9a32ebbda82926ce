/*
 * Checks how output folders and names are chosen, reserved, numbered, shortened and published,
 * against real entries in scratch folders. Reservations last as long as the process, so a test
 * that reserves works in its own ScratchFolder, where names handed out by other tests cannot shift
 * its numbers. Many tests are tables: a row sets up the disk or the environment, makes its calls
 * and compares the names in order. Others carry a reserved name through OutputFile or StagedFolder
 * to publishing, or swap a folder, start threads or fork a process to reach states that plain
 * calls do not.
 */
#include "core/files/output_names.hpp"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/base/held_folders.hpp"
#include "core/base/input_file.hpp"
#include "core/base/output_file.hpp"
#include "core/base/utf8.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Keeps the order of `paths`, so a comparison checks which reservation got which number as well as
// the set of names.
std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths)
    names.push_back(p.filename().native());
  return names;
}

// Sets or unsets an environment variable for one scope.
class EnvOverride {
 public:
  // The old value is copied before the variable changes, because the pointer from getenv need not
  // stay valid once setenv or unsetenv has run. The environment belongs to the whole process, so
  // an override must not overlap with threads that read it.
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again rather than left empty: home_folder takes an
  // empty HOME as set and would then not look at USERPROFILE.
  ~EnvOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  // Empty when the variable was not set at construction, which differs from one set to an empty
  // string.
  std::optional<std::string> old_;
};

// Covers both reasons a number is skipped. With only "cat resized 2.png" on disk, the first call
// takes counter 1 and sets `next` to 2; the second finds 2 occupied and returns 3.
TEST(OutputNamesTest, ReservesTheFirstFreeName) {
  // A dangling link is a kind of its own because a test that follows links would report its name
  // as free; occupied() looks at the link itself.
  enum Kind { File, Folder, DanglingLink };
  struct Existing {
    const char* name;
    Kind kind;
  };
  struct {
    const char* row;
    std::vector<Existing> on_disk;
    const char *stem, *suffix, *extension;
    std::vector<std::string> expected;  // one reservation each
  } cases[] = {
      {"plain then numbered",
       {},
       "cat",
       "resized",
       "png",
       {"cat resized.png", "cat resized 2.png"}},
      {"plain and 2 on disk",
       {{"cat resized.png", File}, {"cat resized 2.png", File}},
       "cat",
       "resized",
       "png",
       {"cat resized 3.png"}},
      {"only 2 on disk",
       {{"cat resized 2.png", File}},
       "cat",
       "resized",
       "png",
       {"cat resized.png", "cat resized 3.png"}},
      {"empty suffix", {}, "cat", "", "png", {"cat.png", "cat 2.png", "cat 3.png"}},
      {"folder of that name",
       {{"cat resized.png", Folder}},
       "cat",
       "resized",
       "png",
       {"cat resized 2.png"}},
      {"empty extension keeps its dot",
       {},
       "README",
       "copy",
       "",
       {"README copy.", "README copy 2."}},
      {"stem with dots", {}, "archive.tar", "copy", "gz", {"archive.tar copy.gz"}},
      {"link to nothing", {{"x.png", DanglingLink}}, "x", "", "png", {"x 2.png"}},
  };
  for (const auto& c : cases) {
    // A new folder for each row: several rows reserve "cat resized.png", and in a shared folder
    // the later ones would start at the numbers left by the earlier ones.
    ScratchFolder dir;
    for (const auto& e : c.on_disk) {
      if (e.kind == File) dir.write(e.name, "x");
      if (e.kind == Folder) dir.make_folder(e.name);
      if (e.kind == DanglingLink) fs::create_symlink(dir / "missing", dir / e.name);
    }
    std::vector<fs::path> got;
    // Nothing is written between these calls, so the second and later names can differ from the
    // first only through the reservation record, not through the disk.
    for (size_t i = 0; i < c.expected.size(); ++i) {
      got.push_back(reserve_output_path(dir.path(), c.stem, c.suffix, c.extension));
      EXPECT_EQ(got.back().parent_path(), dir.path()) << c.row;
    }
    EXPECT_EQ(names_of(got), c.expected) << c.row;
    for (const auto& p : got)
      EXPECT_FALSE(fs::exists(p)) << c.row << ": nothing is created";
  }
}

// The first call moves the template's `next` to 2 and records the plain name. Removing the file
// frees the name on disk, but the search starts at 2 and does not look back.
TEST(OutputNamesTest, NameStaysReservedAfterItsFileIsDeleted) {
  ScratchFolder dir;
  fs::path first = reserve_output_path(dir.path(), "notes", "copy", "txt");
  dir.write("notes copy.txt", "written");
  fs::remove(first);
  EXPECT_EQ(reserve_output_path(dir.path(), "notes", "copy", "txt").filename(), "notes copy 2.txt");
}

TEST(OutputNamesTest, SpellingsOfOneFolderShareTheirReservations) {
  ScratchFolder dir;
  fs::path sub = dir.make_folder("out");
  // The folder is not held here, so its key is the absolute path without empty and "." components.
  // The four spellings give one key and therefore one template, which counts from 1 to 4.
  std::string spellings[] = {sub.native(), sub.native() + "/", dir.path().native() + "//out",
                             dir.path().native() + "/./out/."};
  std::vector<fs::path> got;
  for (const auto& folder : spellings)
    got.push_back(reserve_output_path(folder, "a", "", "png"));
  EXPECT_EQ(names_of(got), (std::vector<std::string>{"a.png", "a 2.png", "a 3.png", "a 4.png"}));

  // A relative spelling names the same file as the absolute one.
  fs::path before = fs::current_path();
  // An empty folder stands for the current one, so the relative spellings can meet the absolute
  // key only while `sub` is the current folder.
  fs::current_path(sub);
  fs::path relative = reserve_output_path("", "a", "", "png");
  fs::path dotted = reserve_output_path(".", "a", "", "png");
  // The current folder is shared by the whole process, so it is put back before anything else
  // runs.
  fs::current_path(before);
  // The key is absolute, but the returned path is the caller's folder joined with the name: ""
  // gives a bare "a 5.png" and "." gives "./a 6.png".
  EXPECT_EQ(relative, "a 5.png");
  EXPECT_EQ(dotted, "./a 6.png");
}

// A results' folder whose name is swapped for a link after it was held: the names are looked up,
// the file and the folder written and published, and the results reported in the folder found,
// whether the name was that folder or a link to it when it was held.
TEST(OutputNamesTest, AFolderSwappedAfterItsHoldIsStillTheOneWrittenInto) {
  struct {
    const char* name;
    bool held_through_link;
  } cases[] = {{"the folder itself", false}, {"a link to it", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const fs::path found = dir.make_folder("found");
    const fs::path elsewhere = dir.make_folder("elsewhere");
    // Tells the two folders apart: "notes.txt" is taken in `found` and free in `elsewhere`. A
    // lookup by the swapped name would return the plain name, one through the held descriptor
    // returns "notes 2.txt".
    dir.write("found/notes.txt", "taken in the folder found");
    const fs::path given = c.held_through_link ? dir / "link" : found;
    if (c.held_through_link) {
      ASSERT_EQ(::symlink(found.c_str(), given.c_str()), 0);
    }
    // Results are reported under the folder the hold reached: the target when a link was given,
    // the given name itself when that was the folder.
    const fs::path reported = c.held_through_link ? found : given;
    // Must be taken before the swap and live until the end of the loop body, since reserving,
    // writing and publishing below all depend on it.
    const FolderHold hold(std::span(&given, 1));
    // The name now leads elsewhere; the folder found is still at `found` (or moved aside).
    const fs::path aside = dir / "aside";
    // rename acts on a link itself, not on its target. In the link case only the link moves aside
    // and the folder stays at `found`; otherwise the folder itself moves to `aside`, which is why
    // `held_now` differs.
    ASSERT_EQ(::rename(given.c_str(), aside.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), given.c_str()), 0);
    const fs::path held_now = c.held_through_link ? found : aside;

    const fs::path file = reserve_output_path(given, "notes", "", "txt");
    EXPECT_EQ(file.filename(), "notes 2.txt");
    auto written = write_new_file(file, "words");
    ASSERT_TRUE(written) << error_text(written.error());
    EXPECT_EQ(*written, reported / "notes 2.txt");
    EXPECT_TRUE(fs::exists(held_now / "notes 2.txt"));
    // When the folder itself was held, the reported path runs through a name that now links to
    // `elsewhere`, which stays empty. The entry is found only if the lookup goes through the hold.
    EXPECT_TRUE(entry_exists(*written));

    // An empty extension keeps its dot, hence the folder name "notes parts.".
    auto folder = StagedFolder::create(reserve_output_path(given, "notes", "parts", ""));
    ASSERT_TRUE(folder) << error_text(folder.error());
    auto published = folder->publish();
    ASSERT_TRUE(published) << error_text(published.error());
    EXPECT_EQ(*published, reported / "notes parts.");
    EXPECT_TRUE(fs::is_directory(held_now / "notes parts."));
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

TEST(OutputNamesTest, ReservesAndCreatesFolders) {
  ScratchFolder dir;
  // The second call starts at counter 2, meets this file and moves on to 3: a file blocks a
  // folder's name just as a folder would.
  dir.write("clip frames 2", "a file takes the folder's name");
  auto first = reserve_output_dir(dir.path(), "clip frames");
  auto second = reserve_output_dir(dir.path(), "clip frames");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), "clip frames");
  EXPECT_EQ(second->filename(), "clip frames 3");
  EXPECT_TRUE(fs::is_directory(*first));
  EXPECT_TRUE(fs::is_directory(*second));

  // None of a, b and c exists yet. The existence test fails and so counts the name as free, then
  // make_folder creates the parents before the folder itself.
  auto deep = reserve_output_dir(dir / "a/b/c", "pages");
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep, dir / "a/b/c/pages");
  EXPECT_TRUE(fs::is_directory(*deep));

  // A folder reserved under a file-like name takes that name from files too.
  ASSERT_TRUE(reserve_output_dir(dir.path(), "cat.png"));
  // The two calls use different templates, stem "cat.png" without a tail and stem "cat" with tail
  // ".png", but both build the key for "cat.png". Taken names are recorded per folder and not per
  // template, so they meet.
  EXPECT_EQ(reserve_output_path(dir.path(), "cat", "", "png").filename(), "cat 2.png");
}

TEST(OutputNamesTest, FolderThatCannotBeCreatedReservesNothing) {
  ScratchFolder dir;
  fs::path blocker = dir.write("blocker", "a file where a folder should be");
  // A parent that is a file makes the lookup fail, which counts as free, so the search reaches
  // make_folder, and the error comes from creating the parents.
  auto failed = reserve_output_dir(blocker / "sub", "out");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), CoreError::Kind::Io);
  EXPECT_TRUE(failed.error().io_code());

  fs::remove(blocker);
  // The failed claim left `next` at 1 and recorded no name, so the same request gets the plain
  // "out" and not "out 2".
  auto retried = reserve_output_dir(blocker / "sub", "out");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->filename(), "out");
}

TEST(OutputNamesTest, OutputFolder) {
  ScratchFolder dir;
  dir.make_folder("home/Downloads");
  dir.make_folder("home/Desktop");
  dir.make_folder("bare-home");
  dir.make_folder("profile/Downloads");
  dir.make_folder("custom");
  dir.write("a-file", "");
  const std::optional<std::string> unset;
  struct {
    const char* row;
    OutputSpot spot;
    // An empty optional leaves the variable unset, or the custom folder at its default.
    std::optional<std::string> home, profile, custom;  // relative to the scratch folder
    const char* source;
    std::string expected;  // "~/..." is relative to the scratch folder
  } cases[] = {
      {"alongside", OutputSpot::alongside, "home", unset, "custom", "/src/cat.jpg", "/src"},
      {"downloads", OutputSpot::downloads, "home", unset, unset, "/src/cat.jpg",
       "~/home/Downloads"},
      {"desktop", OutputSpot::desktop, "home", unset, unset, "/src/cat.jpg", "~/home/Desktop"},
      {"HOME without Downloads wins over USERPROFILE", OutputSpot::downloads, "bare-home",
       "profile", unset, "/src/cat.jpg", "/src"},
      {"USERPROFILE when HOME is unset", OutputSpot::downloads, unset, "profile", unset,
       "/src/cat.jpg", "~/profile/Downloads"},
      {"no home at all", OutputSpot::desktop, unset, unset, unset, "/src/cat.jpg", "/src"},
      {"custom", OutputSpot::custom, "home", unset, "custom", "/src/cat.jpg", "~/custom"},
      {"custom missing", OutputSpot::custom, "home", unset, "nowhere", "/src/cat.jpg", "/src"},
      {"custom is a file", OutputSpot::custom, "home", unset, "a-file", "/src/cat.jpg", "/src"},
      {"custom unset", OutputSpot::custom, "home", unset, unset, "/src/cat.jpg", "/src"},
      {"bare file name", OutputSpot::alongside, "home", unset, unset, "cat.jpg", ""},
      {"parent as written", OutputSpot::alongside, "home", unset, unset, "a//b/./cat.jpg", "a//b"},
      {"root has no parent", OutputSpot::alongside, "home", unset, unset, "/", "."},
      {"empty source", OutputSpot::alongside, "home", unset, unset, "", "."},
  };
  auto in_scratch = [&](const std::optional<std::string>& rel) -> std::optional<std::string> {
    if (!rel) return std::nullopt;
    return (dir / *rel).native();
  };
  for (const auto& c : cases) {
    // Both variables are set or unset for every row, so the real environment of the test run
    // cannot decide a result. They are restored at the end of each pass.
    EnvOverride home("HOME", in_scratch(c.home));
    EnvOverride profile("USERPROFILE", in_scratch(c.profile));
    OutputSettings settings;
    settings.output_spot = c.spot;
    if (c.custom) settings.custom_folder = dir / *c.custom;
    std::string expected = c.expected;
    if (expected.starts_with("~/")) expected = (dir / expected.substr(2)).native();
    // Compares the text, because path equality ignores repeated separators: "a//b" and "a/b" are
    // equal as paths, and a changed spelling would go unnoticed.
    EXPECT_EQ(output_folder(settings, c.source).native(), expected) << c.row;
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "the custom folder is never created";
}

TEST(OutputNamesTest, OutputStem) {
  // The last dot splits off the extension unless it starts the name, a trailing slash is ignored,
  // and paths that end in no usable name give "file". The lone byte 0xE9 is not UTF-8 and becomes
  // U+FFFD.
  struct {
    const char *source, *stem;
  } cases[] = {
      {"/a/cat.jpg", "cat"},
      {"archive.tar.gz", "archive.tar"},
      {".profile", ".profile"},
      {"README", "README"},
      {"README.", "README"},
      {"a/b/", "b"},
      {"", "file"},
      {"/", "file"},
      {"a/..", "file"},
      {"caf\xE9.png", "caf\uFFFD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(output_stem(c.source), c.stem) << c.source;
}

TEST(OutputNamesTest, OutputPathAndDirFollowTheContextSettings) {
  ScratchFolder dir;
  fs::path custom = dir.make_folder("custom");
  fs::path source = dir.write("src/clip.mp4", "");
  OutputSettings settings;
  settings.output_spot = OutputSpot::custom;
  settings.custom_folder = custom;
  TaskContext context = standalone_context(settings);

  // The three names requested in `custom` differ in suffix or extension, so each has its own
  // template and gets its plain form.
  EXPECT_EQ(output_path(context, source, "trimmed", "mp4"), custom / "clip trimmed.mp4");
  EXPECT_EQ(output_path(context, source, "", "webm"), custom / "clip.webm");
  auto frames = output_dir(context, source, "frames");
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames, custom / "clip frames");
  EXPECT_TRUE(fs::is_directory(*frames));

  // Default settings place results beside the source. "clip trimmed.mp4" is plain again although
  // it was handed out above, because the folder is part of the key.
  TaskContext alongside = standalone_context(OutputSettings{});
  EXPECT_EQ(output_path(alongside, source, "trimmed", "mp4"), dir / "src/clip trimmed.mp4");
}

// Takes a whole piece because a character of several bytes cannot be repeated with std::string's
// count constructor, which repeats one char.
std::string repeated(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

// A name past the file system's limit loses the end of its stem, on a character boundary, and
// keeps its word, its number and its extension; the file system then takes it.
TEST(OutputNamesTest, TooLongNamesLoseTheEndOfTheirStem) {
  // The stem gets what 255 bytes leave. In the first row " copy" and ".txt" use 9, leaving 246,
  // and " 2" takes two more, leaving 244. In the second, " resized.png" uses 12 and leaves 243,
  // which falls inside a two-byte character, so the cut moves back to 242 bytes, 121 characters.
  struct {
    const char* row;
    std::string stem;
    const char* suffix;
    std::string extension;
    // When the extension alone is too long, the stem goes first. " copy" leaves 250 bytes for the
    // tail, a dot and 249 letters; with " 2" there are 248, a dot and 247 letters.
    std::vector<std::string> expected;  // one reservation each
  } cases[] = {
      {"ascii",
       std::string(300, 'a'),
       "copy",
       "txt",
       {std::string(246, 'a') + " copy.txt", std::string(244, 'a') + " copy 2.txt"}},
      {"two-byte characters, the cut falling inside one",
       repeated("\u00e9", 150),
       "resized",
       "png",
       {repeated("\u00e9", 121) + " resized.png", repeated("\u00e9", 120) + " resized 2.png"}},
      {"three-byte characters, no suffix",
       repeated("\u65e5", 100),
       "",
       "pdf",
       {repeated("\u65e5", 83) + ".pdf", repeated("\u65e5", 83) + " 2.pdf"}},
      {"exactly at the limit, then one over",
       std::string(251, 'b'),
       "",
       "pdf",
       {std::string(251, 'b') + ".pdf", std::string(249, 'b') + " 2.pdf"}},
      {"an extension that leaves no room for the stem",
       "x",
       "copy",
       std::string(260, 'e'),
       {" copy." + std::string(249, 'e'), " copy 2." + std::string(247, 'e')}},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    std::vector<fs::path> got;
    for (size_t i = 0; i < c.expected.size(); ++i)
      got.push_back(reserve_output_path(dir.path(), c.stem, c.suffix, c.extension));
    EXPECT_EQ(names_of(got), c.expected) << c.row;
    // Creating the files shows that the file system accepts the lengths. It comes after the
    // reservations, so the expected numbers do not depend on it.
    for (const auto& path : got) {
      EXPECT_LE(path.filename().native().size(), kMaxOutputNameBytes) << c.row;
      EXPECT_TRUE(is_valid_utf8(path.filename().native())) << c.row;
      EXPECT_NO_THROW(dir.write(path.filename().native(), "x")) << c.row;
    }
  }
}

TEST(OutputNamesTest, TooLongFolderNamesKeepTheirSuffix) {
  ScratchFolder dir;
  // The source's own name has 254 bytes and fits. " frames" needs 7 of the 255, leaving 248 for
  // the stem, and " frames 2" leaves 246.
  fs::path source = dir.write(std::string(250, 'c') + ".mp4", "");
  TaskContext context = standalone_context(OutputSettings{});
  auto first = output_dir(context, source, "frames");
  auto second = output_dir(context, source, "frames");
  // 130 two-byte characters make 260 bytes. Byte 255 lies inside a character, so 254 bytes remain,
  // which is 127 characters.
  auto named = reserve_output_dir(dir.path(), repeated("\u00e9", 130));
  ASSERT_TRUE(first && second && named);
  EXPECT_EQ(first->filename(), std::string(248, 'c') + " frames");
  EXPECT_EQ(second->filename(), std::string(246, 'c') + " frames 2");
  EXPECT_EQ(named->filename(), repeated("\u00e9", 127));
  EXPECT_TRUE(fs::is_directory(*first) && fs::is_directory(*second) && fs::is_directory(*named));
}

// Many threads asking at once for the same names in one folder: every name is handed out once.
TEST(OutputNamesTest, ConcurrentReservationsNeverShareAName) {
  constexpr int kThreads = 64;
  constexpr int kEach = 4;
  ScratchFolder dir;
  // Sized before the threads start, so the outer vectors do not move and each thread writes only
  // to its own slot, without a lock.
  std::vector<std::vector<fs::path>> files(kThreads), folders(kThreads);
  std::vector<std::string> errors(kThreads);
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Holds the threads until all 64 have started, so that their first reservations compete.
        start.arrive_and_wait();
        for (int i = 0; i < kEach; ++i) {
          files[t].push_back(reserve_output_path(dir.path(), "shot", "", "png"));
          auto folder = reserve_output_dir(dir.path(), "shot frames");
          if (folder) {
            folders[t].push_back(*folder);
          } else {
            // Kept for the main thread to check, since a fatal assertion would only return from
            // the thread's own function.
            errors[t] = error_text(folder.error());
          }
        }
      });
    }
  }
  // The jthreads joined when the block above closed, so the results can now be read without a
  // lock.
  for (const auto& e : errors)
    ASSERT_EQ(e, "");
  auto expect_unique = [&](const std::vector<std::vector<fs::path>>& per_thread,
                           const std::string& base, const std::string& extension) {
    std::set<fs::path> seen;
    for (const auto& list : per_thread)
      seen.insert(list.begin(), list.end());
    ASSERT_EQ(seen.size(), size_t{kThreads * kEach}) << base << ": a name was handed out twice";
    // Demands a run without gaps as well as distinct names: the plain one and 2 to 256, for 64
    // threads with 4 reservations each. The lock is held through search and claim, so no number is
    // skipped.
    std::set<fs::path> expected{dir / (base + extension)};
    for (int n = 2; n <= kThreads * kEach; ++n) {
      expected.insert(dir / (base + " " + std::to_string(n) + extension));
    }
    EXPECT_EQ(seen, expected) << base;
  };
  expect_unique(files, "shot", ".png");
  expect_unique(folders, "shot frames", "");
}

// CPU time this thread has used, in seconds.
double thread_cpu_seconds() {
  // Counts user and system time, since existence tests spend much of theirs in the kernel. Using
  // the calling thread's time rather than the clock keeps other load on the machine out of the
  // measurement.
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(OutputNamesTest, ReservingOneNameManyTimesCostsOneLookEach) {
  // As splitting a PDF by 10,000 identical ranges does. Walking every earlier number again on
  // each reservation took about 50 million existence tests here (minutes); one look each takes
  // a fraction of a second even under the sanitizers.
  ScratchFolder dir;
  // Takes the plain name, so reservation k gets number k + 1 and the last of 10,000 is "doc p1
  // 10001.pdf".
  dir.write("doc p1.pdf", "on disk");
  constexpr int kReservations = 10000;
  const double before = thread_cpu_seconds();
  std::set<fs::path> got;
  fs::path last;
  for (int i = 0; i < kReservations; ++i) {
    last = reserve_output_path(dir.path(), "doc", "p1", "pdf");
    got.insert(last);
  }
  const double spent = thread_cpu_seconds() - before;
  EXPECT_EQ(got.size(), size_t{kReservations});
  EXPECT_EQ(last.filename(), fmt::format("doc p1 {}.pdf", kReservations + 1));
  EXPECT_LT(spent, 10.0);
}

TEST(OutputNamesTest, ATakenNameAtPublishingTakesTheNextOfItsNumbering) {
  // Another copy of the program reserves by its own set, which this one cannot see: it published
  // "cat.png" between this process's reservation and its publishing.
  ScratchFolder dir;
  const fs::path reserved = reserve_output_path(dir.path(), "cat", "", "png");
  ASSERT_EQ(reserved.filename(), "cat.png");
  auto file = OutputFile::create(reserved);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->write(std::string_view("ours")).has_value());
  // Written straight to disk after the reservation, so the reservation record knows nothing of
  // either file. Publishing finds "cat.png" taken and asks for the next name; the search starts at
  // 2, finds that on disk too and reserves 3.
  dir.write("cat.png", "theirs");
  dir.write("cat 2.png", "theirs too");
  auto published = file->publish();
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(*published, dir / "cat 3.png");
  // The destination must follow the move to the new name, or a caller would report the other file
  // as its result.
  EXPECT_EQ(file->destination(), dir / "cat 3.png");
  EXPECT_EQ(read_whole_file(dir / "cat.png", 100).value(), "theirs");
  EXPECT_EQ(read_whole_file(dir / "cat 3.png", 100).value(), "ours");
  // The name taken is this process's reservation now: it is never handed out again.
  EXPECT_EQ(reserve_output_path(dir.path(), "cat", "", "png").filename(), "cat 4.png");

  // A folder built out of sight does the same.
  TaskContext context = standalone_context({});
  // "clip.mp4" does not exist here: the source gives only the folder and the stem, and a missing
  // source narrows no permissions.
  auto staged = staged_output_dir(context, dir / "clip.mp4", "frames");
  ASSERT_TRUE(staged.has_value());
  EXPECT_EQ(staged->destination(), dir / "clip frames");
  EXPECT_FALSE(fs::exists(dir / "clip frames"));
  dir.write("clip frames/Frame 0001.png", "theirs");
  ASSERT_TRUE(
      write_new_file(staged->temporary_path() / "Frame 0001.png", std::string_view("ours")));
  auto folder = staged->publish();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, dir / "clip frames 2");
  EXPECT_EQ(staged->destination(), dir / "clip frames 2");
  EXPECT_EQ(read_whole_file(dir / "clip frames 2" / "Frame 0001.png", 100).value(), "ours");
  EXPECT_EQ(read_whole_file(dir / "clip frames" / "Frame 0001.png", 100).value(), "theirs");
  // The complete listing also shows that neither publishing left a temporary file or folder
  // behind.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.insert(entry.path().filename().native());
  EXPECT_EQ(left, (std::set<std::string>{"cat.png", "cat 2.png", "cat 3.png", "clip frames",
                                         "clip frames 2"}));
}

TEST(OutputNamesTest, FirstReservationInAFolderSweepsItsStaleTemporaries) {
  ScratchFolder dir;
  // Left by a run killed a day ago, and by this process (live, whatever its age).
  const fs::path stale = dir.write(".tovik-0123456789abcdef.part.png", "partial");
  // Its name carries this process's id, so the sweep has to keep it although it is as old as the
  // stale one.
  const fs::path ours =
      dir.write(fmt::format(".tovik-{}-0123456789abcdef.part.png", ::getpid()), "live");
  const std::time_t day_ago = std::time(nullptr) - 24 * 3600;
  // Access and modification time, both a day back. They are set after writing, which would
  // otherwise renew them.
  const timespec times[2] = {{day_ago, 0}, {day_ago, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, ours.c_str(), times, 0), 0);
  // Left a moment ago by a run killed while it wrote: a process that has ended and been reaped.
  const pid_t killed = ::fork();
  if (killed == 0) {
    // SIGKILL ends the child before any destructor can remove the temporary. If creating or
    // writing fails, _exit leaves without running the parent's inherited cleanup or the remaining
    // tests.
    auto file = OutputFile::create(dir / "cat.mp4");
    if (file && file->write("partial")) ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  // Reaping matters: until it is waited for, an ended child still holds its process id and could
  // pass for a live writer.
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer made nothing";
  const std::string left = fmt::format(".tovik-{}-", killed);
  auto leftovers = [&] {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      count += entry.path().filename().native().starts_with(left) ? 1 : 0;
    return count;
  };
  // Confirms that there is something to sweep; otherwise the later count of zero would prove
  // nothing.
  ASSERT_EQ(leftovers(), 1u);
  // Called for its side effect. It must be the first reservation in this folder, because
  // sweep_once sweeps a folder key only once per process.
  reserve_output_path(dir.path(), "cat", "", "png");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_TRUE(fs::exists(ours));
}

TEST(OutputNamesTest, OutputsWithExtension) {
  ScratchFolder dir;
  // Near misses for png: upper case, a leading dot that makes ".png" a name without an extension,
  // and ".png" followed by another extension. "x.jpeg" does not match jpg, since the extension
  // must equal the format's id.
  for (const char* name : {"Frame 0001.png", "Frame 0002.PNG", "x.jpeg", ".png", "a.png.txt",
                           "Frame 0003.png", "README"}) {
    dir.write(name, "");
  }
  // A folder is listed like a file, because only the name is looked at.
  dir.make_folder("dir.png");
  struct {
    Format format;
    std::vector<std::string> expected;
  } cases[] = {
      {Format::png, {"Frame 0001.png", "Frame 0003.png", "dir.png"}},
      {Format::jpg, {}},
      {Format::txt, {"a.png.txt"}},
  };
  for (const auto& c : cases) {
    auto found = names_of(outputs_with_extension(fs::directory_iterator(dir.path()), c.format));
    // Directory order is unspecified, so the names are sorted. The sort goes by bytes, which puts
    // "Frame" before "dir"; expected lists must be written in that order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.expected) << format_extension(c.format);
  }
}

}  // namespace
}  // namespace tovik
