/*
 * Checks the page and asset rules against exact expected answers, so a wrong field or character
 * anywhere in one fails its case. Range headers are tried as bare strings, while page paths and
 * asset plans run against real files in a scratch folder, written before the table is walked. The
 * asset cases then carry some of the same headers further, to a status, an offset, a length and
 * the Content-Range text. The policy is checked both as the header's text and as the copy inside a
 * page.
 */
#include "app/pages/page_files.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Both ends are inclusive, so part(0, 99) stands for 100 bytes.
RangeRequest part(uint64_t first, uint64_t last) {
  return {RangeRequest::Kind::range, {first, last}};
}
// Equality compares the range as well as the kind, so an answer that is not a range must leave its
// two positions at 0.
constexpr RangeRequest kWhole{RangeRequest::Kind::whole_file, {}};
constexpr RangeRequest kNone{RangeRequest::Kind::unsatisfiable, {}};

// A header is read exactly or not at all: what is not a single byte range as HTTP writes it asks
// for the whole file, never for some other range.
TEST(PageFilesTest, ByteRanges) {
  // Larger than the 500-byte cases, so only the 5000-byte file is cut: "bytes=0-" there ends at
  // 999, not 4999.
  constexpr uint64_t kLimit = 1000;
  // An overflowing number must act as a very large one, not wrap: as a last position it becomes
  // 499, as a suffix length it takes all 500 bytes, and as a first position it lies past the end.
  const std::string huge = "99999999999999999999";  // past what 64 bits hold
  struct {
    std::string header;
    uint64_t size;
    RangeRequest expected;
  } cases[] = {
      {"bytes=0-99", 500, part(0, 99)},
      {"bytes=100-", 500, part(100, 499)},
      {"bytes=0-", 5000, part(0, 999)},
      {"bytes=400-9999", 500, part(400, 499)},
      {"bytes=0-" + huge, 500, part(0, 499)},
      {"bytes=-100", 500, part(400, 499)},
      {"bytes=-900", 500, part(0, 499)},
      {"bytes=-" + huge, 500, part(0, 499)},
      {"bytes=499-499", 500, part(499, 499)},
      {"Bytes=1-2", 500, part(1, 2)},
      {" bytes=1-2 ", 500, part(1, 2)},
      {"bytes=,1-2", 500, part(1, 2)},
      {"bytes=1-2 , ", 500, part(1, 2)},
      {"bytes=500-", 500, kNone},
      {"bytes=" + huge + "-", 500, kNone},
      {"bytes=0-10", 0, kNone},
      {"bytes=-0", 500, kNone},
      {"bytes=-5", 0, kWhole},
      {"bytes= 0-1", 12, kWhole},
      {"bytes=0 -1", 12, kWhole},
      {"bytes=0- 1", 12, kWhole},
      {"bytes=0x1-2", 12, kWhole},
      {"bytes=abc-3", 12, kWhole},
      {"bytes=+1-2", 12, kWhole},
      {"bytes=-+2", 12, kWhole},
      {"bytes=1-2-3", 12, kWhole},
      {"bytes=0-1;q", 12, kWhole},
      {"bytes=20-10", 500, kWhole},
      {"bytes=x-", 500, kWhole},
      {"bytes=-", 500, kWhole},
      {"bytes=", 500, kWhole},
      {"bytes=,", 500, kWhole},
      {"bytes", 500, kWhole},
      {"bytes =0-1", 500, kWhole},
      {"items=0-1", 500, kWhole},
      {"", 500, kWhole},
      {"bytes=0-1,5-6", 500, kWhole},
      {"bytes=0-1, 600-", 500, kWhole},
      {"bytes=0-1,abc", 500, kWhole},
  };
  // A suffix counts back from the end: the last 100 of 500 bytes start at 400. An empty file
  // splits the two forms: "bytes=0-10" starts at 0, which is not below its size, so nothing fits,
  // while "bytes=-5" asks for the whole of it, which an inclusive range cannot express.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_byte_range(c.header, c.size, kLimit), c.expected) << c.header;
  }
  EXPECT_EQ(parse_byte_range(std::nullopt, 500, kLimit), kWhole);
}

TEST(PageFilesTest, PagePathsStayInsideThePagesFolder) {
  testing::ScratchFolder scratch;
  const fs::path& root = scratch.path();
  fs::create_directories(root / "dist" / "assets");
  std::ofstream(root / "dist" / "index.html") << "<!doctype html>";
  std::ofstream(root / "dist" / "assets" / "app.js") << "";
  // It lies beside the served folder and really exists, so the two ".." cases can only give none
  // because the path leaves the folder, not because the file is missing.
  std::ofstream(root / "secret.txt") << "no";
  fs::path dist = root / "dist";
  struct {
    const char* path;
    std::optional<fs::path> expected;
  } cases[] = {
      {"/", dist / "index.html"},
      {"", dist / "index.html"},
      {"/index.html", dist / "index.html"},
      {"/assets/app.js", dist / "assets" / "app.js"},
      {"/./assets//app.js", dist / "assets" / "app.js"},
      {"/../secret.txt", std::nullopt},
      {"/assets/../../secret.txt", std::nullopt},
      {"/assets", std::nullopt},
      {"/missing.js", std::nullopt},
  };
  // Paths compare element by element, so the answer for "/./assets//app.js" must have lost its "."
  // to equal the expected path.
  for (const auto& c : cases) {
    EXPECT_EQ(page_file(dist, c.path), c.expected) << c.path;
  }
}

TEST(PageFilesTest, AssetAnswers) {
  testing::ScratchFolder scratch;
  const fs::path& root = scratch.path();
  // The temporary stream closes at the end of the statement, so all 500 bytes are in the file
  // before its size is read.
  std::ofstream(root / "clip.mp4") << std::string(500, 'x');
  std::ofstream(root / "empty.mp3");
  fs::create_directory(root / "folder");
  // The plan must report the target's 500 bytes, not the size of the link itself.
  fs::create_symlink(root / "clip.mp4", root / "link.mp4");
  // The limit binds ranged answers alone: "bytes=0-" is cut to 100 bytes, while a request without
  // a range, or with an unreadable one, still gets all 500.
  constexpr uint64_t kLimit = 100;
  struct {
    std::optional<fs::path> file;
    std::optional<std::string_view> range;
    AssetPlan expected;
  } cases[] = {
      {root / "clip.mp4", std::nullopt, {200, 500, 0, 500, ""}},
      {root / "link.mp4", std::nullopt, {200, 500, 0, 500, ""}},
      {root / "empty.mp3", std::nullopt, {200, 0, 0, 0, ""}},
      {root / "clip.mp4", "bytes=0-9", {206, 500, 0, 10, "bytes 0-9/500"}},
      {root / "clip.mp4", "bytes=450-", {206, 500, 450, 50, "bytes 450-499/500"}},
      {root / "clip.mp4", "bytes=0-", {206, 500, 0, 100, "bytes 0-99/500"}},
      {root / "clip.mp4", "bytes=500-", {416, 500, 0, 0, "bytes */500"}},
      {root / "empty.mp3", "bytes=0-", {416, 0, 0, 0, "bytes */0"}},
      {root / "clip.mp4", "bytes= 0-9", {200, 500, 0, 500, ""}},
      {root / "clip.mp4", "bytes=0-9,20-29", {200, 500, 0, 500, ""}},
      {root / "folder", std::nullopt, {404, 0, 0, 0, ""}},
      {root / "missing.mp4", "bytes=0-1", {404, 0, 0, 0, ""}},
      {std::nullopt, std::nullopt, {404, 0, 0, 0, ""}},
  };
  // The length counts both ends: from 450 to 499 is 50 bytes. A 416 keeps the file's size but has
  // no offset or length.
  for (const auto& c : cases) {
    EXPECT_EQ(plan_asset_answer(c.file, c.range, kLimit), c.expected)
        << (c.file ? c.file->native() : "none") << " " << c.range.value_or("");
  }
}

// The extension is matched without regard to case, and a name without one gets the general binary
// type. No file is created here: the name alone decides.
TEST(PageFilesTest, MimeTypesByExtension) {
  EXPECT_EQ(mime_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("assets/app-1.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("clip.webm"), "video/webm");
  EXPECT_EQ(mime_type_for("song.mp3"), "audio/mpeg");
  EXPECT_EQ(mime_type_for("README"), "application/octet-stream");
}

// The file server's origin sits beside the asset scheme in the picture and media sources only.
TEST(PageFilesTest, SecurityPolicy) {
  // Without a server its origin goes together with its space, leaving single spaces between the
  // sources.
  EXPECT_EQ(page_security_policy(std::nullopt),
            "default-src 'self'; img-src 'self' data: asset: blob:; media-src 'self' asset: blob:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:");
  EXPECT_EQ(page_security_policy("http://127.0.0.1:41234"),
            "default-src 'self'; img-src 'self' data: asset: http://127.0.0.1:41234 blob:; "
            "media-src 'self' asset: http://127.0.0.1:41234 blob:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:");
}

TEST(PageFilesTest, PageCopyOfThePolicyNamesTheFileServer) {
  // The placeholder stands once before a semicolon and once before another source, so both a
  // replacement that stops at the first match and a removal that leaves a stray space would show.
  const std::string meta =
      "<meta content=\"img-src 'self' asset: http://asset.localhost; media-src asset: "
      "http://asset.localhost blob:\">";
  struct {
    std::optional<std::string_view> origin;
    const char* page;
  } cases[] = {
      {"http://127.0.0.1:5000",
       "<meta content=\"img-src 'self' asset: http://127.0.0.1:5000; media-src asset: "
       "http://127.0.0.1:5000 blob:\">"},
      {std::nullopt, "<meta content=\"img-src 'self' asset:; media-src asset: blob:\">"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(with_file_origin(meta, c.origin), c.page);
  // A page without the placeholder comes back unchanged, even when an origin is given.
  EXPECT_EQ(with_file_origin("<p>no policy</p>", "http://127.0.0.1:5000"), "<p>no policy</p>");
}

}  // namespace
}  // namespace tovik
