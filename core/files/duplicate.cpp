#include "core/files/duplicate.hpp"

#include <memory>
#include <new>

#include <sys/stat.h>

#include "core/base/paths.hpp"
#include "core/files/internal/file_io.hpp"
#include "core/files/output_names.hpp"

namespace tovik {

namespace {

constexpr size_t kCopyBytes = 1024 * 1024;

Result<void> copy_bytes(const files_internal::InputFile& from, int to) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBytes]);
  if (!buffer) return fail(CoreError::io(std::make_error_code(std::errc::not_enough_memory)));
  uint64_t offset = 0;
  for (;;) {
    auto n = files_internal::read_some(from.handle.fd(), buffer.get(), kCopyBytes);
    if (!n) return fail(std::move(n).error());
    if (*n == 0) break;
    auto written = files_internal::write_all_at(to, buffer.get(), *n, offset);
    if (!written) return written;
    offset += *n;
  }
  // The modification time travels with the copy, as a file manager's copy keeps it; best effort.
  const timespec times[2] = {from.accessed, from.modified};
  ::futimens(to, times);
  return {};
}

}  // namespace

Result<std::filesystem::path> duplicate_file(const std::filesystem::path& source) {
  auto folder = path_parent(source).value_or(".");
  auto target = reserve_output_path(folder, output_stem(source), "copy",
                                    files_internal::extension_text(source));
  auto from = files_internal::open_input_file(source);
  if (!from) return fail(std::move(from).error());
  auto to = files_internal::create_new_file(target, from->mode & 0777);
  if (!to) return fail(std::move(to).error());
  auto copied = files_internal::keep_or_remove(*to, target, copy_bytes(*from, to->fd()));
  if (!copied) return fail(std::move(copied).error());
  return target;
}

}  // namespace tovik
