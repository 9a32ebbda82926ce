// Any bytes as a Word file, and any text as its main part: reading ends in blocks that keep the
// model's promises or in a sentence, never in a crash. The first byte picks the road, so that the
// XML walk is reached without a ZIP container around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "core/document/docx_reader.hpp"
#include "core/document/internal/model_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  tovik::Result<tovik::Document> read = tovik::Document{};
  if (data[0] & 1) {
    read = tovik::read_docx_xml(std::string(bytes));
  } else {
    int fd = ::memfd_create("docx", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    read = tovik::read_docx("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
  }
  if (read && !tovik::document_internal::keeps_model_promises(*read, false)) std::abort();
  if (!read && read.error().kind() == tovik::CoreError::Kind::Message &&
      read.error().text().empty()) {
    std::abort();
  }
  return 0;
}
