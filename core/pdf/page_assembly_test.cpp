/*
 * Checks the arranging, merging and splitting calls by running them on small PDFs built in a
 * scratch folder and reading the results back with qpdf. One hand-written source with an irregular
 * page tree feeds both the arranging and the merging tests, while plain blank files serve where
 * only counts and messages matter. pages_of reduces an output to box and rotation per page, and
 * qpdf_check judges the file's structure separately. Failing calls are checked for their exact
 * sentence or its beginning, and in several cases for leaving no output behind.
 */
#include "core/pdf/page_assembly.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/pdf/open_pdf.hpp"
#include "core/pdf/testing/pdf_checks.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::ScratchFolder;

using namespace pdf_testing;
namespace fs = std::filesystem;

// Page 1 inherits its box, resources and turn (Rotate 90) from a middle node; page 2 has its own
// box given indirectly, Rotate 270 and a link to page 3; page 3 has the real Rotate 90.0; page 4
// has no box anywhere. The document has information and an outline, which must not survive.
void write_odd_tree(const fs::path& path) {
  // The references count objects from 1 in list order: the third entry is the middle node 3 0 R,
  // the bare array is 7 0 R and the outline is 12 0 R. Inserting or moving an entry means
  // renumbering the references to everything after it.
  write_raw_pdf(path,
                {"<< /Type /Catalog /Pages 2 0 R /Outlines 12 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R 8 0 R 9 0 R] /Count 4 >>",
                 "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] "
                 "/Rotate 90 /Resources << /Font << /F1 5 0 R >> >> >>",
                 "<< /Type /Page /Parent 3 0 R /Contents 6 0 R >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                 stream_object("", "BT /F1 12 Tf 20 20 Td (one) Tj ET"), "[0 0 200 100]",
                 "<< /Type /Page /Parent 2 0 R /MediaBox 7 0 R /Rotate 270 /Annots [11 0 R] >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] /Rotate 90.0 >>",
                 "<< /Type /Page /Parent 2 0 R >>",
                 "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [9 0 R /Fit] >>",
                 "<< /Type /Outlines /Count 0 >>"});
  // Four pages: object 10 joins the root's kids as well.
  std::string bytes = read_file(path);
  // The length 25 is exactly that of the text searched for, and 11 is that of the /Root entry
  // below. /Count already says 4, so only the list of kids grows. If the text in the literal above
  // is changed and find comes back empty, replace throws instead of editing the wrong place.
  bytes.replace(bytes.find("/Kids [3 0 R 8 0 R 9 0 R]"), 25, "/Kids [3 0 R 8 0 R 9 0 R 10 0 R]");
  bytes.replace(bytes.find("/Root 1 0 R"), 11, "/Root 1 0 R /Info 13 0 R");
  write_file(path, bytes);
}

// What the tests compare for one output page, copied out as plain values so that it outlives the
// QPDF object it was read from.
struct PageFacts {
  // The array as qpdf prints it with references followed, for example "[ 0 0 200 100 ]" with its
  // inner spaces, so a direct and an indirect box compare alike.
  std::string media_box;
  // Stays -1 when the key is absent or isn't an integer object, so a real such as 90.0 carried
  // over unchanged would fail a comparison with 90.
  long long rotate;
};

// Reads each page's own dictionary without looking at its parents. A box or rotation left to
// inheritance in the output would therefore show up as null or -1, which is how the tests see that
// inherited values were written onto the page itself.
std::vector<PageFacts> pages_of(const fs::path& pdf) {
  QPDF q;
  q.processFile(pdf.c_str());
  std::vector<PageFacts> out;
  for (QPDFObjectHandle page : q.getAllPages()) {
    out.push_back({page.getKey("/MediaBox").unparseResolved(),
                   page.getKey("/Rotate").isInteger() ? page.getKey("/Rotate").getIntValue() : -1});
  }
  return out;
}

// The extremes matter here: 1e300 is held to the largest 32-bit value, and adding that value to
// itself gives 4294967294, which leaves 254 after division by 360. A sum taken in 32 bits would
// have overflowed before the reduction.
TEST(Rotation, OneRuleForEveryReader) {
  EXPECT_EQ(rotation_value(90, true), 90);
  EXPECT_EQ(rotation_value(90.0, false), 90);
  EXPECT_EQ(rotation_value(45.5, false), 0);
  EXPECT_EQ(rotation_value(std::nullopt, false), 0);
  EXPECT_EQ(rotation_value(1e300, false), 2147483647);
  EXPECT_EQ(combined_rotation(270, 180), 90);
  EXPECT_EQ(combined_rotation(0, -90), 270);
  EXPECT_EQ(combined_rotation(0, 450), 90);
  EXPECT_EQ(combined_rotation(2147483647, 2147483647), (2LL * 2147483647) % 360);
}

TEST(AssemblePages, PicksInOrderWithInheritedAttributesAndTurns) {
  ScratchFolder dir;
  write_odd_tree(dir / "odd.pdf");
  // Establishes that the edited source opens at all, so that a later failure points at the
  // assembly and not at the fixture.
  ASSERT_TRUE(open_pdf(dir / "odd.pdf"));
  const std::vector<fs::path> sources = {dir / "odd.pdf"};
  // Each pick is source, 0-based page, added turn. The rotations expected below follow from the
  // sources' own: 90 + 0 = 90, 90 + 90 = 180, 270 + 180 = 450 and so 90, 0 - 90 and so 270, then
  // the first page once more.
  const std::vector<Pick> picks = {{0, 2, 0}, {0, 0, 90}, {0, 1, 180}, {0, 3, -90}, {0, 2, 0}};
  const fs::path out = dir / "odd arranged.pdf";
  ASSERT_TRUE(assemble_pages(sources, picks, out));
  EXPECT_EQ(qpdf_check(out).status, 0) << qpdf_check(out).output;

  const auto pages = pages_of(out);
  // Stops the test on a wrong count, since the loop and the later checks index both lists by
  // position.
  ASSERT_EQ(pages.size(), 5u);
  const struct {
    const char* box;
    long long rotate;
  } want[] = {{"[ 0 0 500 500 ]", 90},
              {"[ 0 0 300 400 ]", 180},
              {"[ 0 0 200 100 ]", 90},
              {"[ 0 0 612 792 ]", 270},
              {"[ 0 0 500 500 ]", 90}};
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].media_box, want[i].box) << i;
    EXPECT_EQ(pages[i].rotate, want[i].rotate) << i;
  }

  // Opened again because pages_of gives only boxes and rotations; the trailer, the catalogue and
  // the link need live handles.
  QPDF q;
  q.processFile(out.c_str());
  EXPECT_FALSE(q.getTrailer().hasKey("/Info"));
  EXPECT_FALSE(q.getRoot().hasKey("/Outlines"));
  EXPECT_EQ(q.getPDFVersion(), "1.7");
  auto all = q.getAllPages();
  // The inherited font came along with the page.
  EXPECT_TRUE(all[1].getKey("/Resources").getKey("/Font").getKey("/F1").isDictionary());
  // Page 3 was copied before page 2, so the link on page 2 points at its copy.
  auto dest = all[2].getKey("/Annots").getArrayItem(0).getKey("/Dest").getArrayItem(0);
  // Page 3 was picked twice, so two copies exist, at 0 and 4. The link has to name the first, the
  // one already there when page 2 was copied. Object identity is compared because both copies look
  // the same.
  EXPECT_EQ(dest.getObjGen(), all[0].getObjGen());
}

// The failing picks lie just past an end or far beyond it: source 2 of two files, page index 3 of
// three pages. The messages count pages from 1, so index 3 is reported as page 4.
TEST(AssemblePages, Refusals) {
  ScratchFolder dir;
  write_blank_pdf(dir / "three.pdf", 3);
  // Plain text under a PDF name serves twice: picks that leave it out must succeed, and a pick
  // that names it must fail with the error of opening it.
  write_file(dir / "locked.pdf", "not even a PDF");
  const std::vector<fs::path> sources = {dir / "three.pdf", dir / "locked.pdf"};
  const struct {
    std::vector<Pick> picks;
    const char* message;
  } cases[] = {
      {{}, "No pages were chosen."},
      {{{2, 0, 0}}, "A page refers to a missing file."},
      {{{0, 3, 0}}, "Page 4 doesn't exist."},
      {{{0, 0xFFFFFFFFFFull, 0}}, "Page 1099511627776 doesn't exist."},
      // The last index there is: its page number does not wrap to 0.
      {{{0, SIZE_MAX, 0}}, "Page 18446744073709551616 doesn't exist."},
  };
  for (const auto& c : cases) {
    const fs::path out = dir / "out.pdf";
    auto result = assemble_pages(sources, c.picks, out);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(error_text(result.error()), c.message);
    // A refused request must not leave even an empty file at the output path.
    EXPECT_FALSE(fs::exists(out));
  }
  // A source no pick names is never opened.
  EXPECT_TRUE(assemble_pages(sources, std::vector<Pick>{{0, 0, 0}}, dir / "fine.pdf"));
  // The same damaged source, now named by a pick, so it has to be opened and its error comes
  // through.
  auto bad = assemble_pages(sources, std::vector<Pick>{{1, 0, 0}}, dir / "bad.pdf");
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_text(bad.error()),
            "Couldn't open the PDF: locked.pdf isn't a PDF or is damaged.");
}

TEST(MergePdfs, EveryPageOfEveryFile) {
  ScratchFolder dir;
  write_blank_pdf(dir / "a.pdf", 2);
  write_odd_tree(dir / "b.pdf");
  // The first file is listed twice to show that a repeated source contributes its pages again: 2 +
  // 4 + 2 = 8. The odd tree's pages therefore sit at indices 2 to 5.
  const std::vector<fs::path> sources = {dir / "a.pdf", dir / "b.pdf", dir / "a.pdf"};
  ASSERT_TRUE(merge_pdfs(sources, dir / "merged.pdf"));
  EXPECT_EQ(qpdf_check(dir / "merged.pdf").status, 0);
  const auto pages = pages_of(dir / "merged.pdf");
  ASSERT_EQ(pages.size(), 8u);
  EXPECT_EQ(pages[2].rotate, 90);  // inherited
  EXPECT_EQ(pages[3].rotate, 270);
  EXPECT_EQ(pages[4].rotate, 90);  // 90.0 counts as 90

  // A well-formed document whose page tree has no kids. Opening it is no error, so the refusal has
  // to come from the total of pages being zero over both entries.
  write_raw_pdf(dir / "empty.pdf",
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  const std::vector<fs::path> empties = {dir / "empty.pdf", dir / "empty.pdf"};
  auto none = merge_pdfs(empties, dir / "none.pdf");
  ASSERT_FALSE(none);
  EXPECT_EQ(error_text(none.error()), "No pages were chosen.");
}

// Object 3 lists its own parent, object 2, as a kid, so a walk down the tree would go round for
// ever if nothing stopped it. The sound file comes first, which shows that the message names the
// file at fault and that nothing is written for the pages already found.
TEST(MergePdfs, CyclicPageTreeGetsASentence) {
  ScratchFolder dir;
  write_raw_pdf(dir / "cycle.pdf",
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"});
  write_blank_pdf(dir / "fine.pdf", 1);
  const std::vector<fs::path> sources = {dir / "fine.pdf", dir / "cycle.pdf"};
  auto result = merge_pdfs(sources, dir / "out.pdf");
  ASSERT_FALSE(result);
  // A match at position 0 makes this a prefix test: the file name is fixed, while the reason after
  // it is left open.
  EXPECT_EQ(error_text(result.error()).rfind("Couldn't open cycle.pdf: ", 0), 0u)
      << error_text(result.error());
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

TEST(SplitPdf, OneFilePerGroupInANewFolder) {
  ScratchFolder dir;
  write_blank_pdf(dir / "ten.pdf", 10);
  fs::create_directory(dir / "ten pages");  // taken: the next free name is used
  std::vector<double> progress;
  // An empty stop token can't be cancelled, so this context lets each split run to its end.
  TaskContext context(std::make_shared<const OutputSettings>(), {},
                      std::make_shared<const ProgressFn>([&](double v) { progress.push_back(v); }));
  auto files = split_pdf(dir / "ten.pdf", "1-3, 5, 8-", context);
  ASSERT_TRUE(files) << error_text(files.error());
  const fs::path folder = dir / "ten pages 2";
  ASSERT_EQ(*files, (std::vector<fs::path>{folder / "ten p1-3.pdf", folder / "ten p5.pdf",
                                           folder / "ten p8-10.pdf"}));
  // Compared before the later calls, which share this context and append to the same list.
  EXPECT_EQ(progress, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
  // The open range "8-" ends at page 10, so its file holds 3 pages and its name spells out the
  // end, p8-10.
  const size_t counts[] = {3, 1, 3};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(qpdf_check((*files)[i]).status, 0);
    EXPECT_EQ(*pdf_page_count((*files)[i]), counts[i]);
    EXPECT_EQ(pages_of((*files)[i])[0].media_box, "[ 0 0 595.28 841.89 ]");
  }

  // Blank ranges give one file per page. Both earlier folder names are taken by now, so these ten
  // go into "ten pages 3", as the listing at the end confirms.
  auto every = split_pdf(dir / "ten.pdf", "", context);
  ASSERT_TRUE(every);
  ASSERT_EQ(every->size(), 10u);
  EXPECT_EQ((*every)[9].filename(), "ten p10.pdf");

  auto bad = split_pdf(dir / "ten.pdf", "0", context);
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_text(bad.error()), "Pages 0 are outside 1–10.");

  std::stop_source stop;
  // Stopped before the call starts, so the test of the token ahead of the first group already ends
  // the split.
  stop.request_stop();
  TaskContext cancelled(std::make_shared<const OutputSettings>(), stop.get_token(),
                        std::make_shared<const ProgressFn>([](double) {}));
  auto none = split_pdf(dir / "ten.pdf", "1, 2", cancelled);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is_cancelled());
  // The folders are built under hidden names and appear whole: the cancelled one left nothing.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.insert(entry.path().filename().native());
  // An exact listing, hidden names included, so leftovers of the "0" request or of the cancelled
  // one would both show.
  EXPECT_EQ(left, (std::set<std::string>{"ten.pdf", "ten pages", "ten pages 2", "ten pages 3"}));
}

// Enough parts to be written side by side: every part still holds its own page, the names
// follow the groups' order (a repeated group numbered as one thread numbers it), and progress
// only grows.
TEST(SplitPdf, ManyPartsKeepTheirPagesAndTheirOrder) {
  // Group 0 and group 1 both hold page 1, and from there on group g holds page g, so 80 pages give
  // 81 files. Page 1 appears twice to force a name clash within the folder.
  ScratchFolder dir;
  constexpr size_t kPages = 80;
  std::vector<RawPage> pages;
  for (size_t i = 1; i <= kPages; ++i)
    pages.emplace_back(fmt::format("BT /F1 12 Tf 72 700 Td (page {}) Tj ET", i));
  // Each page carries its own number in its content, so a part that received another part's page
  // is noticed.
  write_pages_pdf(dir / "doc.pdf", pages);
  std::string ranges = "1, 1";
  for (size_t i = 2; i <= kPages; ++i)
    ranges += fmt::format(", {}", i);
  std::vector<double> progress;
  std::mutex progress_lock;
  TaskContext context(std::make_shared<const OutputSettings>(), {},
                      std::make_shared<const ProgressFn>([&](double v) {
                        // The callback may run on several threads when parts are written side by
                        // side, and push_back on a shared vector needs the lock.
                        std::lock_guard hold(progress_lock);
                        progress.push_back(v);
                      }));
  auto files = split_pdf(dir / "doc.pdf", ranges, context);
  ASSERT_TRUE(files) << error_text(files.error());
  ASSERT_EQ(files->size(), kPages + 1);
  const fs::path folder = dir / "doc pages";
  EXPECT_EQ((*files)[0], folder / "doc p1.pdf");
  EXPECT_EQ((*files)[1], folder / "doc p1 2.pdf");
  for (size_t g = 0; g < files->size(); ++g) {
    // Maps a group back to its page: groups 0 and 1 are page 1, group 2 is page 2, group 80 is
    // page 80.
    const size_t page = g == 0 ? 1 : g;
    if (g > 1) {
      EXPECT_EQ((*files)[g], folder / fmt::format("doc p{}.pdf", page));
    }
    EXPECT_EQ(
        page_contents((*files)[g]),
        (std::vector<std::string>{fmt::format("BT /F1 12 Tf 72 700 Td (page {}) Tj ET", page)}))
        << (*files)[g];
  }
  EXPECT_EQ(qpdf_check((*files)[40]).status, 0);
  // One report per group, repeated groups included. The order is that of arrival, so a late report
  // of a smaller share would break the sorting test.
  ASSERT_EQ(progress.size(), files->size());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);
}

}  // namespace
}  // namespace tovik
