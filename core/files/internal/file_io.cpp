#include "core/files/internal/file_io.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"

namespace tovik::files_internal {

namespace {

PathKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::file;
  if (S_ISDIR(mode)) return PathKind::folder;
  return PathKind::other;
}

std::unexpected<CoreError> fail_errno(int code) {
  return fail(CoreError::io(std::error_code(code, std::system_category())));
}

// Why a path that is not a plain file cannot be read as one.
int refusal(PathKind kind) {
  return kind == PathKind::folder ? EISDIR : ENODEV;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> FileHandle::close() {
  int fd = release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(CoreError::last_io());
  return {};
}

Result<PathInfo> path_info(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(CoreError::last_io());
  return PathInfo{kind_of(st.st_mode), static_cast<uint64_t>(st.st_size)};
}

Result<InputFile> open_input_file(const std::filesystem::path& path) {
  // Looked at before opening: opening a pipe waits for a writer, and opening a device can act.
  auto info = path_info(path);
  if (!info) return fail(std::move(info).error());
  if (info->kind != PathKind::file) return fail_errno(refusal(info->kind));
  // Non-blocking, in case the path was swapped for a pipe since; plain files ignore the flag.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(CoreError::last_io());
  InputFile file;
  file.handle = FileHandle(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(CoreError::last_io());
  if (kind_of(st.st_mode) != PathKind::file) return fail_errno(refusal(kind_of(st.st_mode)));
  file.size = static_cast<uint64_t>(st.st_size);
  file.mode = st.st_mode;
  file.accessed = st.st_atim;
  file.modified = st.st_mtim;
  return file;
}

Result<FileHandle> create_new_file(const std::filesystem::path& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return fail(CoreError::last_io());
  return FileHandle(fd);
}

Result<void> keep_or_remove(FileHandle& handle, const std::filesystem::path& path,
                            Result<void> written) {
  if (written) written = handle.close();
  if (!written) {
    (void)handle.close();
    ::unlink(path.c_str());
  }
  return written;
}

Result<size_t> read_some(int fd, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(CoreError::last_io());
  }
}

Result<void> write_all_at(int fd, const void* data, size_t size, uint64_t offset) {
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::last_io());
    }
    if (n == 0) return fail_errno(ENOSPC);
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

std::string extension_text(const std::filesystem::path& path) {
  auto extension = path_extension(path);
  if (!extension || !is_valid_utf8(*extension)) return {};
  return *extension;
}

}  // namespace tovik::files_internal
