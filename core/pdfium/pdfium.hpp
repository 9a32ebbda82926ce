// The PDF renderer: PDFium, loaded from a shared library at run time, once for the process.
//
// The library is not linked into the program. It is looked for as "libpdfium.so" in, in order,
// the folder that start-up records (set_pdfium_folder: the program's resources/pdfium), the folder
// named by TOVIK_PDFIUM_DIR, and the source tree's resources/pdfium; the first of these folders
// that holds such a file decides the outcome, and without any the system's library search is
// asked for it by name. The functions used are bound by name from PDFium's documented C
// interface; a library that lacks one is refused. The outcome, the renderer or the reason it
// cannot be had, is computed on first use and kept until the program ends: a library placed or
// removed later is not noticed until the next start.
//
// PDFium is not thread-safe. Every call into it made through this layer holds one process-wide
// lock, so renders from parallel jobs run one at a time inside the library while everything
// around them (decoding, saving) runs in parallel. The library never opens a file itself: this
// layer opens it (regular files only, without waiting on a pipe or a device, and before taking the
// lock) and the library reads the open file's bytes through positioned reads, so that a file that
// makes an open wait can never hold every other render behind it. The library itself bounds
// neither what a page inflates nor how deep it recurses into a page tree (it counts the pages as
// it opens a document): core/pdf measures both through qpdf before anything reaches it here.
// All types here may be used from any thread; one PdfiumDocument and the pages taken from it by
// one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/input_file.hpp"
#include "core/base/result.hpp"

namespace tovik {

namespace pdfium_internal {
struct Library;
struct Source;
}  // namespace pdfium_internal

class PdfiumPage;

// A document opened by the renderer. Closes it (under the lock) when destroyed; movable only.
class PdfiumDocument {
 public:
  PdfiumDocument(PdfiumDocument&& other) noexcept;
  PdfiumDocument& operator=(PdfiumDocument&& other) noexcept;
  PdfiumDocument(const PdfiumDocument&) = delete;
  PdfiumDocument& operator=(const PdfiumDocument&) = delete;
  ~PdfiumDocument();

  // The number of pages the renderer sees.
  uint32_t page_count() const;

  // The page at a 0-based index. An index at or past the page count (or past what the library's
  // int can hold) fails with "doesn't exist"; a page the library cannot load with its reason.
  Expected<PdfiumPage, std::string> page(uint32_t index) const;

  // The bytes the library has read of the file since the document was opened, each read
  // counted: what it parsed, read again when it parses it again.
  uint64_t bytes_read() const;

 private:
  friend class Pdfium;
  PdfiumDocument(const pdfium_internal::Library* library, void* handle,
                 std::unique_ptr<pdfium_internal::Source> source);

  const pdfium_internal::Library* library_ = nullptr;
  void* handle_ = nullptr;
  // The open file the library reads from, for as long as the document is open.
  std::unique_ptr<pdfium_internal::Source> source_;
};

// Why a bitmap of width × height pixels, four bytes each, cannot be drawn (a side of 0, or more
// than 512 MiB), as the end of a sentence ("a picture of 9 × 9 pixels would be too large.");
// nothing when it can.
std::optional<std::string> bitmap_refusal(uint32_t width, uint32_t height);

// One loaded page. Closes it (under the lock) when destroyed; must not outlive its document.
class PdfiumPage {
 public:
  PdfiumPage(PdfiumPage&& other) noexcept;
  PdfiumPage& operator=(PdfiumPage&& other) noexcept;
  PdfiumPage(const PdfiumPage&) = delete;
  PdfiumPage& operator=(const PdfiumPage&) = delete;
  ~PdfiumPage();

  // The page as displayed (after its rotation), in points.
  double width() const;
  double height() const;

  // Draws the page on white at exactly width × height pixels, annotations included, into
  // `pixels`: red, green, blue and alpha (always opaque), rows top to bottom without padding.
  // Every byte is written, so whatever they held before does not matter. Only the drawing holds
  // the lock; the white is laid before it is taken. Fails with bitmap_refusal's reason, with a
  // reason when `pixels` is not of that size, and when the library cannot wrap them.
  Expected<void, std::string> draw(std::span<uint8_t> pixels, uint32_t width,
                                   uint32_t height) const;

  // All text of the page in reading order, as the library's UTF-16 code units (not checked);
  // nothing when the library gives no text page.
  std::optional<std::u16string> text() const;

 private:
  friend class PdfiumDocument;
  PdfiumPage(const pdfium_internal::Library* library, void* handle)
      : library_(library), handle_(handle) {}

  const pdfium_internal::Library* library_ = nullptr;
  void* handle_ = nullptr;
};

// The loaded renderer, shared by the whole process and never unloaded.
class Pdfium {
 public:
  explicit Pdfium(std::unique_ptr<pdfium_internal::Library> library);
  Pdfium(const Pdfium&) = delete;
  Pdfium& operator=(const Pdfium&) = delete;
  ~Pdfium();

  // Opens the PDF at `path` without a password. When it cannot, the reason as one sentence naming
  // the file by its display name ("report.pdf isn't a PDF or is damaged."); a folder, a pipe, a
  // socket or a device is refused without being waited on.
  Expected<PdfiumDocument, std::string> open(const std::filesystem::path& path) const;
  // The same over a file already open, `name` being its display name in the reasons.
  Expected<PdfiumDocument, std::string> open(InputFile file, std::string_view name) const;

 private:
  std::unique_ptr<pdfium_internal::Library> library_;
};

// Opens a file for the renderer: regular files only, refused without being waited on, the reason
// as one sentence naming the file ("pipe.pdf isn't a regular file.").
Expected<InputFile, std::string> open_renderer_input(const std::filesystem::path& path);

// Either the renderer or the text of why it cannot be had.
using PdfiumLoad = Expected<std::shared_ptr<const Pdfium>, std::string>;

// Records the folder that holds the library (start-up's resources/pdfium). Only the first call
// counts; later ones are ignored. Must happen before the first PDF work.
void set_pdfium_folder(std::filesystem::path folder);
// The recorded folder, when start-up recorded one.
std::optional<std::filesystem::path> pdfium_folder();

// Looks for the library and binds it, afresh on every call; see the top of this file. Fails with
// "The PDF renderer (PDFium) isn't installed." when no candidate folder holds the library and the
// system cannot load it either, and with the reason of the load or of the missing function when
// a candidate exists but cannot be used.
PdfiumLoad load_pdfium();

// load_pdfium once per process: the first caller loads, callers meanwhile wait, everyone gets
// the same kept result.
const PdfiumLoad& init_pdfium_once();

// The error every renderer user gives for a failed load: PdfUnavailable with its reason.
CoreError pdfium_unavailable(const PdfiumLoad& load);

}  // namespace tovik
