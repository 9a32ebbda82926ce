// Opening existing PDF files, and counting their pages.
//
// Every operation on an existing PDF starts here. The whole file is read into memory and parsed
// by the PDF library (qpdf), which repairs a damaged cross-reference table by scanning the file.
// A file encrypted with an empty user password (only an owner password, as many are) is
// decrypted; a file that needs a password to open is refused.
//
// The document is reached through qpdf's C interface (qpdf-c.h). Its C++ document headers cannot
// be compiled by clang against libstdc++ 12 in C++20 and later (they hold a std::vector of a class
// still being defined), and the fuzz build compiles the whole engine with clang; the C interface
// is plain C and the same library underneath.
//
// The functions are plain blocking calls without shared state: any number may run at once. A
// LoadedPdf may be used by one thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <qpdf/qpdf-c.h>

#include "core/base/result.hpp"

namespace tovik {

// A PDF document loaded into qpdf, together with the file's bytes that qpdf reads its objects
// from. Owns both and releases them together; movable, not copyable.
class LoadedPdf {
 public:
  LoadedPdf(LoadedPdf&& other) noexcept;
  LoadedPdf& operator=(LoadedPdf&& other) noexcept;
  LoadedPdf(const LoadedPdf&) = delete;
  LoadedPdf& operator=(const LoadedPdf&) = delete;
  ~LoadedPdf();

  // The document for qpdf's C functions. Errors and warnings are kept in it, never printed.
  qpdf_data handle() const { return qpdf_; }
  // The number of pages in the page tree, as counted when the document was opened.
  size_t page_count() const { return page_count_; }

 private:
  friend class PdfLoader;
  LoadedPdf(qpdf_data qpdf, std::unique_ptr<std::string> bytes);

  qpdf_data qpdf_ = nullptr;
  std::unique_ptr<std::string> bytes_;
  size_t page_count_ = 0;
};

// Reads and parses the PDF at `path`, walking its page tree once so that a broken one fails
// here. A document that was encrypted comes back decrypted, without /Encrypt in its trailer, so
// writing it again gives a plain file. Fails with "Couldn't open {name}: {reason}" when the file
// cannot be read or parsed, and "{name} is password-protected." when it cannot be decrypted
// without a password. Only regular files are read (a named pipe is refused, never waited on), and
// at most 2 GiB: a larger file fails with "{name} is too large to open.".
Result<LoadedPdf> open_pdf(const std::filesystem::path& path);

// The same for a PDF already in memory, named `name` in messages.
Result<LoadedPdf> open_pdf_bytes(std::string bytes, const std::string& name);

// The number of pages in the page tree of the PDF at `path` (0 for an empty tree); the errors of
// open_pdf.
Result<size_t> pdf_page_count(const std::filesystem::path& path);

}  // namespace tovik
