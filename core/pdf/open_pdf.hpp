// Opening existing PDF files, and counting their pages.
//
// Every operation on an existing PDF starts here. The file is parsed by the PDF library (qpdf),
// which repairs a damaged cross-reference table by scanning the file. A file of a few megabytes
// is read into memory first; qpdf reads a larger one from the file as it needs it. The page tree is
// walked by us before qpdf walks it, within bounds (kMostPdfPages pages, a few hundred levels, no
// node met twice), so that a tree built to exhaust the stack or the memory is refused with a
// sentence. A file encrypted with an empty user password (only an owner password, as many are) is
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

// The most pages a PDF may have here. Past it the structure alone (qpdf holds every page's
// dictionary, and copies a page listed twice) takes more memory than a picture may, and no
// document a person works with comes near it.
inline constexpr size_t kMostPdfPages = 100'000;

class InputFile;

// A PDF document loaded into qpdf, together with what qpdf reads its objects from: the bytes
// when it was opened from memory, else the file, held open. Owns them and releases them together;
// movable, not copyable.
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
  // Whether qpdf reads the document's objects from memory held here, not from its file.
  bool held_in_memory() const { return bytes_ != nullptr; }

  // The same document loaded again into a qpdf of its own, for work on another thread while
  // this one is in use: parsed from the same bytes in memory (shared, not copied), or from the
  // same file through the descriptor held since it was first opened, so it is the document
  // that was opened whatever has become of its name since. Fails as open_pdf does. Safe to call
  // from any thread while another uses this document, which it never touches.
  Result<LoadedPdf> reload() const;

 private:
  friend class PdfLoader;
  LoadedPdf(qpdf_data qpdf, std::shared_ptr<const std::string> bytes,
            std::shared_ptr<const InputFile> file, std::string name);

  qpdf_data qpdf_ = nullptr;
  // Read by every load of the document, never written once it is loaded.
  std::shared_ptr<const std::string> bytes_;
  std::shared_ptr<const InputFile> file_;
  std::string name_;
  size_t page_count_ = 0;
};

// Parses the PDF at `path`, walking its page tree so that a broken one fails here; a root /Count
// that the walk does not bear out is set to the walk's count. A document that was encrypted
// comes back decrypted, without /Encrypt in its trailer, so writing it again gives a plain file.
// Fails with "Couldn't open the PDF: {name} isn't a PDF or is damaged." (as the renderer refuses
// such a file) when it cannot be parsed or its catalogue has no page tree, "Couldn't open {name}:
// {reason}" when it cannot be read or its page tree is refused, and "{name} is
// password-protected." when it cannot be decrypted without a password. Only regular files are read
// (a named pipe is refused, never waited on), and at most 2 GiB: a larger file fails with "{name}
// is too large to open.".
Result<LoadedPdf> open_pdf(const std::filesystem::path& path);

// The same for a PDF already in memory, named `name` in messages.
Result<LoadedPdf> open_pdf_bytes(std::string bytes, const std::string& name);

// The number of pages in the page tree of the PDF at `path` (0 for an empty tree); the errors of
// open_pdf. The tree's own /Count is taken when it is believable (an integer within
// kMostPdfPages, over a list of kids no longer than it); the tree is walked, within the same
// bounds, only when it is not.
Result<size_t> pdf_page_count(const std::filesystem::path& path);

}  // namespace tovik
