// Writing the PDF files that edit existing ones, never over an existing file.
//
// A file is written under a temporary name (".tmp" and six random letters and digits, created
// new) in the folder of its final path, then published there by a rename that refuses to replace
// anything; until then, and on every failure, the temporary file is removed. Documents held by
// qpdf are written through qpdf's writer into memory first.
#pragma once

#include <filesystem>
#include <string_view>

#include <qpdf/qpdf-c.h>

#include "core/base/result.hpp"

namespace tovik::pdf_internal {

class PendingFile {
 public:
  // Creates the temporary file beside `final_path` (up to 65536 names tried); Io on failure.
  static Result<PendingFile> create(const std::filesystem::path& final_path);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Removes the temporary file unless it was published.
  ~PendingFile();

  Result<void> write(std::string_view bytes);
  // The bytes written so far.
  size_t size() const { return size_; }
  // Moves the file to its final path; Io (EEXIST) when something is there already.
  Result<void> publish();

 private:
  PendingFile(std::filesystem::path temp, std::filesystem::path final_path, int fd);

  std::filesystem::path temp_;
  std::filesystem::path final_;
  int fd_ = -1;
  size_t size_ = 0;
  bool published_ = false;
};

// How qpdf writes a document.
struct WriteOptions {
  // Flate-compress streams that have no filter (others are written as they are stored).
  bool compress = true;
  // Keep objects that nothing refers to; otherwise only what the trailer reaches is written.
  bool keep_unreferenced = false;
  // A version to write in the header instead of the document's own (assembled documents).
  const char* version = nullptr;
};

// Writes the qpdf document to a new file at `path`, all or nothing. A failure of qpdf's writer
// is a Message with qpdf's text; file-system failures are Io.
Result<void> write_qpdf(qpdf_data qpdf, const std::filesystem::path& path, WriteOptions options);

// The qpdf document written into memory, for callers that compare or copy before publishing.
Result<std::string_view> write_qpdf_to_memory(qpdf_data qpdf, WriteOptions options);

}  // namespace tovik::pdf_internal
