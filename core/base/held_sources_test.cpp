#include "core/base/held_sources.hpp"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/input_file.hpp"
#include "core/base/output_file.hpp"
#include "core/base/publishing.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class HeldSourcesTest : public ::testing::Test {
 protected:
  fs::path put(const std::string& name, const std::string& text, mode_t mode) {
    fs::path path = scratch_.write(name, text);
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string read(const fs::path& path) {
    Result<std::string> bytes = read_whole_file(path, 1024);
    return bytes ? *bytes : "error: " + error_text(bytes.error());
  }

  testing::ScratchFolder scratch_;
};

// Whatever the name becomes after the hold, readers, programs and the permission limit all go by
// the file it led to when it was held; once the hold ends, the name counts again.
TEST_F(HeldSourcesTest, ANameSwappedAfterTheHoldChangesNothing) {
  const fs::path notes = put("notes.txt", "shared", 0644);
  const fs::path secret = put("secret.txt", "private", 0600);
  const fs::path result = scratch_ / "notes.html";
  {
    const SourceHold hold(std::span(&notes, 1));
    fs::remove(notes);
    fs::create_symlink(secret, notes);
    EXPECT_EQ(read(notes), "shared");
    limit_result_to_source(result, notes);
    EXPECT_EQ(result_mode_limit(result), 0644u);
    const std::optional<fs::path> program_path = held_source_path(notes);
    ASSERT_TRUE(program_path);
    EXPECT_TRUE(program_path->native().starts_with("/proc/")) << *program_path;
    EXPECT_EQ(read(*program_path), "shared");
  }
  EXPECT_FALSE(held_source(notes));
  EXPECT_EQ(read(notes), "private");
  forget_result_mode(result);
}

// What is not a regular file when held is refused by every reader, and a name that led nowhere
// stays that failure even when something appears under it later.
TEST_F(HeldSourcesTest, ReadersTakeTheKindAndFailureTheHoldFound) {
  ASSERT_EQ(::mkfifo((scratch_ / "pipe.wav").c_str(), 0644), 0);
  const fs::path folder = scratch_.make_folder("folder.txt");
  struct {
    fs::path path;
    int code;
  } cases[] = {
      {scratch_ / "pipe.wav", ENODEV},
      {folder, EISDIR},
      {scratch_ / "gone.txt", ENOENT},
  };
  for (const auto& c : cases) {
    const SourceHold hold(std::span(&c.path, 1));
    if (c.code == ENOENT) put("gone.txt", "arrived", 0644);
    Result<InputFile> file = InputFile::open(c.path);
    ASSERT_FALSE(file) << c.path;
    EXPECT_EQ(file.error().io_code().value(), c.code) << c.path;
    EXPECT_EQ(held_source_path(c.path).has_value(), c.code != ENOENT) << c.path;
  }
}

// A file the source makes its reader read narrows the results reserved before and after it is
// counted, and two holds of one name share what was counted.
TEST_F(HeldSourcesTest, CountedFilesNarrowEveryResultOfTheSource) {
  const fs::path drawing = put("drawing.svg", "<svg/>", 0644);
  const fs::path before = scratch_ / "drawing.png";
  const fs::path after = scratch_ / "drawing.pdf";
  const SourceHold first(std::span(&drawing, 1));
  {
    const SourceHold second(std::span(&drawing, 1));
    limit_result_to_source(before, drawing);
    count_among_sources(drawing, 0600);
  }
  limit_result_to_source(after, drawing);
  EXPECT_EQ(result_mode_limit(before), 0600u);
  EXPECT_EQ(result_mode_limit(after), 0600u);
  forget_result_mode(before);
  forget_result_mode(after);
}

// A file counted while its result is being written, after the result was made, still closes it
// to others before it is published.
TEST_F(HeldSourcesTest, AFileCountedWhileTheResultIsWrittenNarrowsItWhenPublished) {
  const mode_t old_umask = ::umask(022);
  const fs::path drawing = put("drawing.svg", "<svg/>", 0644);
  const fs::path reserved = scratch_ / "drawing.png";
  const SourceHold hold(std::span(&drawing, 1));
  limit_result_to_source(reserved, drawing);
  Result<OutputFile> file = OutputFile::create(reserved);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write(std::string_view("picture")));
  count_among_sources(drawing, 0600);
  Result<fs::path> published = file->publish();
  ::umask(old_umask);
  ASSERT_TRUE(published) << error_text(published.error());
  struct stat st {};
  ASSERT_EQ(::stat(published->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tovik
