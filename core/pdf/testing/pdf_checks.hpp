// Test support for the PDF module: reading files back, and the outside
// programs that judge a PDF (qpdf --check, pdftoppm). Used only by the module's tests; one
// instance per test, on the test's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::pdf_testing {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

struct ProgramRun {
  int status = -1;     // exit status, -1 when the program could not be run
  std::string output;  // standard output and error together
};

// qpdf --check on the file; status 0 means no errors and no warnings.
ProgramRun qpdf_check(const std::filesystem::path& pdf);

// Renders every page with pdftoppm into `folder` and gives the number of page pictures made, or
// -1 when pdftoppm failed.
int render_pages(const std::filesystem::path& pdf, const std::filesystem::path& folder);

// The decoded content streams of each page, in page order, read through qpdf.
std::vector<std::string> page_contents(const std::filesystem::path& pdf);

// Writes a plain PDF of `pages` empty A4 pages with our own writer.
void write_blank_pdf(const std::filesystem::path& path, size_t pages);

// Writes a PDF whose objects 1, 2, ... are the given texts exactly (object 1 the catalogue),
// with a correct cross-reference table: any structure a test needs, odd ones included.
void write_raw_pdf(const std::filesystem::path& path, const std::vector<std::string>& objects);

// The text of a stream object: "<< {entries} /Length n >>" and the data.
std::string stream_object(const std::string& entries, const std::string& data);

// Flate data of `head` followed by `spaces` spaces, made a block at a time so that the decoded
// bytes are never held: a gigabyte of them takes about a megabyte.
std::string deflated_spaces(std::string_view head, uint64_t spaces);

// A PDF whose catalogue, page tree and one page are stored in one Flate object stream followed by
// `padding` spaces, with a cross-reference stream.
std::string object_stream_pdf(uint64_t padding);

// A raw PDF of pages with the given boxes and contents, Helvetica as /F1 on each page; its
// objects are 1 catalogue, 2 page tree, 3 font, then page and contents for each page.
struct RawPage {
  RawPage(std::string contents_ = "", std::string media_box_ = "[0 0 612 792]",
          std::string extra_ = "")
      : contents(std::move(contents_)),
        media_box(std::move(media_box_)),
        extra(std::move(extra_)) {}
  std::string contents;
  std::string media_box;
  std::string extra;  // more page entries, written as they are
};
void write_pages_pdf(const std::filesystem::path& path, const std::vector<RawPage>& pages);

}  // namespace tovik::pdf_testing
