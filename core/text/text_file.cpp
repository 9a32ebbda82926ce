#include "core/text/text_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"
#include "core/text/utf16.hpp"

namespace tovik {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting whether the close succeeded (a failed close can lose written data).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool read_whole(const std::filesystem::path& path, std::string& out) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  if (S_ISREG(info.st_mode) && info.st_size > 0) out.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    auto first = static_cast<uint8_t>(bytes[2 * i]);
    auto second = static_cast<uint8_t>(bytes[2 * i + 1]);
    units[i] = big_endian ? static_cast<char16_t>(first << 8 | second)
                          : static_cast<char16_t>(second << 8 | first);
  }
  return utf16_to_utf8(units);
}

}  // namespace

std::string decode_text(std::string_view bytes) {
  if (bytes.size() >= 2) {
    if (bytes[0] == '\xFF' && bytes[1] == '\xFE') return decode_utf16(bytes.substr(2), false);
    if (bytes[0] == '\xFE' && bytes[1] == '\xFF') return decode_utf16(bytes.substr(2), true);
  }
  std::string text = lossy_utf8(bytes);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  return text;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  std::string bytes;
  if (!read_whole(path, bytes)) {
    return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(path))));
  }
  return decode_text(bytes);
}

Result<void> write_text_file(const std::filesystem::path& path, std::string_view text) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return fail(CoreError::last_io());
  while (!text.empty()) {
    ssize_t n = ::write(file.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(CoreError::last_io());
    text.remove_prefix(static_cast<size_t>(n));
  }
  if (!file.close()) return fail(CoreError::last_io());
  return {};
}

}  // namespace tovik
