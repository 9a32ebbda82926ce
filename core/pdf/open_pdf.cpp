#include "core/pdf/open_pdf.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/paths.hpp"

namespace tovik {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::error_code last_error() {
  return std::error_code(errno, std::system_category());
}

// Reads up to `size` bytes at `data`; gives how many were read (fewer only at the end of file).
Result<size_t> read_up_to(int fd, unsigned char* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::io(last_error()));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// The whole file. The size the file system reports is the first guess of its length; a file
// that changes while it is read is taken as far as reading reaches.
Result<std::unique_ptr<std::string>> read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(CoreError::io(last_error()));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(CoreError::io(last_error()));
  if (S_ISDIR(st.st_mode)) {
    return fail(CoreError::io(std::make_error_code(std::errc::is_a_directory)));
  }

  auto bytes = std::make_unique<std::string>();
  size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  size_t got = 0;
  for (;;) {
    // One byte more than expected, so that the end of the file is seen without a second read.
    bytes->resize(std::max(size + 1, got + 65536));
    auto n = read_up_to(fd.get(), reinterpret_cast<unsigned char*>(bytes->data()) + got,
                        bytes->size() - got);
    if (!n) return fail(n.error());
    got += *n;
    if (got < bytes->size()) break;
    size = bytes->size();
  }
  bytes->resize(got);
  bytes->shrink_to_fit();
  return bytes;
}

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
    auto bytes = read_whole_file(path);
    if (!bytes) return fail(cannot_open(name, error_text(bytes.error())));
    return PdfLoader::load(std::move(*bytes), name);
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
