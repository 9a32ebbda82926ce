#include "core/files/duplicate.hpp"

#include <memory>
#include <new>
#include <string_view>

#include <fmt/format.h>
#include <sys/stat.h>

#include "core/base/held_folders.hpp"
#include "core/base/input_file.hpp"
#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/files/internal/file_io.hpp"
#include "core/files/output_names.hpp"

namespace tovik {

namespace {

constexpr size_t kCopyBytes = 1024 * 1024;

Result<void> copy_bytes(InputFile& from, OutputFile& to, const TaskContext& context) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBytes]);
  if (!buffer) return fail(CoreError::io(std::make_error_code(std::errc::not_enough_memory)));
  uint64_t offset = 0;
  for (;;) {
    if (context.cancelled()) return fail(CoreError::cancelled());
    auto n = from.read_some(buffer.get(), kCopyBytes);
    if (!n) return fail(std::move(n).error());
    if (*n == 0) break;
    auto written = to.write(std::string_view(buffer.get(), *n));
    if (!written) return written;
    offset += *n;
    if (offset < from.size()) {
      context.progress(static_cast<double>(offset) / static_cast<double>(from.size()));
    }
  }
  // The modification time travels with the copy, as a file manager's copy keeps it; best effort.
  const timespec times[2] = {from.accessed(), from.modified()};
  ::futimens(to.fd(), times);
  return {};
}

}  // namespace

Result<std::filesystem::path> duplicate_file(const std::filesystem::path& source,
                                             const TaskContext& context) {
  // A pipe, a socket or a device has no bytes to copy (and opening one can wait or act): said of
  // the file before any name is taken for its copy.
  auto info = files_internal::path_info(source);
  if (!info) return fail(std::move(info).error());
  if (info->kind != files_internal::PathKind::file) {
    return fail(error_from_message(
        fmt::format("{} isn't a file that can be copied.", display_name(source))));
  }
  auto from = InputFile::open(source);
  if (!from) return fail(std::move(from).error());
  // The folder the source was found in, when a piece of work holds it (held_folders.hpp).
  const std::filesystem::path folder = source_folder(source);
  auto target = reserve_output_path(folder, output_stem(source), "copy",
                                    files_internal::extension_text(source));
  auto to = OutputFile::create(target, from->mode() & 0777);
  if (!to) return fail(std::move(to).error());
  // What failed without a name of its own (memory for the copy) is the copy's failure.
  auto copied = copy_bytes(*from, *to, context);
  if (!copied) return fail(std::move(copied).error().about(FileStep::write, display_name(target)));
  auto published = to->publish();
  if (!published) {
    return fail(std::move(published).error().about(FileStep::write, display_name(target)));
  }
  return published;
}

}  // namespace tovik
