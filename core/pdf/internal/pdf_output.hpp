// Writing documents held by qpdf: by qpdf's writer into an OutputFile's temporary file, published
// as a new file, so an existing file is never replaced and a failure leaves nothing behind.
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
  // The document is no larger than what is already held in memory (every object it copies came
  // from a source read into memory): it is written in memory and then into the file, sparing the
  // pipe and the thread that drains it. A document whose streams qpdf reads from files as it
  // writes them is streamed to the file instead, never held whole.
  bool held_in_memory = false;
};

// The document as qpdf writes it, in memory owned by the document until its next write. A
// failure of qpdf's writer is a Message with qpdf's text.
Result<std::string_view> write_qpdf_to_memory(qpdf_data qpdf, WriteOptions options);

// The document written as a new file at `path`, all or nothing, without holding it in memory
// unless `options.held_in_memory`; gives the name it was published under (OutputFile::publish).
// File-system failures are Io, a failure of qpdf's writer (its own file errors included) a Message
// with qpdf's text.
Result<std::filesystem::path> write_qpdf(qpdf_data qpdf, const std::filesystem::path& path,
                                         WriteOptions options);

}  // namespace tovik::pdf_internal
