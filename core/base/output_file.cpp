#include "core/base/output_file.hpp"

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "core/base/paths.hpp"

namespace tovik {

namespace {

// Every failure names the result by its reserved name: the temporary name means nothing to
// the user.
Unexpected<CoreError> fail_on(const std::filesystem::path& destination, FileStep step,
                              int code = errno) {
  return fail(CoreError::io(std::error_code(code, std::system_category()), step,
                            display_name(destination)));
}

// 64 bits that differ between calls and between processes.
uint64_t temporary_number() {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 bits{std::random_device{}()};
  return bits() ^ (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
}

std::string temporary_name(const std::filesystem::path& destination) {
  static constexpr char kHex[] = "0123456789abcdef";
  uint64_t n = temporary_number();
  std::string name = ".tovik-";
  for (int shift = 60; shift >= 0; shift -= 4)
    name += kHex[(n >> shift) & 0xF];
  name += ".part";
  // A long or odd "extension" (a dot deep in a long name) would only risk the name's length.
  const std::string extension = destination.filename().extension().native();
  if (extension.size() > 1 && extension.size() <= 16) name += extension;
  return name;
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path destination, std::filesystem::path temporary, int fd)
    : destination_(std::move(destination)),
      temporary_(std::move(temporary)),
      fd_(fd),
      pending_(true) {}

Result<OutputFile> OutputFile::create(std::filesystem::path destination, mode_t mode) {
  if (!destination.has_filename()) return fail_on(destination, FileStep::create, EISDIR);
  const std::filesystem::path folder = destination.parent_path();
  // Another process may have taken a name in the meantime; a few tries find a free one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path temporary = folder / temporary_name(destination);
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return OutputFile(std::move(destination), std::move(temporary), fd);
    if (errno != EEXIST && errno != EINTR) return fail_on(destination, FileStep::create);
  }
  return fail_on(destination, FileStep::create, EEXIST);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      stream_(std::exchange(other.stream_, nullptr)),
      pending_(std::exchange(other.pending_, false)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    destination_ = std::move(other.destination_);
    temporary_ = std::move(other.temporary_);
    fd_ = std::exchange(other.fd_, -1);
    stream_ = std::exchange(other.stream_, nullptr);
    pending_ = std::exchange(other.pending_, false);
  }
  return *this;
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::close_quietly() {
  if (stream_) {
    std::fclose(stream_);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
}

void OutputFile::discard() {
  close_quietly();
  if (pending_) ::unlink(temporary_.c_str());
  pending_ = false;
}

std::FILE* OutputFile::stream() {
  if (!stream_ && fd_ >= 0) stream_ = ::fdopen(fd_, "wb");
  return stream_;
}

Result<void> OutputFile::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return fail_on(destination_, FileStep::write, EBADF);
  if (stream_) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
      return fail_on(destination_, FileStep::write);
    }
    return {};
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_on(destination_, FileStep::write);
    }
    if (n == 0) return fail_on(destination_, FileStep::write, ENOSPC);
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<void> OutputFile::write(std::string_view bytes) {
  return write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Result<void> OutputFile::publish() {
  if (!pending_) return fail_on(destination_, FileStep::write, EBADF);
  bool closed = true;
  int error = 0;
  if (stream_) {
    closed = std::fclose(stream_) == 0;
    error = errno;
  } else if (fd_ >= 0) {
    // A close interrupted by a signal has still closed the descriptor, and its data is written.
    closed = ::close(fd_) == 0 || errno == EINTR;
    error = errno;
  }
  stream_ = nullptr;
  fd_ = -1;
  if (!closed) {
    discard();
    return fail_on(destination_, FileStep::write, error);
  }
  Result<void> renamed = rename_no_replace(temporary_, destination_);
  if (!renamed) {
    discard();
    return fail(std::move(renamed).error().about(FileStep::write, display_name(destination_)));
  }
  pending_ = false;
  return {};
}

Result<void> rename_no_replace(const std::filesystem::path& file,
                               const std::filesystem::path& destination, bool use_rename) {
  if (use_rename) {
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
      return {};
    }
    // Only a file system (or kernel) without the flag falls back; any other failure is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail(CoreError::last_io());
  }
  // link() never replaces either: it fails with EEXIST when the name is taken.
  if (::link(file.c_str(), destination.c_str()) != 0) return fail(CoreError::last_io());
  ::unlink(file.c_str());
  return {};
}

Result<void> write_new_file(const std::filesystem::path& destination,
                            std::span<const uint8_t> bytes) {
  Result<OutputFile> file = OutputFile::create(destination);
  if (!file) return fail(file.error());
  Result<void> written = file->write(bytes);
  if (!written) return written;
  return file->publish();
}

Result<void> write_new_file(const std::filesystem::path& destination, std::string_view bytes) {
  return write_new_file(destination,
                        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tovik
