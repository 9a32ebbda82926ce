// Any bytes as a PDF file: qpdf's parsing and repair, our decryption step and the page count
// must never crash, leak or hang, and a refusal is a sentence naming the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/pdf/open_pdf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pdf = tovik::open_pdf_bytes(std::string(reinterpret_cast<const char*>(data), size), "x.pdf");
  if (!pdf) {
    if (pdf.error().kind() != tovik::CoreError::Kind::Message) std::abort();
    if (pdf.error().text().find("x.pdf") == std::string::npos) std::abort();
    return 0;
  }
  if (static_cast<int>(pdf->page_count()) != qpdf_get_num_pages(pdf->handle())) std::abort();
  return 0;
}
