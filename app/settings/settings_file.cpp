#include "app/settings/settings_file.hpp"

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/paths.hpp"

namespace tovik {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The whole file, or nothing when it cannot be read as a regular file.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  // Only a regular file: a FIFO or a device in its place must not hang start-up.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.emplace();
    char buffer[16384];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        bytes.reset();
        break;
      }
      bytes->append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return bytes;
}

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::last_io());
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Writes the text into a file created or truncated at `path` and flushes it to the disk. A link
// at `path` is not followed: the write would land wherever it points.
Result<void> write_durably(const std::filesystem::path& path, std::string_view text) {
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
  if (fd < 0) return fail(CoreError::last_io());
  Result<void> written = write_all(fd, text);
  if (written && ::fsync(fd) != 0) written = fail(CoreError::last_io());
  if (::close(fd) != 0 && written) written = fail(CoreError::last_io());
  return written;
}

// Makes a rename in the folder durable. Some file systems cannot flush a folder; the rename has
// happened all the same, so only the open is a failure worth nothing here.
void flush_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::filesystem::path temporary_settings_path(const std::filesystem::path& path) {
  auto temporary = path;
  temporary.replace_extension("json.tmp");
  return temporary;
}

AppSettings load_settings(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes || std::string_view(*bytes).starts_with(kByteOrderMark)) return default_settings();
  // The parser skips a byte-order mark itself, hence the test above; without exceptions a
  // malformed document, trailing text included, comes back discarded.
  auto value = nlohmann::json::parse(*bytes, nullptr, false);
  if (value.is_discarded()) return default_settings();
  auto settings = read_settings(value);
  return settings ? *settings : default_settings();
}

Result<void> save_settings(const AppSettings& settings, const std::filesystem::path& path) {
  auto text = settings_file_text(settings);
  std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(CoreError::io(error, FileStep::create_folder, display_name(folder)));
  }
  if (!text) return fail(text.error());
  // A failure names settings.json itself: the temporary file is ours, not the user's.
  auto temporary = temporary_settings_path(path);
  // A failure leaves the settings as they were and no half-written temporary beside them.
  if (auto written = write_durably(temporary, *text); !written) {
    ::unlink(temporary.c_str());
    return fail(std::move(written).error().about(FileStep::write, display_name(path)));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const CoreError error = CoreError::last_io(FileStep::write, display_name(path));
    ::unlink(temporary.c_str());
    return fail(error);
  }
  flush_folder(folder);
  return {};
}

}  // namespace tovik
