#include "core/base/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/held_sources.hpp"
#include "core/base/paths.hpp"

namespace tovik {

namespace {

// Big enough that a read costs little beside its copy, small enough that a cancel is quick.
constexpr size_t kBlock = size_t{1} << 20;

Unexpected<CoreError> fail_reading(const std::filesystem::path& path, int code = errno) {
  return fail(CoreError::io(std::error_code(code, std::system_category()), FileStep::read,
                            display_name(path)));
}

// Why something that is not a regular file cannot be read as one.
int refusal(mode_t mode) {
  return S_ISDIR(mode) ? EISDIR : ENODEV;
}

CoreError too_large(const std::filesystem::path& path) {
  return error_from_message(fmt::format("{} is too large to open.", display_name(path)));
}

CoreError out_of_memory(const std::filesystem::path& path) {
  return error_from_message(
      fmt::format("There isn't enough memory to open {}.", display_name(path)));
}

}  // namespace

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  if (std::optional<HeldSource> held = held_source(path)) {
    if (!held->file) return fail_reading(path, held->error);
    return open_held(*held->file, path);
  }
  Result<HeldFile> found = HeldFile::find(path);
  if (!found) return fail(std::move(found.error()));
  return open_held(*found, path);
}

Result<InputFile> InputFile::open_held(const HeldFile& held, const std::filesystem::path& name) {
  if (!held.regular()) return fail_reading(name, refusal(held.status().st_mode));
  // The held file itself, not whatever its name leads to now. Non-blocking all the same: what
  // is checked is what was found, and a descriptor's path can only lead there.
  const int fd = ::open(held.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail_reading(name);
  InputFile file;
  file.fd_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail_reading(name);
  if (!S_ISREG(st.st_mode)) return fail_reading(name, refusal(st.st_mode));
  // Back to blocking reads: a regular file never waits, and some readers take the descriptor.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.path_ = name;
  file.size_ = static_cast<uint64_t>(st.st_size);
  file.mode_ = st.st_mode;
  file.accessed_ = st.st_atim;
  file.modified_ = st.st_mtim;
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      mode_(other.mode_),
      accessed_(other.accessed_),
      modified_(other.modified_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    mode_ = other.mode_;
    accessed_ = other.accessed_;
    modified_ = other.modified_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

int InputFile::release() {
  return std::exchange(fd_, -1);
}

Result<size_t> InputFile::read_some(void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail_reading(path_);
  }
}

Result<std::string> read_whole_file(const std::filesystem::path& path, uint64_t max_bytes,
                                    const std::stop_token& stop) {
  Result<InputFile> file = InputFile::open(path);
  if (!file) return fail(file.error());
  if (file->size() > max_bytes) return fail(too_large(path));
  // The cap plus one byte, the most ever held: enough to tell a file that grew past the cap.
  const uint64_t most =
      max_bytes < std::numeric_limits<uint64_t>::max() ? max_bytes + 1 : max_bytes;
  std::string bytes;
  try {
    // One byte more than the size the file system reports, so the end is seen without growing.
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(file->size() + 1, most)));
    size_t got = 0;
    for (;;) {
      if (stop.stop_requested()) return fail(CoreError::cancelled());
      if (got == bytes.size()) {
        if (got > max_bytes) return fail(too_large(path));
        bytes.resize(static_cast<size_t>(std::min<uint64_t>(most, got + got / 2 + kBlock)));
      }
      Result<size_t> n = file->read_some(bytes.data() + got, std::min(kBlock, bytes.size() - got));
      if (!n) return fail(n.error());
      if (*n == 0) break;
      got += *n;
    }
    if (got > max_bytes) return fail(too_large(path));
    bytes.resize(got);
  } catch (const std::bad_alloc&) {
    return fail(out_of_memory(path));
  } catch (const std::length_error&) {
    return fail(out_of_memory(path));
  }
  return bytes;
}

}  // namespace tovik
