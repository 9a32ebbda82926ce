// Hostile page trees: files made to crash the page walk or to cost far more memory or time than
// their size suggests, on every road that opens a PDF. Each opening runs in a child process, so
// that a crash is seen as one, its peak resident size can be measured apart from the rest of the
// tests, and a hang ends at a limit of processor time instead of stalling the run.
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/pdf/compress_pdf_images.hpp"
#include "core/pdf/internal/object_streams.hpp"
#include "core/pdf/internal/page_tree.hpp"
#include "core/pdf/markup_pdf.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdf/page_assembly.hpp"
#include "core/pdf/testing/pdf_checks.hpp"
#include "core/testing/child_run.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using pdf_testing::object_stream_pdf;
using pdf_testing::write_raw_pdf;
using testing::ScratchFolder;

// What qpdf and the sanitizers need besides the document; a refused tree stays well under it.
constexpr long kPeakKib = 512 * 1024;
// Processor time, not the clock's: generous for the sanitizers, passed by a walk that never ends.
constexpr rlim_t kCpuSeconds = 30;

using Outcome = testing::ChildRun;

// Runs `work` in a child limited to kCpuSeconds of processor time.
Outcome in_child(const std::function<std::string()>& work) {
  return testing::run_in_child(work, kCpuSeconds);
}

std::string answer(const Result<size_t>& count) {
  return count ? std::to_string(*count) : error_text(count.error());
}

std::string answer(const Result<std::filesystem::path>& done) {
  return done ? "done" : error_text(done.error());
}

// A catalogue over `depth` page-tree nodes, each the only kid of the one above, over one page.
std::vector<std::string> nested(size_t depth) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (size_t level = 0; level < depth; ++level) {
    objects.push_back("<< /Type /Pages /Kids [" + std::to_string(level + 3) + " 0 R] /Count 1 >>");
  }
  objects.push_back("<< /Type /Page /MediaBox [0 0 10 10] >>");
  return objects;
}

// One page listed `times` times by the tree's only node, which counts them all.
std::vector<std::string> repeated(size_t times) {
  std::string kids;
  for (size_t i = 0; i < times; ++i)
    kids += "3 0 R ";
  return {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(times) + " >>",
          "<< /Type /Page /MediaBox [0 0 10 10] >>"};
}

TEST(HostilePdfTest, PageTreesAreRefusedOrCountedWithinBounds) {
  ScratchFolder dir;
  const std::string deep = "its page tree is nested more than " +
                           std::to_string(pdf_internal::kDeepestPageTree) + " levels deep.";
  const std::string loops = "its page tree loops back on itself.";
  const std::string too_many = "it has more than " + std::to_string(kMostPdfPages) + " pages.";
  struct {
    const char* name;
    std::vector<std::string> objects;
    std::string opened;   // what open_pdf answers: the count, or the clause after the name
    std::string counted;  // what pdf_page_count answers
  } cases[] = {
      // Deep enough to overflow the stack of a recursive walk; its /Count is believable.
      {"deep.pdf", nested(100'000), deep, "1"},
      {"deepest.pdf", nested(pdf_internal::kDeepestPageTree), "1", "1"},
      // A node listing itself, and one reached twice; neither /Count is believable (a node with
      // more kids than pages), so counting walks too.
      {"loop.pdf",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 1 >>",
        "<< /Type /Page /MediaBox [0 0 10 10] >>"},
       loops,
       loops},
      {"shared.pdf",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 1 >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", "<< /Type /Page /MediaBox [0 0 10 10] >>"},
       loops,
       loops},
      // One page listed once more than the bound allows (qpdf would copy it for every listing);
      // its /Count is past the bound too, so counting walks and refuses.
      {"repeated.pdf", repeated(kMostPdfPages + 1), too_many, too_many},
      {"repeated a little.pdf", repeated(3), "3", "3"},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    write_raw_pdf(path, c.objects);
    auto expected = [&](const std::string& answer) {
      return answer.front() >= '0' && answer.front() <= '9'
                 ? answer
                 : "Couldn't open " + std::string(c.name) + ": " + answer;
    };
    const Outcome opened = in_child([&] {
      auto pdf = open_pdf(path);
      return pdf ? std::to_string(pdf->page_count()) : error_text(pdf.error());
    });
    const Outcome counted = in_child([&] { return answer(pdf_page_count(path)); });
    for (const auto* outcome : {&opened, &counted}) {
      EXPECT_TRUE(outcome->finished) << c.name;
      EXPECT_LT(outcome->peak_kib, kPeakKib) << c.name;
      EXPECT_LT(outcome->cpu_seconds, kCpuSeconds) << c.name;
    }
    EXPECT_EQ(opened.report, expected(c.opened)) << c.name;
    EXPECT_EQ(counted.report, expected(c.counted)) << c.name;
  }
}

TEST(HostilePdfTest, ObjectStreamsAreMeasuredBeforeTheyInflate) {
  ScratchFolder dir;
  const std::string refused =
      "Couldn't open padded.pdf: its object streams would inflate to more "
      "than " +
      std::to_string(pdf_internal::kMostObjectStreamBytes >> 20) + " MiB.";
  struct {
    const char* name;
    size_t padding;
    std::string answer;
  } cases[] = {
      {"plain.pdf", 1000, "1"},
      {"padded.pdf", pdf_internal::kMostObjectStreamBytes + 1, refused},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    pdf_testing::write_file(path, object_stream_pdf(c.padding));
    for (const bool whole : {true, false}) {
      const Outcome outcome = in_child([&] {
        if (!whole) return answer(pdf_page_count(path));
        auto pdf = open_pdf(path);
        return pdf ? std::to_string(pdf->page_count()) : error_text(pdf.error());
      });
      EXPECT_TRUE(outcome.finished) << c.name;
      EXPECT_EQ(outcome.report, c.answer) << c.name;
      // Nothing near the inflated size is ever held.
      EXPECT_LT(outcome.peak_kib, kPeakKib) << c.name;
    }
  }
  // From memory the same.
  auto from_memory =
      open_pdf_bytes(object_stream_pdf(pdf_internal::kMostObjectStreamBytes + 1), "padded.pdf");
  ASSERT_FALSE(from_memory.has_value());
  EXPECT_EQ(error_text(from_memory.error()), refused);
}

// Every road that reads pages answers a tree one level too deep with the same sentence and
// writes nothing.
TEST(HostilePdfTest, EveryRoadRefusesADeepTree) {
  ScratchFolder dir;
  const auto deep = dir / "deep.pdf";
  write_raw_pdf(deep, nested(pdf_internal::kDeepestPageTree + 1));
  const std::filesystem::path sources[] = {deep};
  const Pick picks[] = {{.source = 0, .page = 0, .rotate = 90}};
  const Mark marks[] = {{Mark::Box{}}};
  const auto out = dir / "out";
  std::filesystem::create_directory(out);
  const auto result = out / "result.pdf";
  const std::function<std::string()> roads[] = {
      [&] { return answer(merge_pdfs(sources, result)); },
      [&] { return answer(assemble_pages(sources, picks, result)); },
      [&] {
        auto parts = split_pdf(deep, "1", standalone_context({}));
        return parts ? std::string("done") : error_text(parts.error());
      },
      [&] { return answer(markup_pdf(deep, marks, result)); },
      [&] { return answer(compress_pdf_images(deep, result, standalone_context({}))); },
      [&] { return answer(strip_pdf_metadata(deep, result)); },
  };
  const std::string sentence = "Couldn't open deep.pdf: its page tree is nested more than " +
                               std::to_string(pdf_internal::kDeepestPageTree) + " levels deep.";
  for (size_t road = 0; road < std::size(roads); ++road) {
    const Outcome outcome = in_child(roads[road]);
    EXPECT_TRUE(outcome.finished) << road;
    EXPECT_EQ(outcome.report, sentence) << road;
    EXPECT_TRUE(std::filesystem::is_empty(out)) << road;
    // Split would have made its folder beside the source.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << road;
  }
}

TEST(HostilePdfTest, NamedPipeIsRefusedWithoutWaiting) {
  ScratchFolder dir;
  const auto pipe = dir / "pipe.pdf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string sentence =
      "Couldn't open pipe.pdf: it is a pipe, a socket or a device, not a file.";
  EXPECT_EQ(answer(pdf_page_count(pipe)), sentence);
  auto pdf = open_pdf(pipe);
  ASSERT_FALSE(pdf.has_value());
  EXPECT_EQ(error_text(pdf.error()), sentence);
}

}  // namespace
}  // namespace tovik
