/*
 * Wraps the metadata lookup, the positioned write and the extension rule that the file tools
 * share. System failures come back as Io errors in the result.
 */
#include "core/files/internal/file_io.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/held_sources.hpp"
#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"

namespace tovik::files_internal {

namespace {

PathKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::file;
  if (S_ISDIR(mode)) return PathKind::folder;
  return PathKind::other;
}

Unexpected<CoreError> fail_errno(int code) {
  return fail(CoreError::io(std::error_code(code, std::system_category())));
}

}  // namespace

Result<PathInfo> path_info(const std::filesystem::path& path) {
  auto of = [](const struct stat& st) {
    return PathInfo{kind_of(st.st_mode), static_cast<uint64_t>(st.st_size)};
  };
  // A held source answers from its hold, whether that is an opened file or the error met when
  // holding it, so the path is not looked up again.
  if (std::optional<HeldSource> held = held_source(path)) {
    if (!held->file) {
      return fail(CoreError::io(std::error_code(held->error, std::system_category()),
                                FileStep::read, display_name(path)));
    }
    return of(held->file->status());
  }
  Result<HeldFile> found = HeldFile::find(path);
  if (!found) return fail(std::move(found.error()));
  return of(found->status());
}

Result<void> write_all_at(int fd, const void* data, size_t size, uint64_t offset) {
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0) {
      // A signal arrived before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return fail(CoreError::last_io());
    }
    // No progress and no errno: without this exit the loop would spin forever, so it is reported
    // as a full disk.
    if (n == 0) return fail_errno(ENOSPC);
    // After a short write, say 300 of 1000 bytes, the next call sends the remaining 700 at offset
    // + 300.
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
