#include "core/base/output_file.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "core/base/paths.hpp"
#include "core/base/publishing.hpp"

namespace tovik {

namespace {

// Every failure names the result by its reserved name: the temporary name means nothing to
// the user.
Unexpected<CoreError> fail_on(const std::filesystem::path& destination, FileStep step,
                              int code = errno) {
  return fail(CoreError::io(std::error_code(code, std::system_category()), step,
                            display_name(destination)));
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
  // Flushed before it has its name: a power cut must not leave an empty file under it.
  Result<void> flushed = flush_file(temporary_);
  if (!flushed) {
    discard();
    return fail(std::move(flushed).error().about(FileStep::write, display_name(destination_)));
  }
  Result<std::filesystem::path> published = publish_under_free_name(temporary_, destination_);
  if (!published) {
    discard();
    return fail(std::move(published).error().about(FileStep::write, display_name(destination_)));
  }
  pending_ = false;
  destination_ = std::move(*published);
  // A file inside a folder still being built is made durable with that folder.
  const std::filesystem::path folder = destination_.parent_path();
  if (!is_temporary_name(folder.filename().native())) flush_folder(folder);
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
