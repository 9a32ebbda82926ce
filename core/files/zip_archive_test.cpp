/*
 * Runs zip_files on real paths and judges it by what lands on disk, the progress reported and the
 * error given back. read_back turns an archive into Entry values through minizip, so one vector
 * comparison covers order, names, contents and compression method. Table-driven tests end at the
 * first row whose ASSERT fails. A target path is used again only where the row before must have
 * left nothing there, because zip_files fails on a path that exists.
 */
#include "core/files/zip_archive.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include "core/files/internal/progress_log.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::kMiB;
using testing::ProgressLog;
using testing::ScratchFolder;

struct Entry {
  std::string name;
  std::string contents;
  // No ZIP method is -1, so an Entry whose method was never filled in cannot equal one read from
  // an archive.
  int method = -1;
  bool operator==(const Entry&) const = default;
};

// Found by gtest through argument-dependent lookup when a comparison fails. It gives the size in
// place of the contents, so a mismatch in a file of several MiB stays readable.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "{" << e.name << ", " << e.contents.size() << " bytes, method " << e.method << "}";
}

// A file that cannot be opened gives an empty string, not an error, so it shows only in the
// caller's own comparison.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads an archive back with an independent ZIP reader, checking every entry's CRC, and makes
// sure it carries no ZIP64 record.
std::vector<Entry> read_back(const fs::path& archive) {
  // The checks here are EXPECT because ASSERT needs a function returning void; a failure is
  // recorded and the caller still gets what was read.
  std::vector<Entry> entries;
  std::string raw = file_bytes(archive);
  EXPECT_EQ(raw.find("PK\x06\x06"), std::string::npos) << "ZIP64 end of central directory";
  EXPECT_EQ(raw.find("PK\x06\x07"), std::string::npos) << "ZIP64 locator";
  // The reader refuses an archive without entries, which is its end record alone.
  if (raw.size() == 22) {
    // The 22 bytes are a 4-byte signature and 18 zero bytes: entry count, directory size, offset
    // and comment length are all zero.
    EXPECT_EQ(raw, std::string("PK\x05\x06") + std::string(18, '\0'));
    return entries;
  }
  unzFile zip = unzOpen64(archive.c_str());
  EXPECT_NE(zip, nullptr) << archive;
  if (!zip) return entries;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[512];
    EXPECT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
              UNZ_OK);
    Entry e{name, {}, static_cast<int>(info.compression_method)};
    EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK) << name;
    char buffer[65536];
    // Zero means the end of the data and a negative value an error. Both end the loop; an error
    // that cuts the contents short shows in the size comparison below.
    for (int n; (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;)
      e.contents.append(buffer, n);
    // minizip reports a CRC mismatch from this call, and only when the entry was read to its end,
    // so the read loop has to come first.
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name << ": CRC";
    EXPECT_EQ(e.contents.size(), info.uncompressed_size) << name;
    entries.push_back(std::move(e));
  }
  unzClose(zip);
  return entries;
}

// The standard fixes the sequence of std::mt19937 for a seed, so each run packs the same bytes.
// They are too irregular for Deflate to shrink, which lets tests predict the packed size.
std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s)
    c = static_cast<char>(rng());
  return s;
}

// Each file holds its own relative path, so sources that share a base name still differ in
// contents and a swapped pair would show. In the second row the third file would become "a 2.txt",
// finds that name taken by a real file and moves on to "a 3.txt".
TEST(ZipArchiveTest, EntryNamesAreMadeUnique) {
  struct {
    const char* row;
    std::vector<const char*> files;  // "folder/name", contents are the relative path
    std::vector<std::string> names;
  } cases[] = {
      {"three a.txt", {"x/a.txt", "y/a.txt", "z/a.txt"}, {"a.txt", "a 2.txt", "a 3.txt"}},
      {"a real a 2.txt in between",
       {"x/a.txt", "y/a 2.txt", "z/a.txt"},
       {"a.txt", "a 2.txt", "a 3.txt"}},
      {"no extension keeps the dot", {"x/README", "y/README"}, {"README", "README 2."}},
      {"dot files", {"x/.profile", "y/.profile"}, {".profile", ".profile 2."}},
      {"case counts",
       {"x/Scan.png", "y/scan.png", "z/scan.png"},
       {"Scan.png", "scan.png", "scan 2.png"}},
      {"non-ASCII names",
       {"x/caf\u00e9.txt", "y/caf\u00e9.txt"},
       {"caf\u00e9.txt", "caf\u00e9 2.txt"}},
      // An extractor on Windows would take a backslash for a folder step out of its folder.
      {"backslashes are no folder steps",
       {"x/..\\evil.txt", "y/..\\evil.txt", "z/a\\b"},
       {".._evil.txt", ".._evil 2.txt", "a_b"}},
  };
  for (const auto& c : cases) {
    // Each row needs a fresh folder, as all of them write to the same archive name.
    ScratchFolder dir;
    std::vector<fs::path> paths;
    std::vector<Entry> expected;
    for (size_t i = 0; i < c.files.size(); ++i) {
      paths.push_back(dir.write(c.files[i], c.files[i]));
      expected.push_back({c.names[i], c.files[i], Z_DEFLATED});
    }
    ProgressLog log;
    auto archive = zip_files(paths, dir / "Archive.zip", log.context());
    ASSERT_TRUE(archive) << c.row << ": " << error_text(archive.error());
    EXPECT_EQ(*archive, dir / "Archive.zip") << c.row;
    EXPECT_EQ(read_back(*archive), expected) << c.row;
  }
}

// The text grows to 3,145,770 bytes, 42 past 3 MiB, and the noise is 123 bytes past 2 MiB, so both
// end in a short block; the empty file has no block at all.
TEST(ZipArchiveTest, LargeFilesAreStreamedAndRoundTrip) {
  ScratchFolder dir;
  std::string text;
  while (text.size() < 3 * kMiB)
    text += "The quick brown fox jumps over the lazy dog. ";
  std::string noise = random_bytes(2 * kMiB + 123, 7);
  fs::path a = dir.write("text.txt", text);
  fs::path b = dir.write("noise.bin", noise);
  fs::path c = dir.write("empty", "");
  ProgressLog log;
  auto archive = zip_files(std::vector{a, b, c}, dir / "big.zip", log.context());
  ASSERT_TRUE(archive) << error_text(archive.error());
  EXPECT_EQ(read_back(*archive), (std::vector<Entry>{{"text.txt", text, Z_DEFLATED},
                                                     {"noise.bin", noise, Z_DEFLATED},
                                                     {"empty", "", Z_DEFLATED}}));
  // The bound allows the text a tenth of its size and the noise all of its own, with 4,096 bytes
  // for headers and the directory.
  EXPECT_LT(fs::file_size(*archive), text.size() / 10 + noise.size() + 4096);
  // Within each file after every 1 MiB block that does not end it, then once per file.
  std::vector<double> expected;
  // Counts finished files, so a report is (k + share of the current file) / 3. The text gives
  // three reports inside it and one at its end, the noise two and one, the empty file just one:
  // eight in all, from about 0.11 to 1.
  double k = 0;
  for (double size : {static_cast<double>(text.size()), static_cast<double>(noise.size()), 0.0}) {
    for (double done = kMiB; done < size; done += kMiB)
      expected.push_back((k + done / size) / 3);
    expected.push_back(++k / 3);
  }
  ASSERT_EQ(log.reports.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_DOUBLE_EQ(log.reports[i], expected[i]) << i;
}

// A finished file reports its position in the whole list over the list's length, and a skipped
// path reports nothing. The file between two devices gives 2/3, a list that ends in a folder stops
// at 0.5, and one without files has no reports.
TEST(ZipArchiveTest, OnlyPlainFilesArePacked) {
  ScratchFolder dir;
  fs::path file = dir.write("f.txt", "file");
  fs::path folder = dir.make_folder("folder");
  dir.write("folder/inside.txt", "not packed");
  fs::path pipe = dir / "pipe";
  // A blocking open of this pipe for reading would wait for a writer that never comes, so a packer
  // that opened it would hang here.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::path link = dir / "link-to-folder";
  fs::create_directory_symlink(folder, link);
  const Entry f{"f.txt", "file", Z_DEFLATED};
  struct {
    const char* row;
    std::vector<fs::path> paths;
    std::vector<Entry> entries;
    std::vector<double> progress;
  } cases[] = {
      {"folder then file", {folder, file}, {f}, {1.0}},
      {"file then folder", {file, folder}, {f}, {0.5}},
      {"folders only", {folder, link}, {}, {}},
      {"nothing at all", {}, {}, {}},
      {"a named pipe is never opened", {pipe, file}, {f}, {1.0}},
      {"devices are not data", {"/dev/zero", file, "/dev/null"}, {f}, {2.0 / 3}},
  };
  int i = 0;
  for (const auto& c : cases) {
    ProgressLog log;
    // The archives stay in the folder, so each row needs its own name.
    fs::path target = dir / ("out" + std::to_string(i++) + ".zip");
    auto archive = zip_files(c.paths, target, log.context());
    ASSERT_TRUE(archive) << c.row << ": " << error_text(archive.error());
    EXPECT_EQ(read_back(target), c.entries) << c.row;
    EXPECT_EQ(log.reports, c.progress) << c.row;
  }
}

// Whatever ends an archive early, no file is left at its path.
TEST(ZipArchiveTest, FailuresLeaveNoArchive) {
  // The rows fail at different stages. The entry size and count limits are found before the
  // archive is created; the missing file and the archive limit are met only after that, so those
  // two rows show that a started archive is removed.
  ScratchFolder dir;
  fs::path a = dir.write("a.txt", "aaaa");
  // Deflate leaves these 3,000 bytes at about 3,000, so one copy fits the 5,000-byte archive limit
  // below and the second goes past it.
  fs::path noise = dir.write("noise.bin", random_bytes(3000, 1));
  fs::path exact = dir.write("exact.bin", std::string(100, 'e'));
  fs::path over = dir.write("over.bin", std::string(101, 'o'));
  const ZipLimits normal;
  struct {
    const char* row;
    std::vector<fs::path> paths;
    ZipLimits limits;
    std::string message;
    std::errc code;  // set for an Io error
  } cases[] = {
      {"second of three missing",
       {a, dir / "missing.txt", a},
       normal,
       "Couldn't read missing.txt: No such file or directory.",
       std::errc::no_such_file_or_directory},
      {"entry of the limit or more",
       {a, exact, over},
       {.entry_bytes = 100},
       "over.bin is 4 GiB or larger, too large for a ZIP archive.",
       {}},
      {"archive past the limit",
       {a, noise, noise},
       {.archive_bytes = 5000},
       "The ZIP archive would reach 4 GiB, more than a ZIP archive can hold.",
       {}},
      {"more entries than the limit",
       {a, a, a},
       {.entries = 2},
       "A ZIP archive can hold at most 65,535 files.",
       {}},
  };
  for (const auto& c : cases) {
    ProgressLog log;
    fs::path target = dir / "out.zip";
    auto archive = zip_files(c.paths, target, log.context(), c.limits);
    ASSERT_FALSE(archive) << c.row;
    // A zero code marks a row that expects a plain message. Its wording is fixed, so it speaks of
    // 4 GiB or 65,535 files even under the small limits used here.
    if (c.code != std::errc{}) {
      EXPECT_EQ(archive.error().kind(), CoreError::Kind::Io) << c.row;
      EXPECT_EQ(archive.error().io_code(), c.code) << c.row;
      EXPECT_EQ(error_text(archive.error()), c.message) << c.row;
    } else {
      EXPECT_EQ(archive.error(), error_from_message(c.message)) << c.row;
    }
    EXPECT_FALSE(fs::exists(target)) << c.row;
  }

  // Right at the limits the archive is made.
  ZipLimits tight{.entry_bytes = 100, .entries = 2};
  // Three paths make two entries, as the folder does not count. exact.bin has just entry_bytes
  // bytes, and a full entry count is an error only if another file follows.
  ASSERT_TRUE(zip_files(std::vector{exact, dir.make_folder("skipped"), a}, dir / "ok.zip",
                        ProgressLog().context(), tight));
  EXPECT_EQ(read_back(dir / "ok.zip").size(), 2u);
}

TEST(ZipArchiveTest, NeverWritesOverAnything) {
  ScratchFolder dir;
  fs::path a = dir.write("a.txt", "aaaa");
  fs::path taken = dir.write("taken.zip", "someone else's file");
  auto archive = zip_files(std::vector{a}, taken, ProgressLog().context());
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().io_code(), std::errc::file_exists);
  EXPECT_EQ(error_text(archive.error()), "Couldn't write taken.zip: File exists.");
  // The cleanup after a failure must not touch a file this call did not create, so the old
  // contents are read again.
  EXPECT_EQ(file_bytes(taken), "someone else's file");

  // With the parent folder missing the text says "create", where a taken name says "write".
  auto nowhere = zip_files(std::vector{a}, dir / "no/such/folder.zip", ProgressLog().context());
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().io_code(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(error_text(nowhere.error()), "Couldn't create folder.zip: No such file or directory.");
}

TEST(ZipArchiveTest, Cancelled) {
  ScratchFolder dir;
  std::vector<fs::path> five;
  for (int i = 0; i < 5; ++i)
    five.push_back(dir.write(fmt::format("f{}.txt", i), "small"));
  fs::path big = dir.write("big.bin", random_bytes(3 * kMiB, 3));
  struct {
    const char* row;
    std::vector<fs::path> paths;
    size_t cancel_at_report;  // 0: before the start
    size_t reports;
  } cases[] = {
      {"before the start", five, 0, 0},
      {"after the third of five", five, 3, 3},
      {"inside a large file", {big, five[0]}, 1, 1},
  };
  for (const auto& c : cases) {
    ProgressLog log;
    if (c.cancel_at_report == 0) log.stop.request_stop();
    // The stop is requested inside the report callback, so the counts are exact: no report may
    // follow. Stopping the big file at 1 MiB of 3 shows that the token is tested between blocks,
    // not just between files.
    log.on_report = [&](ProgressLog& l) {
      if (l.reports.size() == c.cancel_at_report) l.stop.request_stop();
    };
    fs::path target = dir / "cancelled.zip";
    auto archive = zip_files(c.paths, target, log.context());
    ASSERT_FALSE(archive) << c.row;
    EXPECT_TRUE(archive.error().is_cancelled()) << c.row;
    EXPECT_EQ(log.reports.size(), c.reports) << c.row;
    EXPECT_FALSE(fs::exists(target)) << c.row;
  }
}

// Entries deflated on several threads finish out of order (a large one first, small ones after
// it, one streamed in between); the archive must hold exactly the bytes of a run on one thread.
TEST(ZipArchiveTest, ParallelRunWritesTheBytesOfASequentialRun) {
  // The list has 27 entries: first.txt, 24 parts, streamed.txt just ahead of part 12, and a second
  // first.txt whose new name depends on one taken at the very start.
  ScratchFolder dir;
  std::string text;
  while (text.size() < 6 * kMiB)
    text += "Every entry is deflated on its own, so none depends on another. ";
  std::string streamed;
  while (streamed.size() < 9 * kMiB)
    streamed += "A file past the apart size is streamed in its turn. ";
  std::vector<fs::path> paths{dir.write("first.txt", text)};
  std::vector<Entry> expected{{"first.txt", text, Z_DEFLATED}};
  for (int i = 0; i < 24; ++i) {
    // Every third part is noise of 20,000 to 125,000 bytes; the others repeat one letter 4,000 to
    // 70,000 times. Neighbours so take unequal time to deflate.
    std::string bytes = i % 3 == 0 ? random_bytes(20000 + 5000 * i, i)
                                   : std::string(1000 + 3000 * i, static_cast<char>('a' + i));
    if (i == 12) {
      paths.push_back(dir.write("streamed.txt", streamed));
      expected.push_back({"streamed.txt", streamed, Z_DEFLATED});
    }
    std::string name = fmt::format("part {:02}.bin", i);
    paths.push_back(dir.write(fmt::format("x/{}", name), bytes));
    expected.push_back({name, bytes, Z_DEFLATED});
  }
  paths.push_back(dir.write("y/first.txt", "same name, later"));
  expected.push_back({"first 2.txt", "same name, later", Z_DEFLATED});

  struct {
    const char* row;
    // Workers come on top of the calling thread, so 3 gives four threads. The row with 0 must stay
    // first: its bytes and progress are what the later rows are compared with.
    size_t workers;
  } cases[] = {{"one thread", 0}, {"four threads", 3}, {"eight threads", 7}};
  std::string sequential;
  std::vector<double> sequential_progress;
  for (const auto& c : cases) {
    auto executor = std::make_shared<Executor>(c.workers);
    std::vector<double> reports;
    // The vector has no lock and relies on reports never coming from two threads at once.
    auto progress = std::make_shared<const ProgressFn>([&](double x) { reports.push_back(x); });
    TaskContext context(nullptr, std::stop_token(), progress, executor);
    fs::path target = dir / fmt::format("{}.zip", c.workers);
    auto archive = zip_files(paths, target, context);
    ASSERT_TRUE(archive) << c.row << ": " << error_text(archive.error());
    // One job per entry is expected at each worker count, zero included, and the streamed file
    // counts too.
    EXPECT_EQ(executor->jobs_started(), expected.size()) << c.row;
    if (c.workers == 0) {
      EXPECT_EQ(read_back(target), expected);
      sequential = file_bytes(target);
      sequential_progress = reports;
      continue;
    }
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of archive.
    EXPECT_TRUE(file_bytes(target) == sequential) << c.row;
    EXPECT_EQ(reports, sequential_progress) << c.row;
  }
}

TEST(ZipArchiveTest, EntriesCarryTheFileTime) {
  ScratchFolder dir;
  fs::path a = dir.write("a.txt", "aaaa");
  std::tm when{};
  when.tm_year = 2021 - 1900;
  when.tm_mon = 6;
  when.tm_mday = 14;
  when.tm_hour = 9;
  when.tm_min = 30;
  // ZIP entry times move in two-second steps, so an even second comes back unchanged.
  when.tm_sec = 24;
  // A value of -1 makes mktime work out whether summer time applies to this local time.
  when.tm_isdst = -1;
  time_t t = std::mktime(&when);
  fs::last_write_time(a,
                      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
  ASSERT_TRUE(zip_files(std::vector{a}, dir / "t.zip", ProgressLog().context()));

  unzFile zip = unzOpen64((dir / "t.zip").c_str());
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(unzGoToFirstFile(zip), UNZ_OK);
  unz_file_info64 info;
  ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
  unzClose(zip);
  // minizip gives the full year but counts months from 0, so July is 6 here as in std::tm.
  EXPECT_EQ(info.tmu_date.tm_year, 2021u);
  EXPECT_EQ(info.tmu_date.tm_mon, 6u);
  EXPECT_EQ(info.tmu_date.tm_mday, 14u);
  EXPECT_EQ(info.tmu_date.tm_hour, 9u);
  EXPECT_EQ(info.tmu_date.tm_min, 30u);
  EXPECT_EQ(info.tmu_date.tm_sec, 24u);
}

}  // namespace
}  // namespace tovik
