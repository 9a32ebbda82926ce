// Writing a result as a new file: created exclusively, so nothing there is ever replaced, and
// removed again when writing it fails part-way.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "core/base/result.hpp"

namespace tovik::document_internal {

inline Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(CoreError::last_io());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      CoreError error = CoreError::last_io();
      ::close(fd);
      ::unlink(path.c_str());
      return fail(std::move(error));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) {
    CoreError error = CoreError::last_io();
    ::unlink(path.c_str());
    return fail(std::move(error));
  }
  return {};
}

}  // namespace tovik::document_internal
