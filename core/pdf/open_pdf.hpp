// Opening existing PDF files, and counting their pages.
//
// Every operation on an existing PDF starts here. The whole file is read into memory and parsed
// by the PDF library (qpdf), which repairs a damaged cross-reference table by scanning the file.
// A file encrypted with an empty user password (only an owner password, as many are) is
// decrypted; a file that needs a password to open is refused. The document comes back as the
// library's own object model, owned by the caller, holding no open file.
//
// The functions are plain blocking calls without shared state: any number may run at once. A
// QPDF document itself may be used by one thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include <qpdf/QPDF.hh>

#include "core/base/result.hpp"

namespace tovik {

// Reads and parses the PDF at `path`, walking its page tree once so that a broken one fails
// here. A document that was encrypted comes back decrypted, without /Encrypt in its trailer, so
// writing it again gives a plain file. Fails with "Couldn't open {name}: {reason}" when the file
// cannot be read or parsed, and "{name} is password-protected." when it cannot be decrypted
// without a password.
Result<std::unique_ptr<QPDF>> open_pdf(const std::filesystem::path& path);

// The number of pages in the page tree of the PDF at `path` (0 for an empty tree); the errors of
// open_pdf.
Result<size_t> pdf_page_count(const std::filesystem::path& path);

}  // namespace tovik
