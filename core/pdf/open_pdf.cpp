#include "core/pdf/open_pdf.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"

namespace tovik {

namespace {

// Far beyond any document a person opens, and a bound on what one PDF may hold in memory.
constexpr uint64_t kLargestPdf = uint64_t{2} << 30;

CoreError cannot_open(const std::string& name, std::string_view reason) {
  return error_from_message(fmt::format("Couldn't open {}: {}", name, reason));
}

}  // namespace

LoadedPdf::LoadedPdf(qpdf_data qpdf, std::unique_ptr<std::string> bytes)
    : qpdf_(qpdf), bytes_(std::move(bytes)) {}

LoadedPdf::LoadedPdf(LoadedPdf&& other) noexcept
    : qpdf_(std::exchange(other.qpdf_, nullptr)),
      bytes_(std::move(other.bytes_)),
      page_count_(other.page_count_) {}

LoadedPdf& LoadedPdf::operator=(LoadedPdf&& other) noexcept {
  if (this != &other) {
    if (qpdf_) qpdf_cleanup(&qpdf_);
    qpdf_ = std::exchange(other.qpdf_, nullptr);
    bytes_ = std::move(other.bytes_);
    page_count_ = other.page_count_;
  }
  return *this;
}

LoadedPdf::~LoadedPdf() {
  if (qpdf_) qpdf_cleanup(&qpdf_);
}

// Builds LoadedPdf values; the one place that may call its private constructor.
class PdfLoader {
 public:
  static Result<LoadedPdf> load(std::unique_ptr<std::string> bytes, const std::string& name) {
    qpdf_data qpdf = qpdf_init();
    if (!qpdf) return fail(cannot_open(name, "not enough memory"));
    const char* data = bytes->data();
    const auto size = static_cast<unsigned long long>(bytes->size());
    LoadedPdf pdf(qpdf, std::move(bytes));
    qpdf_silence_errors(qpdf);
    qpdf_set_suppress_warnings(qpdf, QPDF_TRUE);

    if (qpdf_read_memory(qpdf, name.c_str(), data, size, nullptr) & QPDF_ERRORS) {
      qpdf_error error = qpdf_get_error(qpdf);
      if (qpdf_get_error_code(qpdf, error) == qpdf_e_password) {
        return fail(error_from_message(fmt::format("{} is password-protected.", name)));
      }
      return fail(cannot_open(name, qpdf_get_error_message_detail(qpdf, error)));
    }
    if (qpdf_is_encrypted(qpdf)) {
      // Opened with the empty password: what is left is a plain document, and writers must not
      // carry the old encryption over.
      qpdf_oh trailer = qpdf_get_trailer(qpdf);
      qpdf_oh_remove_key(qpdf, trailer, "/Encrypt");
      qpdf_oh_release(qpdf, trailer);
    }
    const int pages = qpdf_get_num_pages(qpdf);
    if (pages < 0 || qpdf_has_error(qpdf)) {
      qpdf_error error = qpdf_get_error(qpdf);
      return fail(cannot_open(
          name, error ? qpdf_get_error_message_detail(qpdf, error) : "the page tree is broken"));
    }
    pdf.page_count_ = static_cast<size_t>(pages);
    return pdf;
  }
};

Result<LoadedPdf> open_pdf(const std::filesystem::path& path) {
  const std::string name = display_name(path);
  try {
    auto bytes = read_whole_file(path, kLargestPdf);
    if (!bytes) {
      // The size and memory refusals are whole sentences already.
      if (bytes.error().kind() == CoreError::Kind::Message) return fail(bytes.error());
      // The system's own words, without the sentence that already names the file.
      return fail(cannot_open(name, bytes.error().io_code().message() + "."));
    }
    return PdfLoader::load(std::make_unique<std::string>(std::move(*bytes)), name);
  } catch (const std::bad_alloc&) {
    return fail(cannot_open(name, "not enough memory"));
  }
}

Result<LoadedPdf> open_pdf_bytes(std::string bytes, const std::string& name) {
  try {
    return PdfLoader::load(std::make_unique<std::string>(std::move(bytes)), name);
  } catch (const std::bad_alloc&) {
    return fail(cannot_open(name, "not enough memory"));
  }
}

Result<size_t> pdf_page_count(const std::filesystem::path& path) {
  auto pdf = open_pdf(path);
  if (!pdf) return fail(pdf.error());
  return pdf->page_count();
}

}  // namespace tovik
