// Hostile page trees: files made to crash the page walk or to cost far more memory or time than
// their size suggests, on every road that opens a PDF. Each opening runs in a child process, so
// that a crash is seen as one, its peak resident size can be measured apart from the rest of the
// tests, and a hang ends at a limit of processor time instead of stalling the run.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/pdf/compress_pdf_images.hpp"
#include "core/pdf/internal/object_streams.hpp"
#include "core/pdf/internal/page_tree.hpp"
#include "core/pdf/internal/pdf_checks.hpp"
#include "core/pdf/markup_pdf.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdf/page_assembly.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using pdf_testing::write_raw_pdf;
using testing::ScratchFolder;

// What qpdf and the sanitizers need besides the document; a refused tree stays well under it.
constexpr long kPeakKib = 512 * 1024;
// Processor time, not the clock's: generous for the sanitizers, passed by a walk that never ends.
constexpr rlim_t kCpuSeconds = 30;

struct Outcome {
  bool finished = false;  // exited by itself within the processor time
  std::string answer;     // the count, or the failure's text
  long peak_kib = 0;
  double cpu_seconds = 0;
};

// Runs `work` in a child and reports how it ended; the pipe carries the answer back.
Outcome in_child(const std::function<std::string()>& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const rlimit cpu{kCpuSeconds, kCpuSeconds + 5};
    setrlimit(RLIMIT_CPU, &cpu);
    const std::string report = work();
    size_t at = 0;
    while (at < report.size()) {
      const ssize_t n = write(pipe_ends[1], report.data() + at, report.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  Outcome out;
  if (child < 0) {
    close(pipe_ends[0]);
    return out;
  }
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    out.answer.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  out.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.peak_kib = usage.ru_maxrss;
  out.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return out;
}

std::string answer(const Result<size_t>& count) {
  return count ? std::to_string(*count) : error_text(count.error());
}

std::string answer(const Result<void>& done) {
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
    EXPECT_EQ(opened.answer, expected(c.opened)) << c.name;
    EXPECT_EQ(counted.answer, expected(c.counted)) << c.name;
  }
}

// A PDF whose catalogue, page tree and page are stored in one Flate object stream followed by
// `padding` spaces, with a cross-reference stream.
std::string object_stream_pdf(size_t padding) {
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
  std::string offsets, body;
  for (size_t i = 0; i < std::size(objects); ++i) {
    offsets += std::to_string(i + 1) + " " + std::to_string(body.size()) + " ";
    body += objects[i] + "\n";
  }
  offsets += "\n";
  Pl_Buffer deflated("deflated");
  Pl_Flate flate("deflate", &deflated, Pl_Flate::a_deflate);
  const std::string plain = offsets + body;
  flate.write(reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  const std::string spaces(size_t{1} << 20, ' ');
  for (size_t left = padding; left > 0;) {
    const size_t n = std::min(left, spaces.size());
    flate.write(reinterpret_cast<const unsigned char*>(spaces.data()), n);
    left -= n;
  }
  flate.finish();
  auto data = deflated.getBufferSharedPointer();
  std::string pdf = "%PDF-1.5\n";
  const size_t stream_at = pdf.size();
  pdf += "4 0 obj\n<< /Type /ObjStm /N 3 /First " + std::to_string(offsets.size()) +
         " /Filter /FlateDecode /Length " + std::to_string(data->getSize()) + " >>\nstream\n";
  pdf.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  pdf += "\nendstream\nendobj\n";
  const size_t xref_at = pdf.size();
  // Rows of /W [1 4 2]: the free head, objects 1-3 in stream 4, then 4 and 5 in the file.
  std::string rows;
  auto row = [&](int type, uint32_t field, uint16_t index) {
    rows.push_back(static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8)
      rows.push_back(static_cast<char>(field >> shift));
    rows.push_back(static_cast<char>(index >> 8));
    rows.push_back(static_cast<char>(index));
  };
  row(0, 0, 65535);
  for (uint16_t i = 0; i < 3; ++i)
    row(2, 4, i);
  row(1, static_cast<uint32_t>(stream_at), 0);
  row(1, static_cast<uint32_t>(xref_at), 0);
  pdf += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R /Length " +
         std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  pdf += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return pdf;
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
      EXPECT_EQ(outcome.answer, c.answer) << c.name;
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
    EXPECT_EQ(outcome.answer, sentence) << road;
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
