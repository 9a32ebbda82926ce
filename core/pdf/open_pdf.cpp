#include "core/pdf/open_pdf.hpp"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>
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

// The whole file in one buffer of exactly its length. The size the file system reports is only
// the first guess: a file that changes while it is read is taken as far as reading reaches.
Result<std::unique_ptr<Buffer>> read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(CoreError::io(last_error()));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(CoreError::io(last_error()));
  if (S_ISDIR(st.st_mode))
    return fail(CoreError::io(std::make_error_code(std::errc::is_a_directory)));

  const auto expected = static_cast<size_t>(st.st_size > 0 ? st.st_size : 0);
  auto buffer = std::make_unique<Buffer>(expected);
  auto got = read_up_to(fd.get(), buffer->getBuffer(), expected);
  if (!got) return fail(got.error());

  std::string more;
  char chunk[65536];
  for (;;) {
    auto n = read_up_to(fd.get(), reinterpret_cast<unsigned char*>(chunk), sizeof chunk);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    more.append(chunk, *n);
  }
  if (*got == expected && more.empty()) return buffer;

  auto exact = std::make_unique<Buffer>(*got + more.size());
  if (*got > 0) std::memcpy(exact->getBuffer(), buffer->getBuffer(), *got);
  if (!more.empty()) std::memcpy(exact->getBuffer() + *got, more.data(), more.size());
  return exact;
}

CoreError cannot_open(const std::string& name, std::string_view reason) {
  return error_from_message(fmt::format("Couldn't open {}: {}", name, reason));
}

}  // namespace

Result<std::unique_ptr<QPDF>> open_pdf(const std::filesystem::path& path) {
  const std::string name = display_name(path);
  try {
    auto bytes = read_whole_file(path);
    if (!bytes) return fail(cannot_open(name, error_text(bytes.error())));

    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(std::make_shared<BufferInputSource>(name, bytes->release(), true));
    if (pdf->isEncrypted()) {
      // Opened with the empty password: what is left is a plain document, and writers must not
      // carry the old encryption over.
      pdf->getTrailer().removeKey("/Encrypt");
    }
    (void)pdf->getAllPages();
    return pdf;
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) {
      return fail(error_from_message(fmt::format("{} is password-protected.", name)));
    }
    return fail(cannot_open(name, e.getMessageDetail()));
  } catch (const std::bad_alloc&) {
    return fail(cannot_open(name, "not enough memory"));
  } catch (const std::exception& e) {
    return fail(cannot_open(name, e.what()));
  }
}

Result<size_t> pdf_page_count(const std::filesystem::path& path) {
  auto pdf = open_pdf(path);
  if (!pdf) return fail(pdf.error());
  try {
    return (*pdf)->getAllPages().size();
  } catch (const std::exception& e) {
    return fail(cannot_open(display_name(path), e.what()));
  }
}

}  // namespace tovik
