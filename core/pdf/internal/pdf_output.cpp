#include "core/pdf/internal/pdf_output.hpp"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace tovik::pdf_internal {

namespace {

std::string random_name(std::mt19937_64& random) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i)
    name += kChars[random() % (sizeof kChars - 1)];
  return name;
}

}  // namespace

PendingFile::PendingFile(std::filesystem::path temp, std::filesystem::path final_path, int fd)
    : temp_(std::move(temp)), final_(std::move(final_path)), fd_(fd) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : temp_(std::move(other.temp_)),
      final_(std::move(other.final_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      published_(std::exchange(other.published_, true)) {}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!published_) ::unlink(temp_.c_str());
}

Result<PendingFile> PendingFile::create(const std::filesystem::path& final_path) {
  auto folder = final_path.parent_path();
  if (folder.empty()) folder = ".";
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < 65536; ++attempt) {
    auto temp = folder / random_name(random);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return PendingFile(std::move(temp), final_path, fd);
    if (errno != EEXIST) return fail(CoreError::last_io());
  }
  return fail(CoreError::io(std::make_error_code(std::errc::file_exists)));
}

Result<void> PendingFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::last_io());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    size_ += static_cast<size_t>(n);
  }
  return {};
}

Result<void> PendingFile::publish() {
  if (::close(std::exchange(fd_, -1)) != 0) return fail(CoreError::last_io());
  // Never over an existing file, whoever made it since the path was reserved.
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE) != 0) {
    return fail(CoreError::last_io());
  }
  published_ = true;
  return {};
}

Result<std::string_view> write_qpdf_to_memory(qpdf_data qpdf, WriteOptions options) {
  auto failed = [qpdf]() -> CoreError {
    qpdf_error error = qpdf_get_error(qpdf);
    return error_from_message(error ? qpdf_get_error_full_text(qpdf, error)
                                    : "The PDF couldn't be written.");
  };
  if (qpdf_init_write_memory(qpdf) & QPDF_ERRORS) return fail(failed());
  qpdf_set_preserve_encryption(qpdf, QPDF_FALSE);
  qpdf_set_decode_level(qpdf, qpdf_dl_none);
  qpdf_set_compress_streams(qpdf, options.compress ? QPDF_TRUE : QPDF_FALSE);
  qpdf_set_preserve_unreferenced_objects(qpdf, options.keep_unreferenced ? QPDF_TRUE : QPDF_FALSE);
  if (options.version) qpdf_force_pdf_version(qpdf, options.version);
  if (qpdf_write(qpdf) & QPDF_ERRORS) return fail(failed());
  return std::string_view(reinterpret_cast<const char*>(qpdf_get_buffer(qpdf)),
                          qpdf_get_buffer_length(qpdf));
}

Result<void> write_qpdf(qpdf_data qpdf, const std::filesystem::path& path, WriteOptions options) {
  auto bytes = write_qpdf_to_memory(qpdf, options);
  if (!bytes) return fail(std::move(bytes.error()));
  auto file = PendingFile::create(path);
  if (!file) return fail(std::move(file.error()));
  if (auto written = file->write(*bytes); !written) return written;
  return file->publish();
}

}  // namespace tovik::pdf_internal
