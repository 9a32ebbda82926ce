// Writing documents held by qpdf: through qpdf's writer into memory, then as a new file through
// OutputFile, so an existing file is never replaced and a failure leaves nothing behind.
#pragma once

#include <filesystem>
#include <string_view>

#include <qpdf/qpdf-c.h>

#include "core/base/result.hpp"

namespace tovik::pdf_internal {

// How qpdf writes a document. Streams are never decoded: a stream that inflates without end is
// copied as it is stored, never expanded.
struct WriteOptions {
  // Flate-compress streams that have no filter (others are written as they are stored).
  bool compress = true;
  // Keep objects that nothing refers to; otherwise only what the trailer reaches is written.
  bool keep_unreferenced = false;
  // A version to write in the header instead of the document's own (assembled documents).
  const char* version = nullptr;
};

// The document as qpdf writes it, in memory owned by the document until its next write. A
// failure of qpdf's writer is a Message with qpdf's text.
Result<std::string_view> write_qpdf_to_memory(qpdf_data qpdf, WriteOptions options);

// The document written as a new file at `path`, all or nothing; file-system failures are Io.
Result<void> write_qpdf(qpdf_data qpdf, const std::filesystem::path& path, WriteOptions options);

}  // namespace tovik::pdf_internal
