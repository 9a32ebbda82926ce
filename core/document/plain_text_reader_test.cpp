#include "core/document/plain_text_reader.hpp"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/document/text_writers.hpp"
#include "core/testing/scratch_folder.hpp"
#include "core/text/text_file.hpp"

namespace tovik {
namespace {

Block code(std::string text) {
  return block::Code{std::move(text)};
}
const Block page_break = block::PageBreak{};

TEST(PlainTextReaderTest, Blocks) {
  struct {
    const char* name;
    std::string text;
    Document blocks;
  } cases[] = {
      {"empty", "", {}},
      {"blank lines only", "\n\n  \n\t\n\n", {}},
      {"two pieces", "one\ntwo\n\nthree\n", {code("one\ntwo"), code("three")}},
      {"windows line ends", "one\r\ntwo\r\n\r\nthree\r\n", {code("one\ntwo"), code("three")}},
      {"lone carriage return stays", "a\rb\r\rc", {code("a\rb\r\rc")}},
      {"three line feeds", "one\n\n\ntwo", {code("one"), code("\ntwo")}},
      {"leading indentation stays",
       "\n\n    indented\n  next  \nend   ",
       {code("    indented\n  next  \nend")}},
      {"form feed alone", "text\n\n\f\n\nmore", {code("text"), page_break, code("more")}},
      {"form feed with spaces around", "a\n\n  \f \n\nb", {code("a"), page_break, code("b")}},
      {"two form feeds are blank", "a\n\n\f\f\n\nb", {code("a"), code("b")}},
      {"form feed ending a line", "text\f\n\nmore", {code("text"), code("more")}},
      {"form feed inside text", "te\fxt", {code("te\fxt")}},
      {"trailing unicode space", "x\u00a0\u3000", {code("x")}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_plain_text(c.text), c.blocks) << c.name;
}

// What the plain-text writer makes of plain text, the reader makes back into the same blocks.
TEST(PlainTextReaderTest, RoundTripThroughWriter) {
  const char* texts[] = {
      "Title\n\nFirst paragraph\nwith two lines.\n\n\f\n\n    indented code\n\nlast",
      "a\r\nb\r\n\r\n\r\n\r\nc\n",
      "",
  };
  for (const char* text : texts) {
    Document blocks = read_plain_text(text);
    EXPECT_EQ(read_plain_text(write_plain_text(blocks)), blocks) << text;
  }
}

// How far the peak resident memory grows while `work` runs, in bytes. Measured in a child
// process, whose peak starts afresh, so that no earlier test's peak hides it.
template <class Work>
long peak_growth(Work work) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    work();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const long growth = (after.ru_maxrss - before.ru_maxrss) * 1024;
    (void)!::write(pipe_ends[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  long growth = -1;
  if (::read(pipe_ends[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return growth;
}

TEST(PlainTextReaderTest, ReadingATextFileTakesAFewTimesItsSize) {
  // A list of its pieces alone once took 16 bytes for every two line feeds, and growing it took
  // twice that: 18 times the file in all.
  constexpr size_t kBytes = size_t{16} << 20;
  struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"line feeds", std::string(kBytes, '\n')},
      {"windows line ends",
       [] {
         std::string text;
         for (size_t i = 0; i < kBytes / 2; ++i)
           text += "\r\n";
         return text;
       }()},
  };
  for (const auto& c : cases) {
    testing::ScratchFolder dir;
    const auto path = dir.write("hostile.txt", c.text);
    const long growth = peak_growth([&] {
      auto text = read_text_file(path);
      if (!text || !read_plain_text(*text).empty()) ::_exit(1);
    });
    ASSERT_GE(growth, 0) << c.name;
    EXPECT_LT(static_cast<size_t>(growth), 4 * kBytes) << c.name << ": " << growth;
  }
}

}  // namespace
}  // namespace tovik
