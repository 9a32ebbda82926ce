#include "core/base/output_file.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/held_folders.hpp"
#include "core/base/internal/hideout.hpp"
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

struct OutputFile::Sink {
  int fd = -1;
  int error = 0;

  // Writes all of `bytes`, keeping the first failure.
  bool write_all(const char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (error == 0) error = n < 0 ? errno : ENOSPC;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // A failure is 0 bytes taken: the stream must never be told a negative count.
  static ssize_t cookie_write(void* cookie, const char* bytes, size_t size) {
    auto* sink = static_cast<Sink*>(cookie);
    return sink->write_all(bytes, size) ? static_cast<ssize_t>(size) : 0;
  }
  static int cookie_seek(void* cookie, off64_t* offset, int whence) {
    const off64_t at = ::lseek64(static_cast<Sink*>(cookie)->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
  }
  static int cookie_close(void* cookie) {
    auto* sink = static_cast<Sink*>(cookie);
    const int fd = std::exchange(sink->fd, -1);
    // A close interrupted by a signal has still closed the descriptor, and its data is written.
    return ::close(fd) == 0 || errno == EINTR ? 0 : -1;
  }
};

OutputFile::OutputFile(std::filesystem::path destination,
                       std::unique_ptr<base_internal::Hideout> hideout, std::string name, int fd)
    : destination_(std::move(destination)),
      hideout_(std::move(hideout)),
      name_(std::move(name)),
      temporary_(hideout_->path_of(name_)),
      fd_(fd),
      sink_(std::make_unique<Sink>(Sink{fd, 0})),
      pending_(true) {}

Result<OutputFile> OutputFile::create(std::filesystem::path destination, mode_t mode) {
  if (!destination.has_filename()) return fail_on(destination, FileStep::create, EISDIR);
  // A folder being staged is out of everyone else's reach already.
  Result<base_internal::Hideout> hideout =
      is_inside_staged_folder(destination)
          ? base_internal::Hideout::borrow(destination.parent_path())
          : base_internal::Hideout::create(destination.parent_path());
  if (!hideout) {
    return fail(std::move(hideout).error().about(FileStep::create, display_name(destination)));
  }
  std::string name = temporary_name(destination);
  // Nobody else can enter the hideout, so the name is free and stays ours.
  const int fd = ::openat(hideout->fd(), name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          mode & result_mode_limit(destination) & 0777);
  if (fd < 0) return fail_on(destination, FileStep::create);
  return OutputFile(std::move(destination),
                    std::make_unique<base_internal::Hideout>(std::move(*hideout)), std::move(name),
                    fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      hideout_(std::move(other.hideout_)),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      stream_(std::exchange(other.stream_, nullptr)),
      sink_(std::move(other.sink_)),
      pending_(std::exchange(other.pending_, false)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    destination_ = std::move(other.destination_);
    hideout_ = std::move(other.hideout_);
    name_ = std::move(other.name_);
    temporary_ = std::move(other.temporary_);
    fd_ = std::exchange(other.fd_, -1);
    stream_ = std::exchange(other.stream_, nullptr);
    sink_ = std::move(other.sink_);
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
  // With the hideout goes anything a program left beside the temporary file.
  if (pending_ && hideout_) ::unlinkat(hideout_->fd(), name_.c_str(), 0);
  hideout_.reset();
  pending_ = false;
}

std::FILE* OutputFile::stream() {
  if (!stream_ && fd_ >= 0) {
    stream_ = ::fopencookie(
        sink_.get(), "wb", {nullptr, &Sink::cookie_write, &Sink::cookie_seek, &Sink::cookie_close});
  }
  return stream_;
}

int OutputFile::write_error() const {
  return sink_ ? sink_->error : 0;
}

Result<void> OutputFile::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return fail_on(destination_, FileStep::write, EBADF);
  if (stream_) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
      return fail_on(destination_, FileStep::write, sink_->error ? sink_->error : errno);
    }
    return {};
  }
  if (!sink_->write_all(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
    return fail_on(destination_, FileStep::write, sink_->error);
  }
  return {};
}

Result<void> OutputFile::write(std::string_view bytes) {
  return write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::filesystem::path> OutputFile::publish() {
  if (!pending_) return fail_on(destination_, FileStep::write, EBADF);
  const auto failed = [&](int code) {
    discard();
    return fail_on(destination_, FileStep::write, code);
  };
  // A buffered stream's last bytes reach the file only here: a full disk shows now.
  if (stream_ && std::fflush(stream_) != 0) return failed(sink_->error ? sink_->error : errno);
  // A source counted after the file was made (a drawing's linked file, read while the result was
  // written) narrows it still, before anyone else can see it.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return failed(errno);
  if (const mode_t allowed = st.st_mode & result_mode_limit(destination_) & 0777;
      allowed != (st.st_mode & 0777) && ::fchmod(fd_, allowed) != 0) {
    return failed(errno);
  }
  // Flushed before it has its name: a power cut must not leave an empty file under it. A file
  // inside a folder still being built is made durable with that folder, all of it at once.
  if (!is_inside_staged_folder(destination_)) {
    if (Result<void> flushed = flush_fd(fd_); !flushed)
      return failed(flushed.error().io_code().value());
  }
  bool closed = true;
  int error = 0;
  if (stream_) {
    closed = std::fclose(stream_) == 0;
    error = errno;
  } else {
    // A close interrupted by a signal has still closed the descriptor, and its data is written.
    closed = ::close(fd_) == 0 || errno == EINTR;
    error = errno;
  }
  stream_ = nullptr;
  fd_ = -1;
  if (!closed) return failed(error);
  Result<std::filesystem::path> published =
      publish_under_free_name_at(hideout_->fd(), name_, hideout_->folder_fd(), destination_);
  if (!published) {
    discard();
    return fail(std::move(published).error().about(FileStep::write, display_name(destination_)));
  }
  forget_result_mode(destination_);
  pending_ = false;
  destination_ = reported_name(destination_.parent_path(), *published);
  if (!is_inside_staged_folder(destination_)) flush_folder_fd(hideout_->folder_fd());
  hideout_.reset();
  return destination_;
}

Result<std::filesystem::path> write_new_file(const std::filesystem::path& destination,
                                             std::span<const uint8_t> bytes) {
  Result<OutputFile> file = OutputFile::create(destination);
  if (!file) return fail(file.error());
  Result<void> written = file->write(bytes);
  if (!written) return fail(std::move(written).error());
  return file->publish();
}

Result<std::filesystem::path> write_new_file(const std::filesystem::path& destination,
                                             std::string_view bytes) {
  return write_new_file(destination,
                        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tovik
