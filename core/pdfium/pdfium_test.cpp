/*
 * Exercises the renderer from finding the shared library to reading a page. The loader tests hand
 * made-up folders straight to the internal search, so they never touch the process-wide result,
 * except the one in which four threads ask for it together. The document tests share a fixture
 * that takes that kept result, writes a small generated PDF into a scratch folder, then opens it,
 * takes a page and draws or reads it. Tests that need the real library skip themselves when the
 * source tree doesn't hold it, so a pass without it covers much less.
 */
#include "core/pdfium/pdfium.hpp"

#include <cstdlib>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pdfium/internal/library.hpp"
#include "core/testing/raw_pdf.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using pdfium_internal::candidate_folders;
using pdfium_internal::load_from;
using testing::ScratchFolder;

const fs::path kInstalled = fs::path(TOVIK_PDFIUM_SOURCE_DIR) / "libpdfium.so";

// A one-page PDF of 200 x 100 points drawing `content`.
std::string page_pdf(const std::string& content) {
  // The references inside the strings count from 1 in list order: "4 0 R" is the content stream
  // and "5 0 R" the font. Inserting or moving an entry means renumbering them.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  return testing::raw_pdf(objects);
}

std::string hello_pdf() {
  return page_pdf("BT /F1 24 Tf 20 40 Td (Hello) Tj ET");
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave only the helper and the test would go on.
#define REQUIRE_INSTALLED()                                                      \
  if (!fs::is_regular_file(kInstalled)) {                                        \
    GTEST_SKIP() << "libpdfium.so is not installed (scripts/pdfium/install.sh)"; \
  }

TEST(PdfiumLoader, CandidateFoldersInOrder) {
  EXPECT_EQ(candidate_folders(fs::path("/a"), "/b", "/c"),
            (std::vector<fs::path>{"/a", "/b", "/c"}));
  EXPECT_EQ(candidate_folders(std::nullopt, nullptr, "/c"), (std::vector<fs::path>{"/c"}));
  // An environment variable that is set but empty counts as unset, and an empty source tree adds
  // no folder.
  EXPECT_EQ(candidate_folders(std::nullopt, "", ""), (std::vector<fs::path>{}));
}

TEST(PdfiumLoader, NothingAnywhereIsNotInstalled) {
  ScratchFolder scratch;
  // The fallback goes to the system's library search, so it needs a name that no machine has; the
  // real name could succeed where PDFium is installed system-wide.
  auto load = load_from({scratch.make_folder("empty")}, "libtovik-no-such-library.so");
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error(), "The PDF renderer (PDFium) isn't installed.");
}

TEST(PdfiumLoader, FolderNamedLikeTheLibraryIsPassedOver) {
  REQUIRE_INSTALLED();
  ScratchFolder scratch;
  const fs::path first = scratch.make_folder("first");
  fs::create_directory(first / "libpdfium.so");
  const fs::path second = scratch.make_folder("second");
  fs::copy_file(kInstalled, second / "libpdfium.so");
  EXPECT_TRUE(load_from({first, second}, "libtovik-no-such-library.so"));
}

TEST(PdfiumLoader, FirstCandidateDecidesEvenWhenDamaged) {
  REQUIRE_INSTALLED();
  ScratchFolder scratch;
  const fs::path damaged = scratch.make_folder("damaged");
  scratch.write("damaged/libpdfium.so", "not a library");
  const fs::path sound = scratch.make_folder("sound");
  fs::copy_file(kInstalled, sound / "libpdfium.so");
  // Both the later folder and the fallback would load, so a failure here shows that neither is
  // tried once a candidate file exists.
  auto load = load_from({damaged, sound}, kInstalled.string());
  ASSERT_FALSE(load);
  EXPECT_NE(load.error().find("couldn't be loaded"), std::string::npos) << load.error();
}

TEST(PdfiumLoader, LibraryWithoutTheFunctionsIsRefused) {
  // Any shared library that is not PDFium: the C library's maths library is always there.
  Dl_info info{};
  // RTLD_NOLOAD gives a handle only if the library is already in the process. The address of one
  // of its functions then leads to its file, wherever the system keeps it.
  void* handle = ::dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(::dladdr(::dlsym(handle, "cos"), &info), 0);
  ScratchFolder scratch;
  const fs::path folder = scratch.make_folder("other");
  fs::copy_file(info.dli_fname, folder / "libpdfium.so");
  auto load = load_from({folder}, "libtovik-no-such-library.so");
  ASSERT_FALSE(load);
  // Binding goes through all the functions but keeps the first missing name, so the message names
  // the first one bound.
  EXPECT_NE(load.error().find("lacks the function FPDF_InitLibrary"), std::string::npos)
      << load.error();
}

TEST(PdfiumLoader, LoadsOnceForConcurrentCallers) {
  std::vector<const PdfiumLoad*> seen(4);
  {
    // The inner scope ends by joining the threads, so every slot is filled before it is read. Each
    // thread writes only its own slot, and the vector never grows meanwhile.
    std::vector<std::jthread> threads;
    for (auto& slot : seen)
      threads.emplace_back([&slot] { slot = &init_pdfium_once(); });
  }
  for (const auto* load : seen)
    EXPECT_EQ(load, seen[0]);
  // The shared address must hold even for a failed load; success is expected only where the
  // library is installed.
  if (fs::is_regular_file(kInstalled)) {
    EXPECT_TRUE(*seen[0]) << seen[0]->error();
  }
}

TEST(PdfiumLoader, UnavailableCarriesTheReason) {
  const PdfiumLoad failed = Unexpected(std::string("The PDF renderer (PDFium) isn't installed."));
  EXPECT_EQ(error_text(pdfium_unavailable(failed)),
            "PDF rendering isn't available: The PDF renderer (PDFium) isn't installed.");
}

// The loaded renderer and a folder holding hello.pdf, for the tests that open documents.
class Pdfium : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_INSTALLED();
    ASSERT_TRUE(load) << load.error();
    scratch.write("docs/hello.pdf", hello_pdf());
  }

  // Bound before SetUp runs, so the load is attempted even when the test is then skipped. The
  // members below build on each other and must keep this order.
  const PdfiumLoad& load = init_pdfium_once();
  ScratchFolder scratch;
  const fs::path folder = scratch / "docs";
  const fs::path hello = folder / "hello.pdf";
};

TEST_F(Pdfium, OpensRendersAndReadsAPage) {
  auto document = (*load)->open(hello);
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(document->page_count(), 1u);
  auto page = document->page(0);
  ASSERT_TRUE(page) << page.error();
  EXPECT_DOUBLE_EQ(page->width(), 200);
  EXPECT_DOUBLE_EQ(page->height(), 100);

  // Whatever the pixels held before is drawn over: they come uncleared.
  std::vector<uint8_t> rgba(100 * 50 * 4, 0x5A);
  auto drawn = page->draw(rgba, 100, 50);
  ASSERT_TRUE(drawn) << drawn.error();
  // White paper, black ink, all opaque.
  size_t dark = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    EXPECT_EQ(rgba[i + 3], 255);
    if (rgba[i] < 128) ++dark;
  }
  // At half scale the picture has 5000 pixels. More than 20 dark ones rule out a blank page, and
  // fewer than half rule out a background that isn't white.
  EXPECT_GT(dark, 20u);
  EXPECT_LT(dark, 2500u);

  EXPECT_EQ(page->text(), std::u16string(u"Hello"));
}

// The library draws blue first unless told otherwise; our pictures are red first.
TEST_F(Pdfium, DrawsRedFirst) {
  const fs::path red = scratch.write("docs/red.pdf", page_pdf("1 0 0 rg 0 0 200 100 re f"));
  auto document = (*load)->open(red);
  ASSERT_TRUE(document) << document.error();
  auto page = document->page(0);
  ASSERT_TRUE(page) << page.error();
  std::vector<uint8_t> rgba(20 * 10 * 4, 0x5A);
  auto drawn = page->draw(rgba, 20, 10);
  ASSERT_TRUE(drawn) << drawn.error();
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // With blue first, each pixel would read 0, 0, 255, 255 instead.
    ASSERT_EQ((std::vector<uint8_t>(rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                    rgba.begin() + static_cast<std::ptrdiff_t>(i) + 4)),
              (std::vector<uint8_t>{255, 0, 0, 255}))
        << "pixel " << i / 4;
  }
}

TEST_F(Pdfium, RefusesMissingPagesFilesAndHugeBitmaps) {
  scratch.write("docs/junk.pdf", "this is no PDF");

  auto document = (*load)->open(hello);
  ASSERT_TRUE(document);
  // The first index past the end, one that turns negative as an int, and the largest, whose page
  // number 4294967296 needs 64 bits.
  for (uint32_t index : {1u, 0x80000000u, 0xFFFFFFFFu}) {
    auto page = document->page(index);
    ASSERT_FALSE(page) << index;
    EXPECT_EQ(page.error(), "Page " + std::to_string(uint64_t{index} + 1) + " doesn't exist.");
  }
  auto page = document->page(0);
  ASSERT_TRUE(page);
  std::vector<uint8_t> pixels(10 * 10 * 4);
  // This would take 40,000,000,000 bytes against a limit of 536,870,912. The picture's size is
  // checked before the buffer's, so the small buffer plays no part.
  EXPECT_FALSE(page->draw(pixels, 100000, 100000));
  EXPECT_EQ(bitmap_refusal(100000, 100000),
            "a picture of 100000 × 100000 pixels would be too large.");
  // An empty buffer matches 0 × 10 pixels exactly, so only the check for a zero side can refuse
  // this.
  EXPECT_FALSE(page->draw(std::span<uint8_t>(pixels).first(0), 0, 10));
  // Pixels of another size than the picture's are never written past.
  EXPECT_FALSE(page->draw(pixels, 11, 10));
  // One byte short of the 400 needed; the call above needs 440.
  EXPECT_FALSE(page->draw(std::span<uint8_t>(pixels).first(399), 10, 10));
  EXPECT_TRUE(page->draw(pixels, 10, 10));

  EXPECT_EQ((*load)->open(folder / "junk.pdf").error(), "junk.pdf isn't a PDF or is damaged.");
  EXPECT_EQ((*load)->open(folder / "missing.pdf").error(), "missing.pdf doesn't exist.");
}

// The library would open a path itself and wait on a pipe for a writer, holding the lock that
// every other render needs; only regular files reach it, and the next document still opens.
TEST_F(Pdfium, RefusesWhatIsNoRegularFileAndStillAnswersAfter) {
  // Nothing ever writes to this pipe, so an open that waited for a writer would hang the test.
  ASSERT_EQ(::mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
  fs::create_directory(folder / "folder.pdf");

  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"pipe.pdf", "pipe.pdf isn't a regular file."},
      {"folder.pdf", "folder.pdf is a folder."},
  };
  for (const auto& c : cases) {
    auto document = (*load)->open(folder / c.file);
    ASSERT_FALSE(document) << c.file;
    EXPECT_EQ(document.error(), c.reason);
  }
  auto document = (*load)->open(hello);
  ASSERT_TRUE(document) << document.error();
  auto page = document->page(0);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->text(), std::u16string(u"Hello"));
}

// The library reads through positioned reads of the open file: the document stays readable
// after its name is gone, and reading past a file that shrank is damage, not a crash.
TEST_F(Pdfium, ReadsTheOpenFileNotThePath) {
  auto document = (*load)->open(hello);
  ASSERT_TRUE(document) << document.error();
  // Removing the name first makes the write below create a new file; writing over the old one
  // would change the very bytes the document still reads. The page is loaded only after the swap.
  fs::remove(hello);
  scratch.write("docs/hello.pdf", "this is no PDF");
  auto page = document->page(0);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->text(), std::u16string(u"Hello"));
}

}  // namespace
}  // namespace tovik
