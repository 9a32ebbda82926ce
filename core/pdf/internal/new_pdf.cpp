/*
 * Keeps a document's objects in memory by number and writes them out in one forward pass. save
 * notes where each object starts, builds the cross-reference table from those offsets, and
 * publishes the file only when no write has failed. finish_pdf fills the page root reserved
 * earlier, adds the catalogue and information dictionary, compresses the streams and then saves,
 * in that order, because save writes the objects just as they stand.
 */
#include "core/pdf/internal/new_pdf.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"

namespace tovik {

namespace {

// Flate data, or nothing when the library fails (the stream then stays as it is).
std::optional<std::string> deflate(std::string_view data) {
  try {
    std::string out;
    Pl_String sink("deflate", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Pushes out what the compressor still holds; without it the data in out would be cut short.
    flate.finish();
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Writes through stdio's buffer, remembering the first failure and how far the file has come.
class FileWriter {
 public:
  explicit FileWriter(std::FILE* file) : file_(file) {}

  void write(std::string_view bytes) {
    // After a failure later writes do nothing, so save can write everything and check once, and
    // the error reported is the first.
    if (failed_ || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      failed_ = CoreError::last_io();
      return;
    }
    // Counts bytes handed to stdio, not bytes on disk, and so gives file positions without asking
    // the stream.
    offset_ += bytes.size();
  }

  uint64_t offset() const { return offset_; }
  const std::optional<CoreError>& failed() const { return failed_; }

 private:
  std::FILE* file_;
  uint64_t offset_ = 0;
  std::optional<CoreError> failed_;
};

}  // namespace

uint32_t NewPdf::reserve() {
  objects_.emplace_back(std::monostate{});
  // Numbers start at 1, so the size after the append is the new object's number.
  return size();
}

uint32_t NewPdf::add(PdfValue object) {
  objects_.emplace_back(std::move(object));
  return size();
}

uint32_t NewPdf::add(PdfStream stream) {
  objects_.emplace_back(std::move(stream));
  return size();
}

void NewPdf::put(uint32_t number, PdfValue object) {
  // A number never given out is ignored silently; put cannot extend the document.
  if (number == 0 || number > size()) return;
  objects_[number - 1] = std::move(object);
}

const PdfValue* NewPdf::object(uint32_t number) const {
  if (number == 0 || number > size()) return nullptr;
  // Gives null for a reserved number and for a stream as well. The pointer holds only until an
  // object is added, which may move the vector's contents.
  return std::get_if<PdfValue>(&objects_[number - 1]);
}

const PdfStream* NewPdf::stream(uint32_t number) const {
  if (number == 0 || number > size()) return nullptr;
  return std::get_if<PdfStream>(&objects_[number - 1]);
}

void compress_stream(PdfStream& stream) {
  if (stream.dict.find("Filter")) return;
  auto packed = deflate(stream.data);
  // For 100 plain bytes, 80 packed are kept (80 + 19 = 99), but 81 are not (81 + 19 = 100) and the
  // stream stays as it was.
  if (!packed || packed->size() + 19 >= stream.data.size()) return;
  stream.data = std::move(*packed);
  stream.dict.set("Filter", pdf_name("FlateDecode"));
}

void NewPdf::compress_streams() {
  for (auto& body : objects_) {
    if (auto* stream = std::get_if<PdfStream>(&body)) compress_stream(*stream);
  }
}

Result<std::filesystem::path> NewPdf::save(const std::filesystem::path& path) const {
  Result<OutputFile> file = OutputFile::create(path);
  if (!file) return fail(file.error());
  std::FILE* sink = file->stream();
  if (!sink) return fail(CoreError::last_io(FileStep::write, display_name(path)));

  FileWriter out(sink);
  // The comment of high bytes tells transfer programs that the file is binary.
  out.write(fmt::format("%PDF-{}\n%\xE2\xE3\xCF\xD3\n", version()));

  std::vector<uint64_t> offsets;
  offsets.reserve(objects_.size());
  std::string text;
  for (size_t i = 0; i < objects_.size(); ++i) {
    // Taken before the object's own line is written, since a table entry must point at its number.
    // The header is 9 + 6 bytes, so object 1 starts at offset 15.
    offsets.push_back(out.offset());
    text = fmt::format("{} 0 obj\n", i + 1);
    const Body& body = objects_[i];
    if (const auto* value = std::get_if<PdfValue>(&body)) {
      append_pdf_value(text, *value);
      text += "\nendobj\n";
      out.write(text);
    } else if (const auto* stream = std::get_if<PdfStream>(&body)) {
      // Only the dictionary is copied: save is const, and Length must come from the data as they
      // are now, after any compression.
      PdfDict dict = stream->dict;
      dict.set("Length", stream->data.size());
      append_pdf_value(text, dict);
      text += "\nstream\n";
      out.write(text);
      out.write(stream->data);
      out.write("\nendstream\nendobj\n");
    } else {
      // A number reserved but never filled is still written, so that the table has an entry for
      // every number.
      text += "null\nendobj\n";
      out.write(text);
    }
  }

  const uint64_t xref = out.offset();
  // Entry 0 heads the list of free numbers and is counted too: four objects give "0 5", and Size
  // below is 5 for the same reason.
  text = fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects_.size() + 1);
  // Each entry must be exactly 20 bytes, since readers find one by multiplying; the space before
  // the newline is part of that.
  for (uint64_t offset : offsets)
    text += fmt::format("{:010} 00000 n \n", offset);
  PdfDict trailer{{"Size", objects_.size() + 1}};
  for (size_t i = 0; i < trailer_.size(); ++i) {
    trailer.set(trailer_.key(i), trailer_.value(i));
  }
  text += "trailer\n";
  append_pdf_value(text, trailer);
  text += fmt::format("\nstartxref\n{}\n%%EOF\n", xref);
  out.write(text);

  if (out.failed()) {
    return fail(CoreError(*out.failed()).about(FileStep::write, display_name(path)));
  }
  return file->publish();
}

Result<std::filesystem::path> finish_pdf(NewPdf document, uint32_t pages_id,
                                         std::vector<PdfRef> kids,
                                         const std::filesystem::path& output) {
  // Count is the number of leaf pages, so it is right only while each kid is a page itself and not
  // another Pages node.
  const size_t count = kids.size();
  PdfArray kid_values(kids.begin(), kids.end());
  // pages_id must come from this document's reserve or add, since put ignores any other number and
  // the catalogue would then name a missing root.
  document.put(
      pages_id,
      PdfDict{{"Type", pdf_name("Pages")}, {"Kids", std::move(kid_values)}, {"Count", count}});
  const uint32_t catalog =
      document.add(PdfDict{{"Type", pdf_name("Catalog")}, {"Pages", PdfRef{pages_id}}});
  document.trailer().set("Root", PdfRef{catalog});
  const uint32_t info = document.add(PdfDict{{"Producer", PdfString{"Tovik"}}});
  document.trailer().set("Info", PdfRef{info});
  document.compress_streams();
  return document.save(output);
}

}  // namespace tovik
