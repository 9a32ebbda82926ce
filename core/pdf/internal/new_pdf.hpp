// NewPdf: a PDF document built from nothing, and finish_pdf, which completes and saves one.
//
// Pictures and documents become PDF files through this small writer rather than through the PDF
// library, so that the files' bytes are exactly what we build: objects keep the numbers they were
// given, dictionaries keep the order of their keys, and the header says version 1.7. A new
// document lives within the one call that builds it:
//
//   NewPdf pdf;
//   uint32_t pages = pdf.reserve();                  // the page-tree root, always number 1
//   ... pdf.add(...) for each page's objects, collecting the page references ...
//   return finish_pdf(std::move(pdf), pages, kids, output);
//
// A NewPdf is an ordinary value owned by one thread at a time; nothing is shared between two.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/pdf/internal/pdf_value.hpp"

namespace tovik {

// A stream object: its dictionary (without Length, which is written from the data) and its data.
struct PdfStream {
  PdfDict dict;
  std::string data;
};

// Flate-compresses a stream that has no Filter yet, keeping the compressed data (and Filter
// /FlateDecode) only when they are more than 19 bytes shorter than the plain data.
void compress_stream(PdfStream& stream);

class NewPdf {
 public:
  // An empty document of version 1.7.
  NewPdf() = default;

  std::string_view version() const { return "1.7"; }

  // Takes the next free object number and leaves it empty until `put` fills it.
  uint32_t reserve();
  // Adds an object under the next free number and gives that number.
  uint32_t add(PdfValue object);
  uint32_t add(PdfStream stream);
  // Fills (or replaces) the object under a number given by `reserve` or `add`.
  void put(uint32_t number, PdfValue object);

  // The highest object number in use; 0 for an empty document.
  uint32_t size() const { return static_cast<uint32_t>(objects_.size()); }
  // The object under a number, or nothing when it is empty or not in use.
  const PdfValue* object(uint32_t number) const;
  const PdfStream* stream(uint32_t number) const;

  PdfDict& trailer() { return trailer_; }
  const PdfDict& trailer() const { return trailer_; }

  // compress_stream on every stream.
  void compress_streams();

  // Writes the document as a new file at `path` through an OutputFile (never over anything
  // there): header, objects in number order (an empty number as null), cross-reference table and
  // trailer, with /Size added to the trailer's entries. A failure to create, write or publish the
  // file is an Io error, and nothing is left behind. Gives the name it was published under
  // (OutputFile::publish).
  Result<std::filesystem::path> save(const std::filesystem::path& path) const;

 private:
  using Body = std::variant<std::monostate, PdfValue, PdfStream>;
  std::vector<Body> objects_;  // object n is objects_[n - 1]
  PdfDict trailer_;
};

// Completes a new document and saves it at `output`: the page-tree root under `pages_id` (Type,
// Kids in the order given, Count), then a catalogue and an information dictionary whose only
// entry names Tovik as the producer, both under new numbers and named by the trailer; the streams
// are compressed and the file written, under the name it gives (NewPdf::save). The only failure
// is Io from writing the file.
Result<std::filesystem::path> finish_pdf(NewPdf document, uint32_t pages_id,
                                         std::vector<PdfRef> kids,
                                         const std::filesystem::path& output);

}  // namespace tovik
