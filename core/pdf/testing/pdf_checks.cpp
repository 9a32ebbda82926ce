/*
 * Builds PDFs for tests and reads or judges the results. The checks hand a file to an outside
 * program through a shell and collect its exit status and output, or decode it in-process with
 * qpdf. The builders work at three levels: the module's own writer, raw object texts given to
 * raw_pdf, and a file assembled byte by byte where the offsets themselves matter.
 */
#include "core/pdf/testing/pdf_checks.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include "core/pdf/internal/new_pdf.hpp"
#include "core/testing/raw_pdf.hpp"

namespace tovik::pdf_testing {

namespace {

// Paths here are our own scratch paths; single quotes keep them one word for the shell.
std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.native()) {
    if (c == '\'') {
      // A single-quoted shell string cannot contain a single quote, so this closes the string,
      // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

ProgramRun run(const std::string& command) {
  ProgramRun result;
  // popen carries only standard output, so the redirection is what brings error messages into the
  // result.
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char chunk[4096];
  size_t n;
  // Reads to the end of the output before pclose, so the program is never left blocked on a full
  // pipe while we wait for it.
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    result.output.append(chunk, n);
  const int status = ::pclose(pipe);
  // The status is the shell's: a command it cannot find gives 127, and -1 means that the shell
  // itself did not exit normally.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

ProgramRun qpdf_check(const std::filesystem::path& pdf) {
  return run("qpdf --check " + quoted(pdf));
}

int render_pages(const std::filesystem::path& pdf, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // The last argument is a prefix, to which pdftoppm adds the page number and extension. At 24
  // dots per inch a page 612 points wide is only 204 pixels across, which keeps rendering quick.
  if (run("pdftoppm -r 24 -png " + quoted(pdf) + " " + quoted(folder / "page")).status != 0) {
    return -1;
  }
  int pictures = 0;
  // Counts every .png in the folder, whoever made it, so the folder must hold none beforehand for
  // the result to equal the pages rendered.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") ++pictures;
  }
  return pictures;
}

std::vector<std::string> page_contents(const std::filesystem::path& pdf) {
  QPDF qpdf;
  qpdf.processFile(pdf.c_str());
  std::vector<std::string> contents;
  for (auto& page : qpdf.getAllPages()) {
    std::string data;
    // A page may split its contents over several streams; they are joined in order with nothing
    // put between them. qpdf throws if the file or a stream cannot be read.
    for (auto& stream : QPDFPageObjectHelper(page).getPageContents()) {
      auto buffer = stream.getStreamData();
      data.append(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    }
    contents.push_back(std::move(data));
  }
  return contents;
}

void write_blank_pdf(const std::filesystem::path& path, size_t pages) {
  NewPdf pdf;
  // The page tree's number is reserved first because each page names it as /Parent before the list
  // of kids is complete.
  const uint32_t root = pdf.reserve();
  std::vector<PdfRef> kids;
  for (size_t i = 0; i < pages; ++i) {
    const uint32_t contents = pdf.add(PdfStream{{}, "q Q"});
    kids.push_back(PdfRef{pdf.add(PdfDict{{"Type", pdf_name("Page")},
                                          {"Parent", PdfRef{root}},
                                          {"Contents", PdfRef{contents}},
                                          {"Resources", PdfDict{}},
                                          {"MediaBox", PdfArray{0, 0, 595.28, 841.89}}})});
  }
  if (!finish_pdf(std::move(pdf), root, kids, path)) throw std::runtime_error("finish_pdf");
}

void write_raw_pdf(const std::filesystem::path& path, const std::vector<std::string>& objects) {
  write_file(path, testing::raw_pdf(objects));
}

std::string stream_object(const std::string& entries, const std::string& data) {
  // /Length counts the data alone, not the line break before endstream: "q Q" gives 3.
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

std::string deflated_spaces(std::string_view head, uint64_t spaces) {
  z_stream z{};
  // Z_RLE looks only for repeats of the preceding byte, which suits long runs of spaces and is
  // quick. Window bits of 15 give the zlib wrapper that FlateDecode expects.
  deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE);
  const std::vector<Bytef> block(1 << 20, ' ');
  std::vector<Bytef> chunk(1 << 16);
  std::string out;
  auto feed = [&](const Bytef* data, size_t size, int flush) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    // A full output chunk may mean that more is waiting, so deflate runs again until it leaves
    // room; by then it has taken all the input.
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(reinterpret_cast<const Bytef*>(head.data()), head.size(), Z_NO_FLUSH);
  for (uint64_t left = spaces; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    feed(block.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // Without this finishing call the data still buffered, the final block and the checksum would be
  // missing.
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

std::string object_stream_pdf(uint64_t padding) {
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
  std::string offsets, body;
  for (size_t i = 0; i < std::size(objects); ++i) {
    // Pairs of object number and offset, counted from the first object's start rather than the
    // stream's. The catalogue takes 33 bytes and a line break, so the header reads "1 0 2 34 3 76"
    // and /First is 15.
    offsets += std::to_string(i + 1) + " " + std::to_string(body.size()) + " ";
    body += objects[i] + "\n";
  }
  offsets += "\n";
  // The padding follows the last object, so it changes none of the offsets, only the decoded size.
  const std::string data = deflated_spaces(offsets + body, padding);
  std::string pdf = "%PDF-1.5\n";
  const size_t stream_at = pdf.size();
  pdf += "4 0 obj\n<< /Type /ObjStm /N 3 /First " + std::to_string(offsets.size()) +
         " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n";
  pdf += data;
  pdf += "\nendstream\nendobj\n";
  // Must be taken just before object 5 is appended: both that object's own row and startxref point
  // here.
  const size_t xref_at = pdf.size();
  // Rows of /W [1 4 2]: the free head, objects 1-3 in stream 4, then 4 and 5 in the file.
  std::string rows;
  // Writes seven bytes, high byte first. Row (2, 4, 1) says that object 2 is entry 1 of stream 4,
  // and becomes 02 00 00 00 04 00 01.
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

void write_pages_pdf(const std::filesystem::path& path, const std::vector<RawPage>& pages) {
  // An object's number is its index plus one. Object 2 stays blank to hold its place until the
  // page numbers are known.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                      "/Encoding /WinAnsiEncoding >>"};
  std::string kids;
  for (const RawPage& page : pages) {
    // The page comes first and its contents directly after, so the first page is 4 with contents
    // 5, the second 6 with 7. The two push_back calls must keep that order.
    const size_t id = objects.size() + 1;
    kids += std::to_string(id) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + page.media_box + " /Contents " +
                      std::to_string(id + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> " +
                      page.extra + " >>");
    objects.push_back(stream_object("", page.contents));
  }
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  write_raw_pdf(path, objects);
}

}  // namespace tovik::pdf_testing
